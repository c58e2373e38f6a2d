"""Times J `{x} + {y}`, `{x} * {y}` and `{x} < {y}` on 10^7 float64 and int64 elements against
NumPy in the same process, run for run in turn, and prints the medians and the ratio
NumPy time / engine time (above 1: the engine is faster).

The pool size is read once per process, so the script runs itself twice: once with
REVERAR_ODURIZA=1 (one thread) and once with the machine's thread count.

    python bench/scalar_dyads.py
"""

import numpy as np

import ririvud
from _timing import medians_ms, on_one_thread_and_pool

N = 10**7


def operands():
    """The same values on both sides: the engine's made by J, NumPy's by NumPy."""
    make = ririvud.compile("j", "{s} * i. {n}")
    run = lambda s: make.run([s, N], None, False)[0]
    i = np.arange(N, dtype=np.int64)
    return {
        "float64": ((run(0.5), run(0.75)), (i * 0.5, i * 0.75)),
        "int64": ((run(3), run(5)), (i * 3, i * 5)),
    }


def measure(label):
    data = operands()
    print(f"{label}:")
    print(f"  {'':12} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    for spelling, np_op in (("+", np.add), ("*", np.multiply), ("<", np.less)):
        kernel = ririvud.compile("j", "{x} " + spelling + " {y}")
        for dtype, ((ex, ey), (nx, ny)) in data.items():
            engine, numpy = medians_ms(lambda: kernel.run([ex, ey], None, False), lambda: np_op(nx, ny))
            print(f"  {dtype + ' ' + spelling:12} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")


def main():
    on_one_thread_and_pool(measure, __file__)


if __name__ == "__main__":
    main()
