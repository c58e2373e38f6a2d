"""Times J `c p. y` (one polynomial at 10^7 float64 or int64 points) against numpy.polyval in
the same process, run for run in turn, and prints the medians and the ratio NumPy time / engine
time (above 1: the engine is faster). J lists the constant term first, numpy.polyval the
highest power first.

The pool size is read once per process, so the script runs itself twice: once with
REVERAR_ODURIZA=1 (one thread) and once with the machine's thread count.

    python bench/poly.py
"""

import numpy as np

import ririvud
from _timing import medians_ms, on_one_thread_and_pool

N = 10**7
COEFFS = {"degree 3": [1.5, -2.0, 0.25, 3.0], "degree 8": [0.5, -1, 2, 0.125, -3, 1, 0.75, -0.5, 2]}


def measure(label):
    rng = np.random.default_rng(1)
    data = {"float64": rng.uniform(-2, 2, N), "int64": rng.integers(-50, 50, N, dtype=np.int64)}
    print(f"{label}:")
    print(f"  {'':26} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    for name, c in COEFFS.items():
        spelled = " ".join(str(v).replace("-", "_") for v in c)
        kernel = ririvud.compile("j", f"{spelled} p. {{y}}")
        for kind, a in data.items():
            ours = kernel.run([a], None, False)[0]
            want = np.polyval(c[::-1], a)
            assert np.allclose(np.asarray(ours.tolist()), want, rtol=1e-12)
            engine, numpy = medians_ms(lambda: kernel.run([a], None, False), lambda: np.polyval(c[::-1], a), runs=7)
            print(f"  {kind + ' ' + name:26} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")


if __name__ == "__main__":
    on_one_thread_and_pool(measure, __file__)
