"""Times function tables (every item of x against every item of y): APL's outer product and J's
table, against NumPy's outer ufuncs in the same process, run for run in turn, once on one thread
and once on the pool. Prints the medians in milliseconds and the ratio NumPy time / engine time
(above 1: the engine is faster).

    python3 bench/tables.py
"""
from _timing import medians_ms, on_one_thread_and_pool, one_blas_thread_with_ours

one_blas_thread_with_ours()

import numpy as np  # noqa: E402

import ririvud  # noqa: E402

N = 1000
WIDE = 20000


def measure(label):
    print(f"{label}:")
    y = np.arange(N, dtype=np.int64)
    rng = np.random.default_rng(1)
    xi = rng.integers(0, 100, WIDE, dtype=np.int64)
    yf = rng.integers(0, 100, WIDE).astype(np.float64)
    yf[::7] += 0.5
    cases = (
        ("APL y∘.×y, 1000x1000", "apl", "{x}∘.×{y}", [y, y], lambda: np.multiply.outer(y, y), 15),
        ("APL y∘.+y, 1000x1000", "apl", "{x}∘.+{y}", [y, y], lambda: np.add.outer(y, y), 15),
        ("J y */ y, 1000x1000", "j", "{x} */ {y}", [y, y], lambda: np.multiply.outer(y, y), 15),
        ("J x =/ y int-float, 20000x20000", "j", "{x} =/ {y}", [xi, yf], lambda: np.equal.outer(xi, yf), 5),
    )
    print(f"  {'':34} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    for name, lang, source, args, peer, runs in cases:
        kernel = ririvud.compile(lang, source)
        run = lambda: kernel.run(args, None, False)[0]
        few = [a[:300] for a in args]  # checked on a corner: a list of every answer takes minutes
        want = np.asarray(peer())[:300, :300]
        assert np.array_equal(np.asarray(kernel.run(few, None, False)[0].tolist()), want), name
        engine, numpy = medians_ms(run, peer, runs=runs)
        print(f"  {name:34} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")


def main():
    on_one_thread_and_pool(measure, __file__)


if __name__ == "__main__":
    main()
