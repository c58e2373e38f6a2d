"""APL `⊂¨y` without a run per item: over a simple array it is y, over boxes that hold arrays each
box is boxed once more straight over y's storage. Every answer must be what the run per item
gives (`(⊂⊢)¨y`), for every kind, rank and way y's storage is held, and changing y or the
result afterwards must leave the other alone."""

import numpy as np
import pytest

import ririvud
from conftest import error_of, first_line, run_apl

ARGS = [
    "1 0 1",
    "(1 2 3)=2",  # booleans
    "¯3 0 7 2",
    "1.5 ¯2.25 0 1E300",
    "1J2 ¯3 0J¯1",
    "'abcd'",
    "5",
    ",5",
    "'a'",
    "2 3⍴⍳6",
    "2 2 2⍴'abcdefgh'",
    "1↓⍳7",  # a slice of a longer vector
    "(⍳3),1+⍳4",  # parts joined
    "⍉3 4⍴⍳12",
    "(1 2)(3 4)",
    "(1 2)'ab'(2 2⍴⍳4)",
    "(⊂⊂1 2)(⊂'ab')",  # boxes holding boxes
    "⊂⊂1 2",  # a boxed scalar
    "2 2⍴(1 2)(3 4)'ab'(⊂5 6)",
    "2 2 2⍴(1 2)(3 4)",
    "1↓(1 2)(3 4)(5 6)",
    "(⊂1 2),⊂⍳3",
    "⍉2 3⍴(1 2)(3 4)(5 6)(7 8)(9 10)(11 12)",
    "(⊂1 2),3",  # mixed: a simple scalar among arrays
    "(⊂⍳0)(⊂'')",
    "⍬",
    "''",
    "0⍴⊂1 2",
    "0⍴⊂'ab'",
    "0 3⍴0",
    "3 0⍴⊂1 2",
]


def described(src, *args):
    k = ririvud.compile("apl", src)
    v, shown = k.run(list(args), None, True)[:2]
    if isinstance(v, (str, int, float, complex)):
        return (type(v).__name__, v, shown)
    if isinstance(v, np.ndarray):
        return (str(v.dtype), v.shape, v.tolist(), shown)
    return (v.dtype, v.shape, v.depth, v.tolist(), shown)


FORMS = ["⊂¨", "{⊂⍵}¨"]


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("y", ARGS)
def test_enclose_each_is_the_run_per_item(form, y):
    assert described(f"{form}{y}") == described(f"(⊂⊢)¨{y}")
    checks = ["(F y)≡(⊂⊢)¨y", "(≡F y)=≡(⊂⊢)¨y", "(⍴F y)≡⍴y", "(2↑0⍴F y)≡2↑0⍴(⊂⊢)¨y", "(↑F y)≡↑(⊂⊢)¨y"]
    got = run_apl(f"F←{form}\ny←{y}\n" + ",".join(f"({c})" for c in checks))
    assert got.tolist() == [1] * len(checks)


@pytest.mark.parametrize("form", FORMS)
def test_mixed_scalars_as_the_run_per_item_does(form):
    # Mixed simple scalars make a mixed array, as the strand itself is.
    assert run_apl(f"(({form}1 'a')≡(⊂⊢)¨1 'a'),(({form}1 'a')≡1 'a')").tolist() == [1, 1]


def test_a_definition_enclosing_another_name_is_run():
    assert first_line(error_of("apl", "{⊂⍺}¨1 2")) == "value error: undefined name: ⍺"
    assert run_apl("{⊂⍵+1}¨1 2").tolist() == [2, 3]


@pytest.mark.parametrize(
    "arg",
    [np.arange(1, 7, dtype=np.int64), np.arange(6) * 0.5, np.array([True, False, True]),
     np.arange(12, dtype=np.int64).reshape(3, 4), np.arange(24, dtype=np.int64).reshape(2, 3, 4).T,
     [np.arange(3), np.arange(2) * 1.5, "ab"]],
)
def test_enclose_each_over_outside_memory(arg):
    assert described("⊂¨{y}", arg) == described("(⊂⊢)¨{y}", arg)
    assert run_apl("(⊂¨{y})≡(⊂⊢)¨{y}", arg) == 1


def test_changing_the_argument_or_the_result_afterwards_leaves_the_other():
    src = (
        "y←(1 2)(3 4)(5 6)\na←⊂¨y\nc←a\n"
        "y[1]←⊂'xy'\n"  # the argument changed after enclosing
        "a[2]←⊂'z'\n"  # a result's box replaced
        "(c≡⊂¨(1 2)(3 4)(5 6)),(y≡'xy'(3 4)(5 6)),(a≡(⊂⊂1 2),(⊂'z'),⊂⊂5 6),(≡a)"
    )
    assert run_apl(src).tolist() == [1, 1, 1, 3]
    simple = "y←10+⍳5\na←⊂¨y\ny[1]←99\na[2]←0\na,y"
    assert run_apl(simple).tolist() == [11, 0, 13, 14, 15, 99, 12, 13, 14, 15]


def test_a_long_list():
    y = np.arange(100_000, dtype=np.int64) * 3 - 7
    assert run_apl("(⊂¨{y})≡(⊂⊢)¨{y}", y) == 1
    assert run_apl("+/⊃¨⊂¨(⊂⍤0){y}", y) == int(y.sum())
