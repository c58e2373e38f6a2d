"""From on every kind: n random indices into a list of n."""
from _kinds_data import ints, kinds_for, operand


def rows(n):
    at = ints(n, 9, 0, n)
    at1 = at + 1  # APL counts from 1
    for kind in kinds_for(n):
        ours, theirs = operand(kind, n)
        if kind != "char APL":
            yield kind, "J {", "j", "{x} { {y}", [at, ours], lambda a=theirs: a[at]
        if kind in ("char APL", "bool", "int64"):
            yield kind, "APL []", "apl", "{y}[{x}]", [ours, at1], lambda a=theirs: a[at]
