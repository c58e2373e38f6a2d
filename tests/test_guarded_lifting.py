"""A dfn with guards, applied with each or rank over atoms, runs once over the whole arguments with
each guard's body given only the items it takes. Answers, kinds and errors must be those of the
item-by-item run: each case is checked against the same dfn behind an identity that cannot be
lifted (⊃∘⊂), on the same data."""
import numpy as np
import pytest

import ririvud

from conftest import display_of, error_of, first_line, run_apl

INTS = np.array([5, -3, 0, 7, -8, 2**62, -(2**62), 1, -1], dtype=np.int64)
FLOATS = np.array([2.5, -0.0, 0.0, -4.0, 1e300, -1e-300, 3.0], dtype=np.float64)
BOOLS = np.array([True, False, True, True], dtype=np.bool_)
MATRIX = np.array([[3, -1, 0], [-7, 4, 2**62]], dtype=np.int64)
DATA = {"ints": INTS, "floats": FLOATS, "bools": BOOLS, "matrix": MATRIX}


def outcome(source, *args):
    """The kind and display of the value, or the first line of the error."""
    try:
        value = run_apl(source, *args)
    except ririvud.VornError:
        return "error", first_line(error_of("apl", source, *args))
    plain = value.tolist() if hasattr(value, "tolist") else value
    try:
        kind = np.asarray(plain).dtype.kind
    except ValueError:  # nested
        kind = "O"
    return kind, display_of("apl", source, *args)


def itemwise(fn):
    return f"({fn}∘⊃∘⊂)"


GUARDED = [
    "{⍵<0:-⍵ ⋄ ⍵×2}",
    "{⍵<0:⍵×0.5 ⋄ ⍵}",  # one branch float, the other integer
    "{⍵<0:⍵>¯5 ⋄ ⍵}",  # one branch boolean
    "{⍵<0:1 ⋄ ⍵=0:0 ⋄ ¯1}",  # constants only: an atom per branch, spread over its items
    "{⍵>1e18:⍵ ⋄ ⍵×8}",  # the second branch would overflow on the items the first takes
    "{⍵=0:0 ⋄ 1÷⍵}",  # 1÷0 never reached
    "{a←⍵×2 ⋄ a<0:a ⋄ b←a+1 ⋄ b>10:b×a ⋄ a+b}",  # locals before, between and after guards
    "{⍵<0:{⍵<¯5:1 ⋄ 2}⍵ ⋄ ⍵>5:3 ⋄ {⍵=0:⍵ ⋄ ⍵+0.5}⍵}",  # nested guarded dfns
    "{1:⍵ ⋄ 0}",  # a test every item takes
    "{0:⍵ ⋄ -⍵}",  # a test no item takes
    "{⍵=⍵:⍵×3 ⋄ 0}",
    "{⍵≠⍵:0 ⋄ ⍵-1}",
    "{⍵<0:'n' ⋄ 'p'}",  # characters from both branches
    "{⍵<0:'n' ⋄ ⍵}",  # characters and numbers: a mixed array item by item
    "{⍵:1 ⋄ 2}",  # a test that is not 0 or 1 for some items
    "{⍵+'a':1 ⋄ 2}",  # a test that fails
    "{⍵<0:⍵+'a' ⋄ ⍵}",  # a branch that fails on its own items
    "{⍵<0:⍵ ⋄ ⍵×'a'}",
]


@pytest.mark.parametrize("data", DATA.values(), ids=DATA.keys())
@pytest.mark.parametrize("fn", GUARDED)
def test_each_of_a_guarded_dfn(fn, data):
    assert outcome(f"{fn}¨{{y}}", data) == outcome(f"{itemwise(fn)}¨{{y}}", data)


@pytest.mark.parametrize("data", DATA.values(), ids=DATA.keys())
@pytest.mark.parametrize("fn", GUARDED[:8])
def test_rank_zero_of_a_guarded_dfn(fn, data):
    assert outcome(f"{fn}⍤0⊢{{y}}", data) == outcome(f"{itemwise(fn)}⍤0⊢{{y}}", data)


@pytest.mark.parametrize(
    "source",
    [
        # Cells larger than atoms meet the test whole: an error, not a guard per atom.
        "{⍵<0:-⍵ ⋄ ⍵×2}⍤1⊢2 3⍴1 ¯2 3",
        "{⍵<0:-⍵ ⋄ ⍵×2}⍤1⊢3 1⍴1 ¯2 3",  # one atom per cell: the test holds, the cells frame
        "{(⍵<0)+⍵:-⍵ ⋄ ⍵×2}¨ 1 ¯2 3",
        "{⍵<0:-⍵ ⋄ ⍵×2}¨ ⍬",
        "⍴{⍵<0:-⍵ ⋄ ⍵×2}¨ 0 3⍴0",
        "{⍵<0:-⍵ ⋄ ⍵×2}¨ 0⍴0.5",
        "{⍵<0:-⍵ ⋄ ⍵×2}¨ ¯5",
        "{⍵<0:-⍵ ⋄ ⍵×2}¨ (,1) (,¯3) 4",  # boxes
        "{⍵<0:-⍵ ⋄ ⍵×2}¨ (1 2) (,¯3)",  # a box of two atoms fails its test
        "{⍵<0:-⍵ ⋄ ⍵×2}¨ 1 ¯2 ⍬",
        "{⍵<0:⍵ ⍵ ⋄ ⍵}¨ 1 ¯2 3",  # a branch that is no atom per item
    ],
)
def test_cells_boxes_and_empty_arguments(source):
    fn = "{⍵<0:-⍵ ⋄ ⍵×2}"
    reference = source.replace(fn, itemwise(fn)).replace("{(⍵<0)+⍵:-⍵ ⋄ ⍵×2}", itemwise("{(⍵<0)+⍵:-⍵ ⋄ ⍵×2}"))
    reference = reference.replace("{⍵<0:⍵ ⍵ ⋄ ⍵}", itemwise("{⍵<0:⍵ ⍵ ⋄ ⍵}"))
    assert source != reference
    assert outcome(source) == outcome(reference)


@pytest.mark.parametrize(
    "x, y",
    [
        (np.array([1, -2, 3, -4]), np.array([4, 3, -2, -1])),
        (np.int64(0), INTS),
        (INTS, np.int64(-1)),
        (np.array([1.5, -2.0, 0.0]), np.array([1, 2, 3])),
        (np.array([1, 2, 3]), np.array([1, 2])),  # lengths that do not agree
        (MATRIX, MATRIX.T.copy()),
        (MATRIX, -MATRIX),
    ],
)
@pytest.mark.parametrize("fn", ["{⍺<⍵:⍺ ⋄ ⍵×⍺}", "{⍺=0:⍵ ⋄ ⍵<0:⍺×0.5 ⋄ ⍺+⍵}", "{⍺:⍵ ⋄ -⍵}", "{⍵<0:-⍵ ⋄ ⍵}"])
def test_dyadic_each_of_a_guarded_dfn(fn, x, y):
    assert outcome(f"{{x}} {fn}¨ {{y}}", x, y) == outcome(f"{{x}} {itemwise(fn)}¨ {{y}}", x, y)


def test_answers_in_order():
    # Items of both branches interleaved: each result lands where its item was.
    assert display_of("apl", "{⍵<0:-⍵ ⋄ ⍵×2}¨ 1 ¯2 3 ¯4 0") == "2 2 6 4 0"
    assert display_of("apl", "{⍵<0:⍵×0.5 ⋄ ⍵}¨ ¯1 2 ¯3") == "¯0.5 2 ¯1.5"
    assert display_of("apl", "{⍵=0:0 ⋄ ⍵<0:1 ⋄ 2}¨ 2 2⍴0 ¯1 1 0") == "0 1\n2 0"
    assert display_of("apl", "{a←⍵×2 ⋄ a<0:a ⋄ b←a+1 ⋄ b>10:b×a ⋄ a+b}¨ ¯1 1 9") == "¯2 5 342"
