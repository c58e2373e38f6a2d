"""Times J `k +/\\ y` over 10^7 float64 and int64 elements against NumPy in the same process,
run for run in turn, and prints the medians and the ratio NumPy time / engine time (above 1:
the engine is faster). NumPy's windowed sums are cumulative-sum differences, and for small k
also numpy.lib.stride_tricks.sliding_window_view(...).sum(axis=1).

The pool size is read once per process, so the script runs itself twice: once with
REVERAR_ODURIZA=1 (one thread) and once with the machine's thread count.

    python bench/windows.py
"""

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view

import ririvud
from _timing import medians_ms, on_one_thread_and_pool

N = 10**7
SIZES = (3, 100, 10000)
SMALL = 100  # sliding_window_view sums only up to this window


def cumsum_windows(a, k):
    c = np.cumsum(a)
    out = np.empty(len(a) - k + 1, dtype=c.dtype)
    out[0] = c[k - 1]
    np.subtract(c[k:], c[:-k], out=out[1:])
    return out


def view_windows(a, k):
    return sliding_window_view(a, k).sum(axis=1)


def measure(label):
    rng = np.random.default_rng(1)
    data = {
        "float64": rng.uniform(-1000, 1000, N),
        "int64": rng.integers(-(10**9), 10**9, N, dtype=np.int64),
    }
    print(f"{label}:")
    print(f"  {'':22} {'engine ms':>10} {'cumsum ms':>10} {'ratio':>7} {'view ms':>10} {'ratio':>7}")
    for k in SIZES:
        kernel = ririvud.compile("j", f"{k} +/\\ {{y}}")
        run = lambda a: kernel.run([a], None, False)[0]
        for kind, a in data.items():
            got = np.asarray(run(a).tolist())
            want = cumsum_windows(a, k)
            if kind == "int64":
                assert np.array_equal(got, want)
            else:
                assert np.allclose(got, want, rtol=1e-9, atol=1e-6)
            fs = [lambda: run(a), lambda: cumsum_windows(a, k)]
            if k <= SMALL:
                fs.append(lambda: view_windows(a, k))
            times = medians_ms(*fs, runs=9)
            engine, cum = times[0], times[1]
            label = kind + " " + str(k) + " +/\\"
            line = f"  {label:22} {engine:10.2f} {cum:10.2f} {cum / engine:7.2f}"
            if len(times) > 2:
                line += f" {times[2]:10.2f} {times[2] / engine:7.2f}"
            print(line)


def main():
    on_one_thread_and_pool(measure, __file__)


if __name__ == "__main__":
    main()
