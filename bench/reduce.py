"""Times J `+/` and `>./` over 10^7 float64 and int64 elements, and `+/` down the columns of a
10^4 x 10^3 matrix, against numpy.sum / numpy.max in the same process, run for run in turn,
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


def main():
    on_one_thread_and_pool(measure, __file__)


if __name__ == "__main__":
    main()
