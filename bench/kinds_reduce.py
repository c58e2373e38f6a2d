"""Reductions on every kind: sum, maximum, and the boolean and/or folds; the GCD and LCM folds of
integers, and a float sum that meets a NaN."""
import numpy as np

from _kinds_data import BASE_KINDS, NUMPY_KINDS, floats, ints, per_kind

NUMBERS = tuple(dict.fromkeys(BASE_KINDS + NUMPY_KINDS))
BOOLS = ("bool", "bool from numpy")


def rows(n):
    yield from per_kind(n, "+/ {y}", "+/{y}", lambda a: np.sum(a, dtype=np.float64 if a.dtype.kind == "f" else np.int64),
                        kinds=NUMBERS)
    yield from per_kind(n, ">./ {y}", "⌈/{y}", np.max, kinds=NUMBERS)
    yield from per_kind(n, "<./ {y}", None, np.min, kinds=NUMBERS)
    yield from per_kind(n, "*./ {y}", "∧/{y}", np.all, kinds=BOOLS)
    yield from per_kind(n, "+./ {y}", "∨/{y}", np.any, kinds=BOOLS)
    yield from per_kind(n, "~:/ {y}", "≠/{y}", lambda a: np.logical_xor.reduce(a), kinds=BOOLS)
    # GCD and LCM folds of integers: the GCD of wide or narrow values soon reaches 1; multiples
    # of 6 keep it at 6 to the end; the LCM of divisors of 360 stays within 64 bits.
    wide, narrow = ints(n), ints(n, 1, 1, 256)
    sixes = ints(n, 2, -10**6, 10**6) * 6
    divisors = np.array([1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 360], dtype=np.int64)[ints(n, 3, 0, 11)]
    for kind, a in (("int64", wide), ("int 1..255", narrow), ("int 6k", sixes)):
        yield kind, "J +./", "j", "+./ {y}", [a], lambda a=a: np.gcd.reduce(a)
    yield "int 6k", "APL ∨/", "apl", "∨/{y}", [sixes], lambda a=sixes: np.gcd.reduce(a)
    yield "int | 360", "J *./", "j", "*./ {y}", [divisors], lambda a=divisors: np.lcm.reduce(a)
    # One NaN halfway along a float sum: the answer is NaN.
    nan = floats(n).copy()
    nan[n // 2] = np.nan
    yield "float64 one NaN", "J +/", "j", "+/ {y}", [nan], lambda a=nan: np.sum(a)
