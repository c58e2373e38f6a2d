"""Copy and indices on every kind: a boolean mask, small counts, and I. / ⍸ of masks and counts."""
import numpy as np

from _kinds_data import ints, kinds_for, operand


def rows(n):
    emask, mask = operand("bool", n, 7)
    counts = ints(n, 7, 0, 4)
    for kind in kinds_for(n):
        ours, theirs = operand(kind, n)
        if kind != "char APL":
            yield kind, "J mask #", "j", "{x} # {y}", [emask, ours], lambda a=theirs: a[mask]
            yield kind, "J counts #", "j", "{x} # {y}", [counts, ours], lambda a=theirs: np.repeat(a, counts)
        if kind in ("char APL", "bool", "int64"):
            yield kind, "APL mask /", "apl", "{x}/{y}", [emask, ours], lambda a=theirs: a[mask]
    for kind in ("bool", "bool from numpy"):
        ours, theirs = operand(kind, n)
        yield kind, "J I.", "j", "I. {y}", [ours], lambda a=theirs: np.flatnonzero(a)
        yield kind, "APL ⍸", "apl", "⍸{y}", [ours], lambda a=theirs: np.flatnonzero(a) + 1
    yield "small int", "J I. counts", "j", "I. {y}", [counts], lambda: np.repeat(np.arange(n), counts)
