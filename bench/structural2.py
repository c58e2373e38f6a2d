"""Times J sort and grade of 10^7 float64 and int64 values against numpy.sort and
numpy.argsort (stable), index-of of 10^6 keys in 10^6 (J `i.`) against a NumPy
searchsorted lookup, and a 1000 by 1000 float matrix product (J `+/ . *`) against
numpy.dot, in the same process, run for run in turn. Prints the medians and the ratio
NumPy time / engine time (above 1: the engine is faster).

    python3 bench/structural2.py
"""
import statistics
import time

import numpy as np

import ririvud

RUNS = 7


def medians_ms(*fs):
    """The median time of each function, the runs taken in turn so both see the same machine."""
    times = [[] for _ in fs]
    for _ in range(RUNS):
        for f, t in zip(fs, times):
            start = time.perf_counter()
            f()
            t.append(time.perf_counter() - start)
    return [statistics.median(t) * 1e3 for t in times]


def engine_value(a):
    """The array held by the engine, so conversion stays outside the timings."""
    return ririvud.compile("j", "{y}").run([a], None, False)[0]


def np_index_of(hay, keys):
    """First position of each key in hay, len(hay) when absent: NumPy's usual way."""
    order = np.argsort(hay, kind="stable")
    s = hay[order]
    pos = np.searchsorted(s, keys)
    pos = np.minimum(pos, len(s) - 1)
    return np.where(s[pos] == keys, order[pos], len(hay))


def row(label, engine, numpy):
    print(f"  {label:28} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")


def main():
    rng = np.random.default_rng(7)
    n = 10**7
    data = {
        "float64": rng.standard_normal(n),
        "int64": rng.integers(-(10**12), 10**12, n, dtype=np.int64),
    }
    print(f"  {'':28} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    sort = ririvud.compile("j", "/:~ {y}")
    grade = ririvud.compile("j", "/: {y}")
    for dtype, a in data.items():
        e = engine_value(a)
        engine, numpy = medians_ms(lambda: sort.run([e], None, False), lambda: np.sort(a, kind="stable"))
        row(f"sort {dtype} 1e7", engine, numpy)
        engine, numpy = medians_ms(lambda: grade.run([e], None, False), lambda: np.argsort(a, kind="stable"))
        row(f"grade {dtype} 1e7", engine, numpy)

    m = 10**6
    hay = rng.integers(0, 2 * m, m, dtype=np.int64)
    keys = rng.integers(0, 2 * m, m, dtype=np.int64)
    eh, ek = engine_value(hay), engine_value(keys)
    index_of = ririvud.compile("j", "{x} i. {y}")
    got = np.array(index_of.run([hay, keys], None, True)[0].tolist())
    assert np.array_equal(got, np_index_of(hay, keys)), "index-of disagrees with NumPy"
    engine, numpy = medians_ms(lambda: index_of.run([eh, ek], None, False), lambda: np_index_of(hay, keys))
    row("index-of int64 1e6 in 1e6", engine, numpy)
    fh, fk = hay * 0.5, keys * 0.5
    efh, efk = engine_value(fh), engine_value(fk)
    engine, numpy = medians_ms(lambda: index_of.run([efh, efk], None, False), lambda: np_index_of(fh, fk))
    row("index-of float64 1e6 (tol)", engine, numpy)

    a = rng.standard_normal((1000, 1000))
    b = rng.standard_normal((1000, 1000))
    ea, eb = engine_value(a), engine_value(b)
    product = ririvud.compile("j", "{x} +/ . * {y}")
    engine, numpy = medians_ms(lambda: product.run([ea, eb], None, False), lambda: np.dot(a, b))
    row("float matmul 1000x1000", engine, numpy)


if __name__ == "__main__":
    main()
