"""Nub and nub sieve on every kind, of n elements drawn from about n / 2 values."""
import numpy as np

from _kinds_data import kinds_for
from kinds_search import drawn


def sieve(a):
    _, first = np.unique(a, return_index=True)
    mask = np.zeros(len(a), dtype=bool)
    mask[first] = True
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
