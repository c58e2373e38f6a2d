"""J `<"0 y` builds each atom's box straight over y's storage: the boxes must be what boxing
cell by cell (`<@]"0`) makes, for every kind of element and every way y's storage is held,
and must not change when y or a box is changed afterwards."""

import numpy as np
import pytest

from conftest import display_of, run_j

KINDS = [
    "0 1 0 1",
    "_3 0 7 2",
    "1.5 _2.25 0 1e300",
    "1j2 _3 0j_1",
    "'abcd'",
    "s: ' a bc d'",
    "12345678901234567890x 2 _7",
    "1r3 _2r5 7",
    "(<1 2),(<'a'),<<0",
    "i. 2 3",
    "2 2 2 $ 'abcdefgh'",
    ",5",
    "5",
    "i. 0",
    "i. 0 3",
    "}. i. 7",  # a slice of a longer vector
    "(i. 3), 1 + i. 4",  # parts joined lazily
    "|: i. 3 4",
]


@pytest.mark.parametrize("y", KINDS)
def test_boxed_atoms_are_the_cells_boxed_one_by_one(y):
    src = f"y =. {y}\na =. <\"0 y\nb =. <@]\"0 y\n"
    checks = [
        "a -: b",
        "($ a) -: $ b",
        "(3!:0 &.> a) -: 3!:0 &.> b",  # the same kinds inside
        "(3!:0 a) -: 3!:0 b",
        "(7 {. a) -: 7 {. b",  # the same fill
        "(> a) -: > b",
        "(> a) -: y",
    ]
    assert run_j(src + " , ".join(f"({c})" for c in checks)).tolist() == [1] * len(checks)
    assert display_of("j", src + "a") == display_of("j", src + "b")


@pytest.mark.parametrize(
    "arg",
    [np.arange(1, 7, dtype=np.int64), np.arange(6) * 0.5, np.array([True, False, True]),
     np.arange(12, dtype=np.int64).reshape(3, 4)],
)
def test_boxes_over_numpy_memory(arg):
    checks = ["a -: <@]\"0 {y}", "(> a) -: {y}", "($ a) -: $ {y}", "(3!:0 &.> a) -: 3!:0 &.> <@]\"0 {y}"]
    src = "a =. <\"0 {y}\n" + " , ".join(f"({c})" for c in checks)
    assert run_j(src, arg).tolist() == [1] * len(checks)


def test_changing_the_argument_or_a_box_afterwards_leaves_the_others():
    src = (
        "y =. 10 + i. 5\na =. <\"0 y\nc =. a\n"
        "y =. 99 (0) } y\n"  # the argument changed after boxing
        "a =. (<'x') 1 } a\n"  # a box replaced
        "d =. >: &.> c\n"
        "(>0{a) , (>2{a) , (0{y) , (>1{c) , (>1{d) , (#a) , >4{d"
    )
    assert run_j(src).tolist() == [10, 12, 99, 11, 12, 5, 15]
    assert display_of("j", "y =. 1 2 3\na =. <\"0 y\ny =. 0 (1) } y\na ; y") == display_of(
        "j", "(<\"0 ] 1 2 3) ; 1 0 3"
    )


def test_a_long_list_of_boxes():
    n = 100_000
    y = np.arange(n, dtype=np.int64) * 3 - 7
    assert run_j("(<\"0 {y}) -: <@]\"0 {y}", y) == 1
    assert run_j("+/ > <\"0 {y}", y) == int(y.sum())
