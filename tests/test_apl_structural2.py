"""Ordering, unique, searches, match and number bases from APL."""
from fractions import Fraction

import pytest

from conftest import error_of, first_line, run_apl as _run_apl


def run_apl(source, *args):
    v = _run_apl(source, *args)
    return v.tolist() if hasattr(v, "tolist") else v


@pytest.mark.parametrize(
    "source, expected",
    [
        # grading is stable; mixed kinds and nested items order as whole arrays
        ("⍋3 1 2 1", [2, 4, 3, 1]),
        ("⍒3 1 3 2", [1, 3, 4, 2]),
        ("⍋2.5 1 ¯3", [3, 2, 1]),
        ("⍋'bca'", [3, 1, 2]),
        ("⍋'ba' 'ab'", [2, 1]),
        ("⍋(1 2)(1 1)", [2, 1]),
        ("⍋2 2⍴4 3 2 1", [2, 1]),
        ("⍋1 'a'", [2, 1]),
        # unique, index-of and membership
        ("∪3 1 3 2 1", [3, 1, 2]),
        ("∪'mississippi'", "misp"),
        ("1 2 3⍳3 4", [3, 4]),
        ("'abc'⍳'cz'", [3, 4]),
        ("1 2 3⍳1.5", 4),
        ("1 2⍳'a'", 3),
        ("(1 2)(3 4)⍳⊂3 4", 2),
        ("5 6 7⍳2 2⍴5 7 6 0", [[1, 3], [2, 4]]),
        ("1 2 3⍳2.0000000000001", 2),
        ("3 4∊1 3", [True, False]),
        ("'abc'∊'ca'", [True, False, True]),
        # match: prototypes of empties count, values compare tolerantly
        ("1 2≡1 2", True),
        ("(1 2)≡1 2.0", True),
        ("⍬≡⍳0", True),
        ("''≡⍬", False),
        ("'a'≡,'a'", False),
        ("(⊂1 2)≡⊂1 2", True),
        # decode and encode
        ("2⊥1 0 1", 5),
        ("10⊥1 2 3", 123),
        ("24 60 60⊥2 30 15", 9015),
        ("0.5⊥1 1", 1.5),
        ("2⊥2 3⍴1 0 1 1 1 0", [3, 1, 2]),
        ("(2 2⍴2 10)⊥2 2⍴1 2 3 4", [[13, 24], [13, 24]]),
        ("2 2 2⊤5", [1, 0, 1]),
        ("24 60 60⊤9015", [2, 30, 15]),
        ("10 10⊤123", [2, 3]),
        ("0 2⊤7", [3, 1]),
        ("2⊤¯1", 1),
        ("2 2⊤¯1", [1, 1]),
        # inner and outer products of every kind
        ("1 2 3+.×4 5 6", 32),
        ("(2 2⍴1 2 3 4)+.×2 2⍴5 6 7 8", [[19, 22], [43, 50]]),
        ("(2 2⍴0.5 1 2 3)+.×2 1⍴2 4", [[5.0], [16.0]]),
        ("(2 2⍴1 0 1 1)∧.=2 2⍴1 0 1 1", [[False, False], [True, False]]),
        ("1J1 2+.×3 1J¯1", 5 + 1j),
        ("(0 3⍴0)+.×3 2⍴1", []),
        ("1 2 3∘.×1 2", [[1, 2], [2, 4], [3, 6]]),
        ("(⍳3)∘.=⍳3", [[True, False, False], [False, True, False], [False, False, True]]),
    ],
)
def test_apl_values(source, expected):
    assert run_apl(source) == expected


def test_apl_exact_products_stay_exact():
    assert run_apl("{a}+.×{b}", [Fraction(1, 2), Fraction(1, 3)], [3, 3]) == Fraction(5, 2)
    assert run_apl("{a}+.×{b}", [2**70, 1], [2, 3]) == 2**71 + 3


@pytest.mark.parametrize(
    "source, message",
    [
        ("2⊥'ab'", "domain error: decode needs numeric data"),
        ("'ab'⊤5", "domain error: encode needs numeric data"),
        ("⍳'a'", "domain error: index generator needs an integer argument"),
        ("-.× 2 2⍴1 2 3 4", "domain error: an inner product has no monadic meaning in APL"),
        ("(2 3⍴1)+.×2 2⍴1", "shape error: arguments do not agree: left shape 3, right shape 2 2"),
    ],
)
def test_apl_errors(source, message):
    assert first_line(error_of("apl", source)) == message
