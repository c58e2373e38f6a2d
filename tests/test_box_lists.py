"""Structural primitives, selection, grades and sorts on long lists of boxes: each must give what
picking the same items one index at a time gives (`{"0 _`, a path that builds the result box by
box), keep the kinds inside the boxes, and leave boxes that outlive their argument intact."""

import gc

import numpy as np
import pytest

import ririvud
from conftest import run_j

# Boxes of every sort: nested, empty, of each kind, of several ranks, and sliced from a longer list.
MIXED = (
    "y =. 120 $ (<1 2 3);(<'abc');(<<'x');(<i.0);(<2.5);(<1j1);(<0$<'');(<1r3);(<_7);(<1=1);"
    "(<i. 2 3);(<s:' q');(<,9);(<'');(<123456789012345678901234567890x);(}. <\"0 i. 5)\n"
)
# Boxes that each hold one integer, the case the grade and the sort read straight from the boxes.
INTS = "y =. <\"0 ] 0 _9223372036854775807 9223372036854775807 , 200 ?@$ 1000\n"
# The same with a boolean, a one-item list and a float among them: the general comparison.
OFF = [
    "y =. (<1=1) 5} y\n",
    "y =. (<,5) 7} y\n",
    "y =. (<5.5) 9} y\n",
    "y =. (<_) 2} y\n",
]
# Each primitive and the indices of y (of n items) it picks; p is a permutation of them, q 1000
# of them with repeats.
STRUCTURAL = [
    ("|. y", "(<: n) - i. n"),
    ("3 |. y", "n | 3 + i. n"),
    ("_5 |. y", "n | _5 + i. n"),
    ("2 # y", "<. -: i. 2 * n"),
    ("(n $ 1 0 0 1 1) # y", "I. n $ 1 0 0 1 1"),
    ("(n $ 0 3 1) # y", "(n $ 0 3 1) # i. n"),
    ("7 {. y", "i. 7"),
    ("_7 {. y", "(n - 7) + i. 7"),
    ("11 }. y", "11 + i. n - 11"),
    ("y , y", "(i. n) , i. n"),
    ("(|. y) , 3 {. y", "((<: n) - i. n) , i. 3"),
    ("(2 * n) $ y", "n | i. 2 * n"),
    ("p { y", "p"),
    ("q { y", "q"),
    ("(/: y) { y", "/: y"),
    ("(\\: y) { y", "\\: y"),
]


@pytest.mark.parametrize("data", [MIXED, INTS] + [INTS + o for o in OFF], ids=["mixed", "ints"] + [f"off{i}" for i in range(len(OFF))])
@pytest.mark.parametrize("prim,picks", STRUCTURAL, ids=[p for p, _ in STRUCTURAL])
def test_box_lists_pick_the_items_one_index_at_a_time_would(data, prim, picks):
    src = data + "n =. # y\np =. ?~ n\nq =. 1000 ?@$ n\nr =. " + prim + "\ne =. (" + picks + ") {\"0 _ y\n"
    checks = ["r -: e", "($ r) -: $ e", "(3!:0 &.> r) -: 3!:0 &.> e", "(> 3!:0 r) = 32"]
    assert run_j(src + " , ".join(f"({c})" for c in checks)).tolist() == [1] * len(checks)


def test_taking_past_the_end_pads_with_empty_boxes():
    src = MIXED + "n =. # y\nr =. (n + 5) {. y\n(r -: y , 5 $ a:) , (r -: (n + 5) {. (i. n) {\"0 _ y)"
    assert run_j(src).tolist() == [1, 1]


# The general ordering, reached by a box no fast path reads (a list of characters), which is then
# taken out again: the grade and sort of y itself must agree with it, ties in their first order.
@pytest.mark.parametrize("data", [INTS] + [INTS + o for o in OFF], ids=["ints"] + [f"off{i}" for i in range(len(OFF))])
@pytest.mark.parametrize("down", [False, True])
def test_grade_and_sort_of_boxes_agree_with_the_general_order(data, down):
    g = "\\:" if down else "/:"
    src = data + (
        "n =. # y\n"
        f"ge =. n -.~ {g} y , <'zz'\n"
        f"se =. ge {{\"0 _ y\n"
        f"r =. ({g} y) -: ge\n"
        f"s =. {g}~ y\n"
        "r , (s -: se) , ((3!:0 &.> s) -: 3!:0 &.> se) , ($ s) -: $ se"
    )
    assert run_j(src).tolist() == [1, 1, 1, 1]


def test_sorted_integer_boxes_are_in_order_with_extremes_and_repeats():
    ints = [5, -(2**63), 2**63 - 1, 5, 0, -1] + [3, 1, 2] * 33 + [3]
    y = "y =. <\"0 ] " + " ".join(str(v).replace("-", "_") for v in ints) + "\n"
    assert run_j(y + "> /:~ y").tolist() == sorted(ints)
    assert run_j(y + "> \\:~ y").tolist() == sorted(ints, reverse=True)
    assert run_j(y + "((/:~ y) -: <\"0 /:~ > y) , (\\:~ y) -: |. /:~ y").tolist() == [1, 1]


@pytest.mark.parametrize(
    "prog,want",
    [("> /:~ y", [1, 3, 3, 7, 9]), ("> \\:~ y", [9, 7, 3, 3, 1]), ("/: y", [4, 1, 3, 2, 0]), ("\\: y", [0, 2, 1, 3, 4])],
)
def test_a_short_list_of_boxes_sorts_as_a_long_one_does(prog, want):
    assert run_j("y =. <\"0 ] 9 3 7 3 1\n" + prog).tolist() == want


@pytest.mark.parametrize(
    "prog",
    ["/:~ {y}", "\\:~ {y}", "(?~ # {y}) { {y}", "|. {y}", "2 # {y}", "(/: {y}) { {y}", "({y} , {y})"],
)
def test_result_boxes_outlive_the_argument(prog):
    ints = np.random.default_rng(7).integers(-50, 50, 3000, dtype=np.int64)
    y = ririvud.compile("j", "(<\"0 {y}) , <'tail'").run([ints], None, False)[0]
    r = ririvud.compile("j", prog).run([y], None, False)[0]
    del y
    gc.collect()
    # Every box still opens to its value: the sum of the numbers, and the count of the texts.
    src = "i =. (4 = 3!:0 &> {y}) # {y}\n(+/ > i) , +/ 2 = 3!:0 &> {y}"
    total, texts = ririvud.compile("j", src).run([r], None, True)[0].tolist()
    mult = 2 if prog in ("2 # {y}", "({y} , {y})") else 1
    assert (total, texts) == (mult * int(ints.sum()), mult)


# Nub and nub sieve: the general match of boxes, reached through a box no fast path reads, which
# stays the last one kept. A boolean box matches an integer box of the same number.
@pytest.mark.parametrize(
    "data",
    [INTS, INTS + "y =. y , <\"0 ] 1 1 0 1 , 1=1 0 1\n"] + [INTS + o for o in OFF] + [MIXED, MIXED + "y =. 30 4 $ y\n"],
    ids=["ints", "bools"] + [f"off{i}" for i in range(len(OFF))] + ["mixed", "table"],
)
def test_nub_and_sieve_of_boxes_agree_with_the_general_match(data):
    src = data + (
        "g =. y , ,: (1 }. $ y) $ <'zz'\n"
        "r =. ~. y\ns =. ~: y\n"
        "(r -: }: ~. g) , (s -: }: ~: g) , ((3!:0 &.> r) -: 3!:0 &.> }: ~. g) , (r -: s # y)"
    )
    assert run_j(src).tolist() == [1, 1, 1, 1]


def test_nub_of_integer_boxes_keeps_the_first_of_each_number():
    # 2^60 and 2^60 + 1 are the same float but different integers: both stay.
    assert run_j("y =. <\"0 ] 70 $ 1152921504606846976 1152921504606846977 3 1 3\n> ~. y").tolist() == [
        2**60, 2**60 + 1, 3, 1]
    assert run_j("y =. <\"0 ] 70 $ 1152921504606846976 1152921504606846977 3 1 3\nI. ~: y").tolist() == [0, 1, 2, 3]
    assert run_j("y =. (<1=1) 0} <\"0 ] 70 $ 1 2\n(3!:0 > {. ~. y) , I. ~: y").tolist() == [1, 0, 1]


# Boxes of texts, integer lists and empty lists are compared straight from their atoms; a float
# box, which that comparison turns away, sends the same list through the general comparison.
@pytest.mark.parametrize("g", ["/:", "\\:"])
def test_grade_of_text_and_list_boxes_agrees_with_the_general_order(g):
    src = (
        "y =. (<@\":\"0 ] 200 ?@$ 1000) , (<'ab') , (<i.0) , (<,3) , (<2 3) , (<'') , <1=1\n"
        f"n =. # y\nge =. n -.~ {g} y , <0.5\n"
        f"(({g} y) -: ge) , ({g}~ y) -: ge {{ y"
    )
    assert run_j(src).tolist() == [1, 1]


# Lists whose elements own memory other than boxes (extended integers, rationals) are gathered
# the same way: their sorts and nubs keep every value.
@pytest.mark.parametrize(
    "prog,want",
    [
        ("/:~ (x: 97 | 5 * i. 100) + 10 ^ 30x", sorted((5 * i) % 97 + 10**30 for i in range(100))),
        ("\\:~ 97 | 5 * i. 100x", sorted(((5 * i) % 97 for i in range(100)), reverse=True)),
        ("~. 7 | i. 100x", list(range(7))),
        ("<. 4 * ~. 100 $ 3r4 1r4 3r4 1r2", [3, 1, 2]),
        ("<. 4 * /:~ 100 $ 3r4 1r4 1r2", sorted([3, 1, 2] * 33 + [3])),
    ],
)
def test_sorts_and_nubs_of_extended_and_rational_lists(prog, want):
    got = run_j(prog)
    assert [int(v) for v in got.tolist()] == want
