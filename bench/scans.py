"""Times J `+/\\` over 10^7 float64 and int64 elements, and `+/\\` down the items of a
10^4 x 10^3 float64 matrix, against numpy.cumsum in the same process, run for run in turn,
and prints the medians and the ratio NumPy time / engine time (above 1: the engine is faster).
Typed running scans stay on the calling thread, so one process is enough.

    python bench/scans.py
"""
import numpy as np

import ririvud
from _timing import medians_ms

N = 10**7
ROWS, COLS = 10**4, 10**3


def operands():
    """The same values on both sides: the engine's made by J, NumPy's by NumPy."""
    vec = ririvud.compile("j", "{s} * (1 - 2 * 2 | i. {n}) * i. {n}")  # integers stay integers
    mat = ririvud.compile("j", "({r}, {c}) $ {s} * i. {r} * {c}")
    run = lambda k, *a: k.run(list(a), None, False)[0]
    i = np.arange(N, dtype=np.int64)
    sign = np.where(i % 2 == 0, 1, -1)
    m = np.arange(ROWS * COLS, dtype=np.int64).reshape(ROWS, COLS)
    return {
        "float64": (run(vec, 0.5, N), sign * i * 0.5),
        "int64": (run(vec, 3, N), sign * i * 3),
        "float64 matrix": (run(mat, ROWS, COLS, 0.25), m * 0.25),
    }


def main():
    data = operands()
    print(f"  {'':26} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    cases = (
        ("+/\\", np.cumsum, ("float64", "int64")),
        ("+/\\", lambda a: np.cumsum(a, axis=0), ("float64 matrix",)),
    )
    for spelling, np_op, kinds in cases:
        kernel = ririvud.compile("j", spelling + " {y}")
        for kind in kinds:
            ours, theirs = data[kind]
            got = np.asarray(kernel.run([ours], None, False)[0].tolist())
            assert got.dtype == theirs.dtype and np.array_equal(got, np_op(theirs))
            engine, numpy = medians_ms(lambda: kernel.run([ours], None, False), lambda: np_op(theirs))
            print(f"  {kind + ' ' + spelling:26} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")


if __name__ == "__main__":
    main()
