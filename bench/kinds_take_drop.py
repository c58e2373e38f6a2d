"""Take and drop on every kind: half from the front, half from the back, and an overtake that fills."""
import numpy as np

from _kinds_data import per_kind


def fill(a, k):
    pad = np.zeros(k, dtype=a.dtype)
    if a.dtype == np.uint32:  # character codes fill with blanks
        pad[:] = 32
    return np.concatenate([a, pad])


def rows(n):
    h = n // 2
    yield from per_kind(n, f"{h} {{. {{y}}", f"{h}↑{{y}}", lambda a: a[:h].copy())
    yield from per_kind(n, f"_{h} {{. {{y}}", f"¯{h}↑{{y}}", lambda a: a[-h:].copy())
    yield from per_kind(n, f"{h} }}. {{y}}", f"{h}↓{{y}}", lambda a: a[h:].copy())
    yield from per_kind(n, f"{n + 1000} {{. {{y}}", f"{n + 1000}↑{{y}}", lambda a: fill(a, 1000),
                        kinds=("bool", "small int", "float64", "char J", "char APL"))
