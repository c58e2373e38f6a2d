"""Outer products on every kind: a table of 1000 rows by n / 1000 columns."""
import numpy as np

from _kinds_data import operand

# (J spelling, APL spelling, NumPy ufunc, kinds)
TABLES = (
    ("=", "=", np.equal, ("bool", "small int", "int64", "float64", "char J", "char APL")),
    ("+", "+", np.add, ("small int", "int64", "float64")),
    ("*", "×", np.multiply, ("bool", "small int", "float64")),
    ("*.", "∧", np.logical_and, ("bool", "bool from numpy")),
    ("<.", "⌊", np.minimum, ("small int", "float64")),
)


def rows(n):
    for j, apl, f, kinds in TABLES:
        for kind in kinds:
            (ox, nx), (oy, ny) = operand(kind, 1000, 1), operand(kind, n // 1000, 2)
            if kind != "char APL":
                yield kind, f"J {j}/", "j", "{x} " + j + "/ {y}", [ox, oy], lambda nx=nx, ny=ny, f=f: f.outer(nx, ny)
            if kind == "char APL" or kind in ("bool", "int64"):
                yield kind, f"APL ∘.{apl}", "apl", "{x}∘." + apl + "{y}", [ox, oy], lambda nx=nx, ny=ny, f=f: f.outer(nx, ny)
