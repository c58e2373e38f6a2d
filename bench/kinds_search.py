"""Search and membership on every kind: index-of and member-of between two lists of n elements
drawn from about n / 2 values."""
import numpy as np

from _kinds_data import kinds_for, made, operand


def index_of(x, y):
    """Where each of y is first found in x, len(x) where it is not: NumPy's sort and search."""
    order = np.argsort(x, kind="stable")
    s = x[order]
    at = np.searchsorted(s, y)
    at[at == len(x)] = 0
    found = s[at] == y
    return np.where(found, order[at], len(x))


def drawn(kind, n, seed):
    """Operands of the kind with repeats: values from about n / 2 distinct ones."""
    ours, theirs = operand(kind, n, seed)
    if kind in ("small int", "bool", "bool from numpy") or kind.startswith("char"):
        return ours, theirs
    if kind == "boxes":
        v = np.random.default_rng(seed).integers(0, n // 2, n)
        return made("j", "<\"0 {y}", v), np.array(v.tolist(), dtype=object)
    v = np.random.default_rng(seed).integers(0, n // 2, n)
    v = v * 0.5 if kind == "float64" else v * 7919
    return v, v


def rows(n):
    for kind in kinds_for(n):
        (ox, nx), (oy, ny) = drawn(kind, n, 1), drawn(kind, n, 2)
        if kind == "boxes":  # NumPy has no search of objects; its ints stand in
            nx, ny = nx.astype(np.int64), ny.astype(np.int64)
        if kind != "char APL":
            yield kind, "J i.", "j", "{x} i. {y}", [ox, oy], lambda nx=nx, ny=ny: index_of(nx, ny)
            yield kind, "J e.", "j", "{x} e. {y}", [ox, oy], lambda nx=nx, ny=ny: np.isin(nx, ny)
        if kind in ("char APL", "bool", "int64"):
            yield kind, "APL ⍳", "apl", "{x}⍳{y}", [ox, oy], lambda nx=nx, ny=ny: index_of(nx, ny) + 1
            yield kind, "APL ∊", "apl", "{x}∊{y}", [ox, oy], lambda nx=nx, ny=ny: np.isin(nx, ny)
