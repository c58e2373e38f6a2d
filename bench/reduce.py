"""Times J `+/` and `>./` over 10^7 float64 and int64 elements, `+/` over 10^8 of each, and `+/`
down the columns of a 10^4 x 10^3 matrix, against numpy.sum / numpy.max in the same process, run for run in turn,
and prints the medians and the ratio NumPy time / engine time (above 1: the engine is faster).
The flat 10^7 rows are timed again at the AVX2 level (v3, forced with ROZUZAZ_EDU_VUZEZ).

The pool size and the level are read once per process, so the script runs itself once per
thread setting (REVERAR_ODURIZA=1 for one thread, then the machine's thread count) and level.

    python bench/reduce.py
"""

import os

import numpy as np

import ririvud
from _operands import operands
from _timing import medians_ms, on_threads_and_levels


def measure(label):
    level = os.environ.get("ROZUZAZ_EDU_VUZEZ")
    data = operands()
    print(f"{label}, level {level or 'default'}:")
    print(f"  {'':22} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    cases = (
        ("+/", np.sum, ("float64", "int64")),
        (">./", np.max, ("float64", "int64")),
        ("+/", lambda a: np.sum(a, axis=0), ("float64 matrix", "int64 matrix")),
    )
    suffix = f" {level}" if level else ""
    for spelling, np_op, kinds in cases:
        kernel = ririvud.compile("j", spelling + " {y}")
        for kind in kinds:
            if level and "matrix" in kind:
                continue
            ours, theirs = data[kind]
            assert np.allclose(np.asarray(kernel.run([ours], None, False)[0].tolist() if "matrix" in kind
                                          else kernel.run([ours], None, False)[0]), np_op(theirs))
            engine, numpy = medians_ms(lambda: kernel.run([ours], None, False), lambda: np_op(theirs))
            print(f"  {kind + ' ' + spelling + suffix:22} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")
    del data
    if level:
        return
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


if __name__ == "__main__":
    on_threads_and_levels(measure, __file__)
