"""Ordering, unique, searches, match and number bases from APL."""
from fractions import Fraction
import inspect
import math
import os
import subprocess
import sys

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


# Awkward shapes through the pool at every level: fewer rows than threads, rows that leave a
# short tile, column counts that leave every kind of tail, inner lengths just past a block;
# infinities, NaNs and negative zeros go through the kernel as they are in APL. Every element
# must be the plain left-to-right sum of rounded products (a NaN's payload is not compared).
_AWKWARD = [(3, 300, 100), (17, 129, 65), (29, 257, 47), (2, 1, 40000)]


def _scaled(i, j, q):
    return math.ldexp(((i * 7919 + j * 104729) % 2003) - 1001, (i * 31 + j * 17) % 41 - 20) / q


def _awkward_args(R, k, C):
    specials = [math.inf, -math.inf, math.nan, -0.0]
    a = [[_scaled(i, t, 3.0) for t in range(k)] for i in range(R)]
    b = [[_scaled(t, j, 7.0) for j in range(C)] for t in range(k)]
    for n in range(4):
        a[(5 * n + 1) % R][(7 * n + 3) % k] = specials[n]
        b[(11 * n + 2) % k][(13 * n + 5) % C] = specials[(n + 1) % 4]
    return a, b


def _awkward_with(env_extra):
    code = (
        "import math, ririvud\n"
        f"{inspect.getsource(_scaled)}\n{inspect.getsource(_awkward_args)}\n"
        f"for R, k, C in {_AWKWARD!r}:\n"
        "    a, b = _awkward_args(R, k, C)\n"
        "    r = ririvud.compile('apl', '{a}+.×{b}').run([a, b], None, True)[0].tolist()\n"
        "    print([[x.hex() for x in row] for row in r])\n"
    )
    env = dict(os.environ, **env_extra)
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True).stdout


def test_matrix_product_awkward_shapes_and_specials_match_the_plain_sum():
    want = []
    for R, k, C in _AWKWARD:
        a, b = _awkward_args(R, k, C)
        rows = []
        for i in range(R):
            row = []
            for j in range(C):
                s = 0.0
                for t in range(k):
                    s = s + a[i][t] * b[t][j]
                row.append(s.hex())
            rows.append(row)
        want.append(str(rows))
    for threads, level in [("1", "baseline"), ("8", "v2"), ("4", "v3"), ("8", "v4"), ("3", "max")]:
        assert _awkward_with({"REVERAR_ODURIZA": threads, "ROZUZAZ_EDU_VUZEZ": level}).splitlines() == want
