"""Times J `+/` and `>./` over 10^7 float64 and int64 elements, `+/` over 10^8 of each, and `+/`
down the columns of a 10^4 x 10^3 matrix, against numpy.sum / numpy.max in the same process, run for run in turn,
and prints the medians and the ratio NumPy time / engine time (above 1: the engine is faster).

The pool size is read once per process, so the script runs itself twice: once with
REVERAR_ODURIZA=1 (one thread) and once with the machine's thread count.

    python bench/reduce.py
"""

import numpy as np

import ririvud
from _operands import operands
from _timing import medians_ms, on_one_thread_and_pool

def measure(label):
    data = operands()
    print(f"{label}:")
    print(f"  {'':22} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    cases = (
        ("+/", np.sum, ("float64", "int64")),
        (">./", np.max, ("float64", "int64")),
        ("+/", lambda a: np.sum(a, axis=0), ("float64 matrix", "int64 matrix")),
    )
    for spelling, np_op, kinds in cases:
        kernel = ririvud.compile("j", spelling + " {y}")
        for kind in kinds:
            ours, theirs = data[kind]
            assert np.allclose(np.asarray(kernel.run([ours], None, False)[0].tolist() if "matrix" in kind
                                          else kernel.run([ours], None, False)[0]), np_op(theirs))
            engine, numpy = medians_ms(lambda: kernel.run([ours], None, False), lambda: np_op(theirs))
            print(f"  {kind + ' ' + spelling:22} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")
    del data
    kernel = ririvud.compile("j", "+/ {y}")
    for kind, ours, theirs in large():
        assert kernel.run([ours], None, False)[0] == np.sum(theirs)
        engine, numpy = medians_ms(lambda: kernel.run([ours], None, False), lambda: np.sum(theirs), runs=7)
        print(f"  {kind + ' +/ 1e8':22} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")


def large():
    """The alternating-sign vectors of the operands at 10^8 elements, one kind at a time."""
    n = 10**8
    vec = ririvud.compile("j", "{s} * (1 - 2 * 2 | i. {n}) * i. {n}")
    i = np.arange(n, dtype=np.int64)
    sign = np.where(i % 2 == 0, 1, -1)
    for kind, s in (("float64", 0.5), ("int64", 3)):
        yield kind, vec.run([s, n], None, False)[0], sign * i * s


def main():
    on_one_thread_and_pool(measure, __file__)


if __name__ == "__main__":
    main()
