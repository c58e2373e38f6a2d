"""Scalar monads, exact numbers, complex arithmetic and number theory from J: values, kinds,
the per-dialect domain rules and the same answers whatever the thread count and CPU level."""
import math
import os
import subprocess
import sys
from fractions import Fraction

import pytest

from conftest import display_of, error_of, first_line, run_j


@pytest.mark.parametrize(
    "source, expected",
    [
        ("^. 0", -math.inf),
        ("! 25x", 15511210043330985984000000),
        ("1x % 3x", Fraction(1, 3)),
        ("3 | _7r2", Fraction(5, 2)),
        ("2r3 +. 4r9", Fraction(2, 9)),
        ("1 % 1j1", 0.5 - 0.5j),
        ("x: 0.1", Fraction(1, 10)),
        ("x: 3.141592653589793", Fraction(5419351, 1725033)),
        ("x: 1e20", 10**20),
        ("% 2x", Fraction(1, 2)),
        ("<. 7r2", 3),
        ("- _9223372036854775808", 9.223372036854776e18),
        ("<. 2.9999999999999996", 3),
        ("<. _1e_20", -1),
        ("* 1e_14", 0),
        ("! 171", math.inf),
        ("! _2", -math.inf),
        ("3 ! 2.5", 0.3125),
        ("0.1 +. 0.25", 0.05),
        ("12 *. 18", 36),
        ("_1 x: 1r3", 1 / 3),
    ],
)
def test_values(source, expected):
    got = run_j(source)
    assert got == expected
    assert type(got) is type(expected)


def test_factorial_of_a_fraction_is_gamma():
    assert run_j("! 0.5") == pytest.approx(math.gamma(1.5), rel=1e-14)


@pytest.mark.parametrize(
    "source, display",
    [
        ("%: _4 4", "0j2 2"),
        ("2 x: 1r3 _2r5", " 1 3\n_2 5"),
        ("q: 360", "2 2 2 3 3 5"),
        ("^. _1", "0j3.14159"),
        ("<. 1.5 1e300", "1 1e300"),
        ("_2 x: 3x 4x", "3r4"),
    ],
)
def test_displays(source, display):
    assert display_of("j", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("! __", "`! __` has no value"),
        ("x: _.", "a NaN has no exact value"),
        ("x: 'a'", "x: needs real numbers, not character data"),
        ("3 x: 1", "x: converts to form 1, 2, _1 or _2, not 3"),
        ("2x ^ 20000000000", "the exact power needs 2500000001 bytes of digits, past the 2147483648-byte budget of exact numbers; use floats for a value this large"),
        ("! 10x ^ 100", "this factorial needs more than 2^64 bytes of digits, past the 2147483648-byte budget of exact numbers; use floats for a value this large"),
        ("^ 0j1e9", "1000000000 is too large an angle: a circle function needs one under 596313653.7295804"),
        ("1j1 >. 2", "complex numbers have no order; only equality (=, ~:) applies to them"),
        ("_ +. 3", "LCM/GCD needs finite values"),
    ],
)
def test_errors(source, message):
    assert message in first_line(error_of("j", source))


# Minus is folded strictly in order whatever the thread count; a long float sum may be regrouped.
PROGRAM = "-/ , (%: 100000 - i. 200001) , (<. 0.1 * i. 100000) , (! 0.1 * i. 300) , (1j1 % 1 + i. 100000) , (+. / 6 * 1 + i. 2 3000)"


def _run_with(env_extra):
    code = (
        "import ririvud\n"
        f"print(repr(ririvud.compile('j', {PROGRAM!r}).run([], None, True)[0]))\n"
    )
    env = dict(os.environ, **env_extra)
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    return out.stdout


def test_same_across_threads_and_levels():
    base = _run_with({"REVERAR_ODURIZA": "1", "ROZUZAZ_EDU_VUZEZ": "baseline"})
    for threads, level in [("4", "max"), ("8", "v2"), ("2", "v3")]:
        assert _run_with({"REVERAR_ODURIZA": threads, "ROZUZAZ_EDU_VUZEZ": level}) == base
