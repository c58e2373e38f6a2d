"""Scans on every kind: running sums and maxima, the boolean running and/or/not-equal."""
import numpy as np

from _kinds_data import BASE_KINDS, NUMPY_KINDS, per_kind

NUMBERS = tuple(dict.fromkeys(BASE_KINDS + NUMPY_KINDS))
BOOLS = ("bool", "bool from numpy")


def rows(n):
    yield from per_kind(n, "+/\\ {y}", "+\\{y}",
                        lambda a: np.cumsum(a, dtype=np.float64 if a.dtype.kind == "f" else np.int64), kinds=NUMBERS)
    yield from per_kind(n, ">./\\ {y}", "⌈\\{y}", np.maximum.accumulate, kinds=("small int", "int64", "float64"))
    yield from per_kind(n, "*./\\ {y}", "∧\\{y}", np.logical_and.accumulate, kinds=BOOLS)
    yield from per_kind(n, "+./\\ {y}", "∨\\{y}", np.logical_or.accumulate, kinds=BOOLS)
    yield from per_kind(n, "~:/\\ {y}", "≠\\{y}", np.logical_xor.accumulate, kinds=BOOLS)
