"""Powers by a fixed exponent (J y ^ 2, y ^ 3, y ^ _1, y ^ 0.5; APL Y*2, Y*3, Y*¯1, Y*0.5) take kernels
of their own where every position reads one exponent; their answers, kinds and errors are bit for bit
those of the general power, which the same exponent as a list of its own takes: on booleans,
integers (small, large, past 2^53), floats (zeros of both signs, infinities, NaN, subnormals, squares
that fall halfway between two doubles), negative bases that leave the reals, exact numbers, complex
numbers and boxes, at no, one and many items."""
import numpy as np
import pytest

import ririvud

EXPONENTS = {"j": ["2", "3", "_1", "0.5"], "apl": ["2", "3", "¯1", "0.5"]}
# One exponent for every position, and the same as a list, which the general power takes.
FIXED = {"j": "{y} ^ E", "apl": "{y}*E"}
GENERAL = {"j": "}: ({y} , 1) ^ (1 + # {y}) $ E", "apl": "¯1↓({y},1)*(1+≢{y})⍴E"}


def outcome(lang, source, y):
    """The run's value as its kind, shape and bits, or the first line of its error."""
    try:
        v = ririvud.compile(lang, source).run([y], None, False)[0]
    except ririvud.VornError as e:
        return "error: " + e.args[0].split("\n", 1)[0]
    a = np.asarray(v)
    if a.dtype.kind in "fc":
        return (str(a.dtype), a.shape, a.view(np.uint64).tolist())
    return (str(a.dtype), a.shape, a.tolist())


def floats(seed, n):
    rng = np.random.default_rng(seed)
    scaled = rng.standard_normal(n) * 10.0 ** rng.uniform(-320, 320, n)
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
    "one float": np.array([1 + 2.0**-27]),
    "one negative": np.array([-2.0]),
    "no floats": np.zeros(0),
    "integers": np.concatenate([np.arange(-70, 70), np.array([94906267, 94906269, 2**31 + 1, 2**53 + 1, -(2**62),
                                                              2**63 - 1, -(2**63), 3037000499, 3037000500])]),
    "natural numbers": np.random.default_rng(4).integers(0, 2**40, 50_000),
    "booleans": np.random.default_rng(5).random(1000) < 0.5,
    "one boolean": np.array([True]),
}


@pytest.mark.parametrize("lang", ["j", "apl"])
@pytest.mark.parametrize("bases", list(BASES))
def test_fixed_exponents_give_the_general_powers_bits(lang, bases):
    y = BASES[bases]
    for e in EXPONENTS[lang]:
        fixed = outcome(lang, FIXED[lang].replace("E", e), y)
        general = outcome(lang, GENERAL[lang].replace("E", e), y)
        assert fixed == general, (lang, bases, e)


@pytest.mark.parametrize("lang,source,general", [
    # exact numbers keep their own powers; a rational base, a complex one, an exact square root
    ("j", "(x: {y}) ^ E", "}: ((x: {y}) , 1) ^ (1 + # {y}) $ E"),
    ("j", "({y} % 3r7) ^ E", "}: (({y} % 3r7) , 1) ^ (1 + # {y}) $ E"),
    ("j", "({y} j. 1) ^ E", "}: (({y} j. 1) , 1) ^ (1 + # {y}) $ E"),
    ("j", "(*: x: {y}) ^ E", "}: ((*: x: {y}) , 1) ^ (1 + # {y}) $ E"),
    ("apl", "({y}+0J1)*E", "¯1↓(({y}+0J1),1)*(1+≢{y})⍴E"),
    # boxes: an error in J, pervasion in APL
    ("j", "(< {y}) ^ E", "}: ((< {y}) , < 1) ^ 2 $ E"),
    ("apl", "(⊂{y})*E", "¯1↓((⊂{y}),1)*2⍴E"),
])
def test_other_kinds_keep_their_own_powers(lang, source, general):
    for y in (np.arange(-3, 9), np.arange(1, 2), np.arange(0)):
        for e in EXPONENTS[lang]:
            assert outcome(lang, source.replace("E", e), y) == outcome(lang, general.replace("E", e), y), (source, e, y)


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
