"""Infinities in complex arithmetic and in the matrix product, and logarithms of extended
integers beyond the float range: the limits a user expects, never a NaN from inf - inf or
inf / inf."""
import math

import pytest

from conftest import display_of, run_j


@pytest.mark.parametrize(
    "source, shown",
    [
        # the direction of an infinite complex number comes from the signs of its infinite parts
        ("* _j0", "1"),
        ("* 0j__", "0j_1"),
        ("* __j3", "_1"),
        ("* _j_", "0.707107j0.707107"),
        ("* 3j4", "0.6j0.8"),
        # a finite number over an infinite one
        ("3 % __j_", "0"),
        ("3j1 % 0j_", "0"),
        # the arctangent at infinity is its limit
        ("+. _3 o. _ j. _", "1.5708 0"),
        ("+. _3 o. __ j. 1", "_1.5708 0"),
        ("_3 o. 0j__", "_1.5708"),
        # real arguments of the complex binomial take the real rules
        ("0 ! _1j0", "1"),
        ("2j0 ! 5j0", "10"),
        # zero to a negative power
        ("0 ^ _0.25j0", "_"),
        ("0 ^ _1j0", "_"),
        # zero times an infinity is 0 in the matrix product, as in +/ x * y
        ("_ 2 +/ .* 0 1", "2"),
        ("(2 2 $ _ 1 2 3) +/ .* 0 1", "1 3"),
        ("(2 2 $ 0 1 0 1) +/ .* __ 2", "2 2"),
        ("(2 2 $ 1 2 3 4) +/ .* 1 2", "5 11"),
        ("0 1 +/ .* 2 2 $ _. 1 2 3", "2 3"),
    ],
)
def test_infinite_complex_and_products(source, shown):
    assert display_of("j", source).strip() == shown


@pytest.mark.parametrize(
    "source, value",
    [
        ("^. 3x^1000", 1000 * math.log(3)),
        ("10 ^. 10x^400", 400.0),
        ("10x ^. 10x^400", 400.0),
        ("(10x^400) ^. 10", 1 / 400),
        ("^. % 10x^400", -400 * math.log(10)),
        ("2 ^. 2x^2000", 2000.0),
    ],
)
def test_logarithm_of_huge_exact_numbers(source, value):
    got = run_j(source)
    assert math.isfinite(got) and got == pytest.approx(value, rel=1e-13)


@pytest.mark.parametrize(
    "source, value",
    [
        ("10 ^. - 10x^400", complex(400, math.pi / math.log(10))),
        ("_10 ^. 10x^400", 400 * math.log(10) / complex(math.log(10), math.pi)),
        ("(10x^400) ^. _10", complex(math.log(10), math.pi) / (400 * math.log(10))),
    ],
)
def test_complex_logarithm_of_huge_exact_numbers(source, value):
    got = run_j(source)
    assert got.real == pytest.approx(value.real, rel=1e-13) and got.imag == pytest.approx(value.imag, rel=1e-13)


def test_logarithm_of_huge_exact_list_and_negative():
    got = run_j("^. (2x^2000) , 3 0").tolist()
    assert list(got[:2]) == pytest.approx([2000 * math.log(2), math.log(3)], rel=1e-13)
    assert got[2] == -math.inf
    z = run_j("^. - 3x^1000")
    assert z.real == pytest.approx(1000 * math.log(3), rel=1e-13) and z.imag == pytest.approx(math.pi)
