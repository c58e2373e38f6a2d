"""Nub and nub sieve on every kind, of n elements drawn from about n / 2 values; and of floats
drawn from 10^4 values, the tolerant comparison's common case."""
import numpy as np

from _kinds_data import floats, ints, kinds_for
from kinds_search import drawn


def sieve(a):
    mask = np.zeros(len(a), dtype=bool)
    mask[np.unique(a, return_index=True)[1]] = True
    return mask


def nub(a):
    _, first = np.unique(a, return_index=True)
    return a[np.sort(first)]


def rows(n):
    for kind in kinds_for(n):
        ours, theirs = drawn(kind, n, 1)
        peer = theirs.astype(np.int64) if kind == "boxes" else theirs
        if kind != "char APL":
            yield kind, "J ~.", "j", "~. {y}", [ours], lambda a=peer: nub(a)
            yield kind, "J ~:", "j", "~: {y}", [ours], lambda a=peer: sieve(a)
        if kind in ("char APL", "bool", "int64"):
            yield kind, "APL ∪", "apl", "∪{y}", [ours], lambda a=peer: nub(a)
    few = floats(10**4)[ints(n, 4, 0, 10**4)]
    yield "float64 1e4 values", "J ~.", "j", "~. {y}", [few], lambda a=few: nub(a)
    yield "float64 1e4 values", "J ~:", "j", "~: {y}", [few], lambda a=few: sieve(a)
    yield "float64 1e4 values", "APL ∪", "apl", "∪{y}", [few], lambda a=few: nub(a)
