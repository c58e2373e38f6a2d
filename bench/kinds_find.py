"""Find (J E., APL ⍷) of a pattern of three in a list of n, on every kind but boxes."""
import numpy as np

from _kinds_data import kinds_for, operand


def find(p, a):
    m = len(a) - len(p) + 1
    hit = np.ones(m, dtype=bool)
    for k, v in enumerate(p):
        hit &= a[k:k + m] == v
    return np.concatenate([hit, np.zeros(len(p) - 1, dtype=bool)])


def rows(n):
    for kind in kinds_for(n, boxes=False):
        ours, theirs = operand(kind, n)
        if kind == "small int":  # a short range, so the pattern recurs
            ours = theirs = theirs % 4
        p = theirs[100:103].copy()
        pat = p.tolist() if p.dtype != np.uint32 else "".join(map(chr, p))
        if kind != "char APL":
            yield kind, "J E.", "j", "{x} E. {y}", [pat, ours], lambda p=p, a=theirs: find(p, a)
        if kind in ("char APL", "bool", "int64"):
            yield kind, "APL ⍷", "apl", "{x}⍷{y}", [pat, ours], lambda p=p, a=theirs: find(p, a)
