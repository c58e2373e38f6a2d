"""Reductions on every kind: sum, maximum, and the boolean and/or folds; the GCD and LCM folds of
integers, and over tables of each kind the engine makes (down the columns and along the rows, and
the GCD scan down the columns); and a float sum that meets a NaN."""
import numpy as np

from _kinds_data import BASE_KINDS, NUMPY_KINDS, floats, ints, matrix, per_kind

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
    yield from table_rows(n, divisors)
    # One NaN halfway along a float sum: the answer is NaN.
    nan = floats(n).copy()
    nan[n // 2] = np.nan
    yield "float64 one NaN", "J +/", "j", "+/ {y}", [nan], lambda a=nan: np.sum(a)


def _axis_peer(f, axis, cast=None):
    """NumPy's ufunc method along an axis; integers first where NumPy takes no floats."""
    if cast is None:
        return lambda a: f(a, axis=axis)
    return lambda a: f(a.astype(np.int64), axis=axis).astype(cast)


def table_rows(n, divisors):
    """GCD and LCM over tables, wide (1000 columns) and tall (4 columns): multiples of 6, whose
    GCD stays 6 to the end; booleans (or, and); divisors of 360 for the LCM, within 64 bits; and
    APL's sums and maxima along the rows of the same tables."""
    for cols in (1000, 4):
        shape = f"{n // cols}x{cols}"
        sixes = ints(n, 2, -10**6, 10**6)[: n // cols * cols].reshape(-1, cols) * 6
        tables = {"bool": matrix("bool", n, cols), "int64": (sixes, sixes), "float64": (sixes * 1.0, sixes * 1.0)}
        for kind, (ours, theirs) in tables.items():
            boolean = kind == "bool"
            cast = np.float64 if kind == "float64" else None
            gcd = np.logical_or if boolean else np.gcd
            for what, lang, source, method, axis in (
                    ("J +./ table", "j", "+./ {y}", "reduce", 0), ("APL ∨⌿ table", "apl", "∨⌿{y}", "reduce", 0),
                    ("APL ∨/ table", "apl", "∨/{y}", "reduce", 1), ("J +./\\ table", "j", "+./\\ {y}", "accumulate", 0)):
                if method == "accumulate" and kind == "float64":
                    continue  # the float scan is the prefix-by-prefix insert: no one-pass path
                peer = _axis_peer(getattr(gcd, method), axis, cast)
                yield f"{kind} {shape}", what, lang, source, [ours], lambda a=theirs, f=peer: f(a)
            # Sums and maxima along the rows: APL's f/ on a table.
            for what, source, f in (("APL +/ table", "+/{y}", np.sum), ("APL ⌈/ table", "⌈/{y}", np.max)):
                yield f"{kind} {shape}", what, "apl", source, [ours], lambda a=theirs, f=f: f(a, axis=1)
        lcms = divisors[: n // cols * cols].reshape(-1, cols)
        for what, lang, source, axis in (("J *./ table", "j", "*./ {y}", 0), ("APL ∧/ table", "apl", "∧/{y}", 1)):
            yield f"int | 360 {shape}", what, lang, source, [lcms], lambda a=lcms, axis=axis: np.lcm.reduce(a, axis=axis)
