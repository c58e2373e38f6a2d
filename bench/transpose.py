"""Times the dyadic transpose J `1 0 |: y` of a 4000 x 4000 float64 matrix against
numpy.ascontiguousarray(a.T) in the same process, run for run in turn, and prints the medians
and the ratio NumPy time / engine time (above 1: the engine is faster). A rank-3 permutation
(`2 0 1 |: y` against numpy.ascontiguousarray(a.transpose(2, 0, 1))) is timed the same way.

The pool size is read once per process, so the script runs itself twice: once with
REVERAR_ODURIZA=1 (one thread) and once with the machine's thread count.

    python bench/transpose.py
"""
import numpy as np

import ririvud
from _timing import medians_ms, on_one_thread_and_pool

N = 4000


def measure(label):
    rng = np.random.default_rng(7)
    cases = (
        ("4000x4000 1 0 |: y", "1 0 |: {y}", rng.random((N, N)), lambda a: np.ascontiguousarray(a.T)),
        ("250x250x256 2 0 1 |: y", "2 0 1 |: {y}", rng.random((250, 250, 256)),
         lambda a: np.ascontiguousarray(a.transpose(2, 0, 1))),
    )
    print(f"{label}:")
    print(f"  {'':24} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    for name, source, a, peer in cases:
        kernel = ririvud.compile("j", source)
        run = lambda: kernel.run([a], None, False)[0]
        assert np.array_equal(np.asarray(run().tolist()), peer(a))
        engine, numpy = medians_ms(run, lambda: peer(a))
        print(f"  {name:24} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")


def main():
    on_one_thread_and_pool(measure, __file__)


if __name__ == "__main__":
    main()
