"""Reductions on every kind: sum, maximum, and the boolean and/or folds."""
import numpy as np

from _kinds_data import BASE_KINDS, NUMPY_KINDS, per_kind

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
