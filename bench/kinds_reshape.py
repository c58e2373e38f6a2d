"""Reshape on every kind: a list into a matrix, and a list into a longer list (cycling)."""
import numpy as np

from _kinds_data import per_kind


def rows(n):
    r = n // 1000
    yield from per_kind(n, f"{r} 1000 $ {{y}}", f"{r} 1000⍴{{y}}", lambda a: a[: r * 1000].reshape(r, 1000))
    m = n + n // 2
    yield from per_kind(n, f"{m} $ {{y}}", f"{m}⍴{{y}}", lambda a: np.resize(a, m))
