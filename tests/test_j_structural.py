"""J structural primitives from Python: shape, take and drop, catenation, raze, link, copy."""
import numpy as np
import pytest

import ririvud
from conftest import display_of, error_of, first_line, run_j


@pytest.mark.parametrize(
    "source, display",
    [
        ("i. 2 3", "0 1 2\n3 4 5"),
        ("i. _3", "2 1 0"),
        ("$ i. 2 3 4", "2 3 4"),
        # a reversed axis beside an empty one: nothing to number
        ("$ i. _2 0 3", "2 0 3"),
        ("3!:0 i. 0 _3", "4"),
        ("2 3 $ 7", "7 7 7\n7 7 7"),
        ("2 {. 1 2 3", "1 2"),
        ("_2 {. 1 2 3", "2 3"),
        ("5 {. 1 2", "1 2 0 0 0"),
        ("1 }. 1 2 3", "2 3"),
        ("_1 }. 1 2 3", "1 2"),
        ("1 2 , 3", "1 2 3"),
        ("1 2 ,. 3 4", "1 3\n2 4"),
        ("1 2 ,: 3 4", "1 2\n3 4"),
        ("(2 2 $ 1 2) , 3", "1 2\n1 2\n3 3"),
        ("; 1 2 ; 3", "1 2 3"),
        ("< 1 2", "+---+\n|1 2|\n+---+"),
        ("> < 1 2", "1 2"),
        ("1 0 2 # 5 6 7", "5 7 7"),
        ("|. 1 2 3", "3 2 1"),
        ("1 |. 1 2 3", "2 3 1"),
        ("|: i. 2 3", "0 3\n1 4\n2 5"),
        ("{: i. 0", "0"),
        ("{. i. 0", "0"),
        ("{. 0 3 $ 0", "0 0 0"),
        (", i. 2 2", "0 1 2 3"),
        ("# 5", "1"),
        ("}: i. 0", None),
    ],
)
def test_structural(source, display):
    assert display_of("j", source) == display


def test_element_ceiling():
    msg = error_of("j", "65536 65537 $ 0")
    assert first_line(msg) == "limit error: a result of 4295032832 elements is past the 4294967296-element ceiling"
    assert msg.endswith("note: the shape asked for is 65536 65537")


@pytest.mark.parametrize(
    "lang, source, want",
    [
        # results of this size are written chunk by chunk on the pool, into storage never zeroed
        ("j", "200003 $ 1 2 3", lambda: np.resize([1, 2, 3], 200003)),
        ("j", "200003 $ 2.5", lambda: np.full(200003, 2.5)),
        ("j", "(i. 100001) , i. 100002", lambda: np.concatenate([np.arange(100001), np.arange(100002)])),
        ("j", "200003 {. 1 2", lambda: np.concatenate([[1, 2], np.zeros(200001, dtype=np.int64)])),
        ("j", "1 |. i. 300001", lambda: np.roll(np.arange(300001), -1)),
        ("apl", "200003⍴0=0", lambda: np.ones(200003, dtype=bool)),
        ("apl", "200003⍴0", lambda: np.zeros(200003, dtype=np.int64)),
    ],
)
def test_large_builds_write_every_position(lang, source, want):
    got = ririvud.compile(lang, source).run([], None, False)[0]
    expected = want()
    assert got.dtype == {"b": "boolean", "i": "integer", "f": "float"}[expected.dtype.kind]
    assert got.tolist() == expected.tolist()


@pytest.mark.parametrize(
    "source, display",
    [
        # lists and tables of one item count join as columns, kinds widened as items joined would be
        ("1 2 3 ,. 4.5 5 6", "1 4.5\n2   5\n3   6"),
        ("'abc' ,. 'def'", "ad\nbe\ncf"),
        ("1 2 3 ,. i. 3 2", "1 0 1\n2 2 3\n3 4 5"),
        ("(i. 3 2) ,. 1 2 3", "0 1 1\n2 3 2\n4 5 3"),
        ("(3 0 $ 'a') ,. 1 2 3", "1\n2\n3"),
        ("3!:0 'abc' ,. 3 0 $ 0", "2"),
        ("1 2 ,.!.9 i. 2 3", "1 0 1 2\n2 3 4 5"),
        ("(1;2) ,. ;:'a b'", "+-+-+\n|1|a|\n+-+-+\n|2|b|\n+-+-+"),
        ("($. 1 0 2) ,. 4 5 6", "1 4\n0 5\n2 6"),
        ("3 ,. 1 2", "3 1\n3 2"),
        ("1 2 3 ,. i. 3 2 2", " 1  1\n 0  1\n 2  3\n\n 2  2\n 4  5\n 6  7\n\n 3  3\n 8  9\n10 11"),
    ],
)
def test_stitch(source, display):
    assert display_of("j", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("'abc' ,. 1 2 3", "type error: cannot catenate character and numeric data"),
        ("(1;2;3) ,. 4 5 6", "type error: cannot catenate boxed and unboxed data; box the other side first"),
        ("1 2 3 ,. 1 2", "length error: arguments do not agree: left shape 3, right shape 2"),
    ],
)
def test_stitch_errors(source, message):
    assert first_line(error_of("j", source)) == message


@pytest.mark.parametrize(
    "source, count, shape",
    [
        ("i. 4294967297", 4294967297, "4294967297"),
        ("i. _4294967297", 4294967297, "4294967297"),
        ("i. _9223372036854775808", 9223372036854775808, "9223372036854775808"),
        ("i. 1 4294967297", 4294967297, "1 4294967297"),
    ],
)
def test_index_generator_past_the_ceiling(source, count, shape):
    msg = error_of("j", source)
    assert msg.startswith(f"limit error: a result of {count} elements is past the 4294967296-element ceiling\n")
    assert msg.endswith(f"\nnote: the shape asked for is {shape}")


# One length is numbered without the general shape walk below 4096 elements: each side of that
# bound, a one-item list, a length that is not an integer, an extended one, and `i."0` over a
# list (lengths 0 to 4097 in one frame) must all give what the general path gives.
@pytest.mark.parametrize(
    "source, want",
    [
        ("i. 1", [0]),
        ("i. ,5", [0, 1, 2, 3, 4]),
        ("i. 5.0", [0, 1, 2, 3, 4]),
        ("i. 0", []),
        ("i. _2", [1, 0]),
        ("i. 4095", list(range(4095))),
        ("i. 4096", list(range(4096))),
        ("i. 4097", list(range(4097))),
    ],
)
def test_one_length_numbers_its_positions(source, want):
    r = run_j(source)
    assert tuple(r.shape) == (len(want),) and r.dtype == "integer" and r.tolist() == want


@pytest.mark.parametrize(
    "source, display",
    [
        ("3!:0 i. 3", "4"),
        ("3!:0 i. 3x", "64"),
        ("i. 3x", "0 1 2"),
        ("$ i. 1 1", "1 1"),
        ("+/ # @ i.\"0 (0 1 4095 4096 4097)", "12289"),
        ("(+/ % #)&> <@i.\"0 (1 2 3 20)", "0 0.5 1 9.5"),
    ],
)
def test_one_length_kind_and_frames(source, display):
    assert display_of("j", source) == display
