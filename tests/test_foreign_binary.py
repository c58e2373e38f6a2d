"""The binary representation 3!:1 / 3!:2, its hex view 3!:3, CRC-32 128!:3, and 3!:4 / 3!:5."""
import struct

import pytest

from conftest import error_of, first_line, stack_ran_out_first
from conftest import run_j as run_raw


def run_j(src, *args):
    r = run_raw(src, *args)
    return r.tolist() if hasattr(r, "tolist") else r


def words(*ws):
    return b"".join(struct.pack("<q", w) if w < 2**63 else struct.pack("<Q", w) for w in ws)


def text(b):
    return b.decode("latin-1")


VALUES = [
    "5",
    "_7 0 3",
    "1 0 1",
    "0$0",
    "''",
    "'abc'",
    "2 3 $ 'abcdef'",
    "1.5 _2.25 _",
    "3j4 _1j0.5",
    "2x ^ 70",
    "- 2x ^ 64",
    "0 1 _5x",
    "1r3 _2r7 5",
    "< 1 2 3",
    "1 2 ; 'ab' ; < < 3j4",
    "2 2 $ 1 ; 'a' ; (1r2 3) ; < 2x ^ 100",
    "0 $ < 1",
    "i. 2 3 4",
    "< < < < 'deep'",
    "a: ",
]


@pytest.mark.parametrize("v", VALUES)
def test_round_trip_keeps_value_and_kind(v):
    assert run_j(f"y =. {v}\n(y -: 3!:2 ] 3!:1 y) , (3!:0 y) = 3!:0 ] 3!:2 ] 3!:1 y") == [1, 1]


@pytest.mark.parametrize(
    "v, want",
    [
        ("5", words(227, 4, 1, 0, 5)),
        ("1 0 1", words(227, 1, 3, 1, 3) + bytes([1, 0, 1, 0, 0, 0, 0, 0])),
        ("0$0=0", words(227, 1, 0, 1, 0) + bytes(8)),
        ("- 2x ^ 64", words(227, 64, 1, 0, 40, 227, 2, 16, 1, -2, 0, 1)),
    ],
)
def test_written_bytes(v, want):
    assert run_j(f"3!:1 ] {v}") == text(want)


def test_eight_booleans_take_sixteen_data_bytes_and_boxes_start_after_offsets():
    assert run_j("# 3!:1 ] 8 $ 1") == 40 + 16
    assert run_j("_3 (3!:4) 40 {. 3!:1 ] 1 ; 2") == [227, 32, 2, 1, 2]
    assert run_j("_3 (3!:4) 16 {. 40 }. 3!:1 ] 1 ; 2") == [56, 96]


@pytest.mark.parametrize(
    "src, kind, msg",
    [
        ("3!:1 'a', {y}", "domain", "3!:1 writes a literal as bytes, and 'Ā' is wider"),
        ("3!:3 < {y}", "domain", "3!:1 writes a literal as bytes, and 'Ā' is wider"),
        ("3!:2 ] 2 2 $ 'ab'", "rank", "3!:2 reads a list of bytes, not an array of rank 2"),
        ("3!:2 ] 1 2 3", "domain", "3!:2 reads bytes, so it takes a literal"),
    ],
)
def test_writer_and_byte_reader_errors(src, kind, msg):
    args = ["\u0100"] if "{y}" in src else []
    assert first_line(error_of("j", src, *args)) == f"{kind} error: {msg}"


MALFORMED = "3!:2 was not given a binary representation: "
SHORT = "length error: 3!:2 was given fewer bytes than a binary representation has"


def box_chain(depth):
    """A box of a box of ... of the integer 1, each block right after its one offset."""
    out = b""
    for _ in range(depth):
        out += words(227, 32, 1, 0, 40)
    return out + words(227, 4, 1, 0, 1)


@pytest.mark.parametrize(
    "data, want",
    [
        (words(226, 4, 1, 0, 5), "domain error: " + MALFORMED + "it does not begin as one"),
        (words(227, 4, 3, 1), SHORT),
        (words(227, 4, 2, 0, 5), "domain error: " + MALFORMED + "its shape and its element count disagree"),
        (words(227, 4, 0, 2, 2**32, 2**32), "domain error: " + MALFORMED + "its shape and its element count disagree"),
        (words(227, 1, 1, 0) + bytes([2]) + bytes(7), "domain error: " + MALFORMED + "a boolean element cannot be 2"),
        (words(227, 4, 2**40, 1, 2**40, 1), SHORT),
        (words(227, 4, 1, 2**62), SHORT),
        (words(227, 32, 1, 0, 2**63 + 5), SHORT),
        (words(227, 32, 1, 0, 0), "domain error: " + MALFORMED + "a box holds itself"),
        (words(227, 64, 1, 0, 40, 227, 2, 8, 1, -(2**63)), SHORT),
        (words(227, 64, 1, 0, 40, 226, 2, 8, 1, 1, 1), "domain error: " + MALFORMED + "a magnitude does not begin as one"),
        (
            words(227, 128, 1, 0, 48, 88, 227, 2, 0, 1, 0, 227, 2, 0, 1, 0),
            "domain error: " + MALFORMED + "a rational with no numerator and no denominator",
        ),
        (words(227, 3, 1, 0, 0), "not supported yet: the value a binary representation of type 3 stands for is not supported yet"),
        (box_chain(1001), "limit error: 3!:2 handles boxes nested at most 1000 deep"),
    ],
)
def test_hostile_input_is_refused(data, want):
    got = first_line(error_of("j", "3!:2 {y}", text(data)))
    if want.endswith("nested at most 1000 deep") and stack_ran_out_first(got):
        return
    assert got == want


def test_shared_blocks_are_counted_in_full():
    # 40 levels of two boxes that both point at the level below: 2^40 boxes if expanded.
    level = 40
    blocks = [words(227, 4, 1, 0, 7)]
    for _ in range(level):
        below = len(blocks[-1])
        blocks.append(words(227, 32, 2, 1, 2, 56, 56) + blocks[-1])
        assert below + 56 == len(blocks[-1])
    msg = first_line(error_of("j", "3!:2 {y}", text(blocks[-1])))
    assert msg.startswith("limit error: a result of ") and "ceiling" in msg


def test_shared_blocks_within_the_ceiling_read_back():
    inner = words(227, 4, 3, 1, 3, 1, 2, 3)
    data = words(227, 32, 2, 1, 2, 56, 56) + inner
    assert run_j("3!:2 {y}", text(data)) == [[1, 2, 3], [1, 2, 3]]


def test_trailing_bytes_are_ignored_and_a_rational_over_zero_is_infinite():
    assert run_j("3!:2 {y}", text(words(227, 4, 1, 0, 5, 99, 98))) == 5
    data = words(227, 128, 1, 0, 48, 96, 227, 2, 8, 1, -1, 3, 227, 2, 0, 1, 0)
    assert run_j("(3!:2 {y}) = __", text(data)) == 1


def test_hex_view():
    rows = ["".join(r) for r in run_j("3!:3 ] 5")]
    assert rows == ["e300000000000000", "0400000000000000", "0100000000000000", "0000000000000000", "0500000000000000"]
    assert first_line(error_of("j", "3!:3 s: ' ab'")).startswith("not supported yet")


@pytest.mark.parametrize(
    "y, want",
    [("''", 0), ("'abc'", 891568578), ("'123456789'", -873187034)],
)
def test_crc32(y, want):
    assert run_j(f"128!:3 {y}") == want


def test_crc32_refuses_wide_characters():
    assert first_line(error_of("j", "128!:3 {y}", "ab\u012c")) == "domain error: 128!:3 takes bytes, and 'Ĭ' is wider"


@pytest.mark.parametrize(
    "src, want",
    [
        ("_1 (3!:4) 1 (3!:4) 70000", [4464]),
        ("_1 (3!:4) 255 255 { a.", [-1]),
        ("_4 (3!:4) 4 $ 255 { a.", [4294967295]),
        ("_2 (3!:4) 4 $ 255 { a.", [-1]),
        ("_2 (3!:4) ''", []),
        ("_3 (3!:4) 3 (3!:4) _5 1e3", [-5, 1000]),
        ("# 3 (3!:4) 7", 8),
        ("_2 (3!:5) 2 (3!:5) 0.1 _2.5", [0.1, -2.5]),
        ("(_1 (3!:5) 1 (3!:5) 0.1) = 0.1", [0]),
        ("_1 (3!:5) 1 (3!:5) 0.5", [0.5]),
    ],
)
def test_byte_conversions(src, want):
    assert run_j(src) == want


@pytest.mark.parametrize(
    "src, msg",
    [
        ("_3 (3!:4) 12 $ 'a'", "length error: 3!:4 reads 8 bytes at a time, and 12 of them do not divide by 8"),
        ("0 (3!:4) 5", "domain error: 3!:4 converts at widths 1 2 3 4 and their negatives; 0 is none of them"),
        ("3 (3!:5) 5", "domain error: 3!:5 converts at widths 1 and 2 and their negatives; 3 is neither"),
        ("_5 (3!:4) 5", "domain error: 3!:4 converts at widths 1 2 3 4 and their negatives; -5 is none of them"),
        ("1 2 (3!:4) 5", "domain error: 3!:4 takes one whole number on the left, saying which conversion"),
        ("2 (3!:4) 1.5", "domain error: 3!:4 writes the bytes of whole numbers"),
        ("2 (3!:4) i. 2 2", "rank error: 3!:4 writes the bytes of a list, not of an array of rank 2"),
        ("1 (3!:5) 'a'", "domain error: 3!:5 writes the bytes of numbers"),
        ("_1 (3!:5) 'abc'", "length error: 3!:5 reads 4 bytes at a time, and 3 of them do not divide by 4"),
    ],
)
def test_byte_conversion_errors(src, msg):
    assert first_line(error_of("j", src)) == msg
