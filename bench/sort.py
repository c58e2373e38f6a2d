"""Times the J sorts and grades of 10^7 values against NumPy in the same process, run for run in
turn, once on one thread and once on the pool: `/:~` and `\\:~` against numpy.sort (its default
kind), `/:` against numpy.argsort (default and stable). The values are pseudo-random float64,
int64 over a wide range, and int64 in 0..999, from one multiplicative sequence; `/:~` alone also
runs on float64 and int64 from NumPy's generator, whose order within a bucket is less regular.
Prints the medians and the ratio NumPy time / engine time (above 1: the engine is faster).

    python3 bench/sort.py
"""
import numpy as np
import pyarrow as pa

import ririvud
from _timing import medians_ms, on_one_thread_and_pool

RUNS = 7
N = 10**7


def made(source, *args):
    """An array made by J and kept in the engine, so conversion stays outside the timings."""
    return ririvud.compile("j", source).run(list(args), None, False)[0]


def row(label, engine, numpy):
    print(f"  {label:36} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")


def measure(label):
    i = np.arange(N, dtype=np.int64)
    wide = (982451653 * i) % 1000000007
    data = {
        "float64": (made("0.001 * _500000000 + 1000000007 | 982451653 * i. {n}", N), (wide - 500000000) * 0.001),
        "int64": (made("_500000000 + 1000000007 | 982451653 * i. {n}", N), wide - 500000000),
        "int64 0..999": (made("1000 | 982451653 * i. {n}", N), (982451653 * i) % 1000),
    }
    rng = np.random.default_rng(1)
    shuffled = {
        "float64 generator": rng.random(N) * 1e6 - 5e5,
        "int64 generator": rng.integers(-500000000, 500000000, N),
    }
    kernels = {s: ririvud.compile("j", s + " {y}") for s in ("/:~", "\\:~", "/:")}
    print(f"on {label}:")
    print(f"  {'':36} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    for kind, (e, a) in data.items():
        for spelling, peer, what in (
            ("/:~", lambda: np.sort(a), "sort"),
            ("\\:~", lambda: np.sort(a)[::-1].copy(), "sort down"),
            ("/:", lambda: np.argsort(a), "grade"),
            ("/:", lambda: np.argsort(a, kind="stable"), "grade vs stable"),
        ):
            k = kernels[spelling]
            got = np.asarray(pa.array(k.run([e], None, False)[0]))
            want = np.argsort(a, kind="stable") if spelling == "/:" else peer()
            assert np.array_equal(got, want), f"{spelling} {kind} disagrees with NumPy"
            row(f"{what} {kind} 1e7", *medians_ms(lambda: k.run([e], None, False), peer, runs=RUNS))
    k = kernels["/:~"]
    for kind, a in shuffled.items():
        e = made("{y}", a)
        assert np.array_equal(np.asarray(pa.array(k.run([e], None, False)[0])), np.sort(a)), f"/:~ {kind}"
        row(f"sort {kind} 1e7", *medians_ms(lambda: k.run([e], None, False), lambda: np.sort(a), runs=RUNS))


if __name__ == "__main__":
    on_one_thread_and_pool(measure, __file__)
