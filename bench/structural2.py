"""Times index-of of 10^6 keys in 10^6 (J `i.`) against a NumPy searchsorted lookup, and a
1000 by 1000 float matrix product (J `+/ . *`) against numpy.dot, in the same process, run for
run in turn. Prints the medians and the ratio NumPy time / engine time (above 1: the engine is
faster). On one thread, NumPy's BLAS runs on one thread too. The sorts and grades are timed
in sort.py.

    python3 bench/structural2.py
"""
from _timing import medians_ms, one_blas_thread_with_ours, script_args

one_blas_thread_with_ours()
import numpy as np  # noqa: E402

import ririvud  # noqa: E402

RUNS = 7
SETTLE = 0.25  # seconds after each product: numpy.dot's BLAS threads spin that long


def made(source, *args):
    """An array made by J and kept in the engine, so conversion stays outside the timings."""
    return ririvud.compile("j", source).run(list(args), None, False)[0]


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
    script_args(__file__)  # bench/all.py's label: the setting is made already
    print(f"  {'':28} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    m = 10**6
    j = np.arange(m, dtype=np.int64)
    hay, keys = (7919 * j) % 2000003, (104729 * j) % 2000003
    eh, ek = made("2000003 | 7919 * i. {m}", m), made("2000003 | 104729 * i. {m}", m)
    index_of = ririvud.compile("j", "{x} i. {y}")
    got = np.array(index_of.run([eh, ek], None, True)[0].tolist())
    assert np.array_equal(got, np_index_of(hay, keys)), "index-of disagrees with NumPy"
    engine, numpy = medians_ms(lambda: index_of.run([eh, ek], None, False), lambda: np_index_of(hay, keys), runs=RUNS)
    row("index-of int64 1e6 in 1e6", engine, numpy)
    efh, efk = made("0.5 * 2000003 | 7919 * i. {m}", m), made("0.5 * 2000003 | 104729 * i. {m}", m)
    fh, fk = hay * 0.5, keys * 0.5
    engine, numpy = medians_ms(lambda: index_of.run([efh, efk], None, False), lambda: np_index_of(fh, fk), runs=RUNS)
    row("index-of float64 1e6 (tol)", engine, numpy)

    ea = made("1000 1000 $ 0.001 * 1009 | 7 * i. 1000000")
    eb = made("1000 1000 $ 0.001 * 1013 | 11 * i. 1000000")
    k = np.arange(10**6, dtype=np.int64)
    a = (((7 * k) % 1009) * 0.001).reshape(1000, 1000)
    b = (((11 * k) % 1013) * 0.001).reshape(1000, 1000)
    product = ririvud.compile("j", "{x} +/ . * {y}")
    engine, numpy = medians_ms(lambda: product.run([ea, eb], None, False), lambda: np.dot(a, b), runs=RUNS, settle=SETTLE)
    row("float matmul 1000x1000", engine, numpy)


if __name__ == "__main__":
    main()
