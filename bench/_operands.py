"""Operands shared by the reduction and scan benchmarks: the same values on both sides, the
engine's made by J, NumPy's by NumPy."""
import numpy as np

import ririvud

N = 10**7
ROWS, COLS = 10**4, 10**3


def operands():
    """Alternating-sign vectors of N float64 and int64 elements and ROWS x COLS matrices."""
    vec = ririvud.compile("j", "{s} * (1 - 2 * 2 | i. {n}) * i. {n}")  # signs stay integers
    mat = ririvud.compile("j", "({r}, {c}) $ {s} * i. {r} * {c}")
    run = lambda k, *a: k.run(list(a), None, False)[0]
    i = np.arange(N, dtype=np.int64)
    sign = np.where(i % 2 == 0, 1, -1)
    m = np.arange(ROWS * COLS, dtype=np.int64).reshape(ROWS, COLS)
    return {
        "float64": (run(vec, 0.5, N), sign * i * 0.5),
        "int64": (run(vec, 3, N), sign * i * 3),
        "float64 matrix": (run(mat, ROWS, COLS, 0.25), m * 0.25),
        "int64 matrix": (run(mat, ROWS, COLS, 1), m),
    }
