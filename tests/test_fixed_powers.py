"""Powers by a fixed exponent (J y ^ 2, y ^ 3, y ^ _1, y ^ 0.5; APL Y*2, Y*3, Y*¯1, Y*0.5) take kernels
of their own where every position reads one exponent; their answers, kinds and errors are bit for bit
those of the general power, which the same exponent as a list of its own takes: on booleans,
integers (small, large, past 2^53), floats (zeros of both signs, infinities, NaN, subnormals, squares
that fall halfway between two doubles), negative bases that leave the reals, exact numbers, complex
numbers and boxes, at no, one and many items."""
from fractions import Fraction

import numpy as np
import pytest

import ririvud
from conftest import bits_of


EXPONENTS = {"j": ["2", "3", "_1", "0.5"], "apl": ["2", "3", "¯1", "0.5"]}
# One exponent for every position, and the same as a list, which the general power takes (a list of
# two for one item).
FIXED = {"j": "{y} ^ E", "apl": "{y}*E"}
GENERAL = {"j": "{y} ^ (# {y}) $ E", "apl": "{y}*(≢{y})⍴E"}
GENERAL_ONE = {"j": "}: ({y} , 1) ^ 2 $ E", "apl": "¯1↓({y},1)*2⍴E"}


def outcome(lang, source, y):
    """The run's value as its kind, shape and bits, or the first line of its error."""
    try:
        v = ririvud.compile(lang, source).run([y], None, False)[0]
    except ririvud.VornError as e:
        return "error: " + e.args[0].split("\n", 1)[0]
    return bits_of(v)


def floats(seed, n):
    rng = np.random.default_rng(seed)
    scaled = rng.standard_normal(n) * 10.0 ** rng.uniform(-300, 300, n)
    bits = rng.integers(0, 2**63, n, dtype=np.int64).view(np.float64)  # every binade, subnormals and NaNs
    odd = 94906267 + 2 * np.arange(n // 4)  # their squares lie halfway between two doubles
    ties = np.ldexp(odd.astype(np.float64), -26)
    near_one = 1 + rng.standard_normal(n) * 1e-8
    return np.concatenate([scaled, bits, ties, near_one])


SPECIALS = np.array([0.0, -0.0, np.inf, -np.inf, np.nan, -np.nan, 5e-324, 2.2250738585072014e-308,
                     1.7976931348623157e308, 1.0, -1.0, 2.0, 0.5, 1 + 2.0**-27, 3.0, 1e154, 1e103, 1e-103])

BASES = {
    "specials": SPECIALS,
    "positive floats": np.abs(floats(1, 4000)),
    "floats": floats(2, 4000),
    "long floats": np.abs(floats(3, 60_000)),
    # one pass over the list finds the base that leaves the reals, past many chunks of real roots
    "long floats, a negative last": np.concatenate([np.abs(floats(7, 60_000)), [-0.0, np.nan, -2.0]]),
    "long floats, -inf first": np.concatenate([[-np.inf], np.abs(floats(8, 60_000))]),
    "one float": np.array([1 + 2.0**-27]),
    "one negative": np.array([-2.0]),
    "no floats": np.zeros(0),
    "integers": np.concatenate([np.arange(-70, 70), np.array([94906267, 94906269, 2**31 + 1, 2**53 + 1, -(2**62),
                                                              2**63 - 1, -(2**63), 3037000499, 3037000500])]),
    # the last integers whose squares a double holds, the first past them, and cubes halfway
    # between two doubles
    "integers near exact squares": np.array([94906265, 94906266, -94906265, -94906266, 2**27, 2**27 + 1, 2**53,
                                             -(2**53), 208069, -208069, 208083, 10**6, 0]),
    "long integers": np.random.default_rng(9).integers(-94906266, 94906267, 300_000),
    "natural numbers": np.random.default_rng(4).integers(0, 2**40, 50_000),
    "booleans": np.random.default_rng(5).random(1000) < 0.5,
    "one boolean": np.array([True]),
}


@pytest.mark.parametrize("lang", ["j", "apl"])
@pytest.mark.parametrize("bases", list(BASES))
def test_fixed_exponents_give_the_general_powers_bits(lang, bases):
    y = BASES[bases]
    for e in EXPONENTS[lang]:
        if y.dtype == bool and e == "0.5":
            continue  # 0 and 1 are their own roots: the booleans themselves, before any power
        fixed = outcome(lang, FIXED[lang].replace("E", e), y)
        general = outcome(lang, (GENERAL_ONE if len(y) == 1 else GENERAL)[lang].replace("E", e), y)
        assert fixed == general, (lang, bases, e)


@pytest.mark.parametrize("lang,value", [
    # exact numbers keep their own powers; a rational base, a complex one, an exact square root
    ("j", "x: {y}"),
    ("j", "{y} % 3r7"),
    ("j", "{y} j. 1"),
    ("j", "*: x: {y}"),
    ("apl", "{y}+0J1"),
    ("j", "< {y}"),  # boxes: an error
])
def test_other_kinds_keep_their_own_powers(lang, value):
    for y in (np.arange(-3, 9), np.arange(1, 2)):
        one = len(y) == 1
        general = {"j": "}: ((V) , 1) ^ 2 $ E" if one else "(V) ^ (# V) $ E",
                   "apl": "¯1↓((V),1)*2⍴E" if one else "(V)*(≢V)⍴E"}[lang]
        fixed = {"j": "(V) ^ E", "apl": "(V)*E"}[lang]
        if one and value.startswith("<"):
            continue  # a box catenates with no number
        for e in EXPONENTS[lang]:
            if e == "0.5" and value.startswith(("x:", "*:")):
                continue  # an exact root is found for one exponent only, before any power
            got = outcome(lang, fixed.replace("V", value).replace("E", e), y)
            want = outcome(lang, general.replace("V", value).replace("E", e), y)
            assert got == want, (value, e, y)


@pytest.mark.parametrize("lang,source,first", [
    # APL has no negative power of zero, also past proved elements
    ("apl", "1 2 0 4*¯1", "domain error"),
    ("apl", "0*¯1", "domain error"),
    ("j", "1 2 0 4 ^ _1", None),
])
def test_zero_to_the_minus_one(lang, source, first):
    try:
        ririvud.compile(lang, source).run([], None, False)
    except ririvud.VornError as e:
        assert first and e.args[0].startswith(first)
    else:
        assert first is None


@pytest.mark.parametrize("lang,power,same", [
    # the square, the reciprocal and the root are the monads' correctly rounded ones, also where the
    # C library's pow is an ulp off (squares halfway between two doubles), by one exponent or a list
    ("j", "{y} ^ 2", "*: {y}"),
    ("j", "{y} ^ (# {y}) $ 2", "*: {y}"),
    ("j", "{y} ^ _1", "% {y}"),
    ("j", "{y} ^ (# {y}) $ _1", "% {y}"),
    ("j", "{y} ^ 0.5", "%: {y}"),
    ("j", "{y} ^ (# {y}) $ 0.5", "%: {y}"),
    ("apl", "{y}*2", "{y}×{y}"),
    ("apl", "{y}*¯1", "÷{y}"),
])
def test_powers_are_the_monads(lang, power, same):
    y = np.abs(floats(6, 2000))
    y = y[(y > 1e-300) & (y < 1e300)]
    assert outcome(lang, power, y) == outcome(lang, same, y)


def exact_cubes(y):
    """The cubes of y rounded once to the nearest double, ties to even, from exact rationals."""
    return np.array([float(Fraction(float(v) if y.dtype.kind == "f" else int(v)) ** 3) for v in y])


CUBED = {
    "integers": np.concatenate([np.arange(-300, 300), np.arange(208000, 209000), np.arange(94905000, 94906266),
                                -np.arange(94905000, 94906266)]),
    # 26-bit significands, whose squares are exact
    "floats with exact squares": np.ldexp(np.random.default_rng(10).integers(1, 2**26, 20_000).astype(np.float64),
                                          np.random.default_rng(11).integers(-120, 100, 20_000))
    * np.random.default_rng(12).choice([-1.0, 1.0], 20_000),
}


@pytest.mark.parametrize("lang,source", [
    ("j", "{y} ^ 3"), ("j", "{y} ^ (# {y}) $ 3"), ("j", "{y} ^ 3.0"), ("apl", "{y}*3"), ("apl", "{y}*(≢{y})⍴3"),
])
@pytest.mark.parametrize("bases", list(CUBED))
def test_cubes_are_rounded_once_where_the_square_is_exact(lang, source, bases):
    # The C library's pow rounds some of these cubes that lie halfway between two doubles away
    # from the even one (208069 ^ 3)
    y = CUBED[bases]
    assert outcome(lang, source, y) == ("float", y.shape, exact_cubes(y).view(np.uint64).tolist())
