"""Times the searches against NumPy in the same process, run for run in turn, once on one thread
and once on the pool: the nub sieve (J `~:`) against numpy.unique(return_index=True), without
(J `-.`) against numpy.isin and numpy.setdiff1d, membership and index-of (J `e.`, `i.`) of values
in a short range against numpy.isin, interval index (J `I.`) against
numpy.searchsorted, and find (J `E.`) over a text of 10^8 bytes against NumPy's shifted
comparisons, and the nub (J `~.`) of random floats against numpy.unique. Prints the medians and the ratio NumPy time / engine time (above 1: the engine is
faster).

    python3 bench/search.py
"""
import sys

_HERE = sys.path.pop(0)
import subprocess  # noqa: F401,E402  imported while this folder, whose select.py shadows the standard one, is off the path

sys.path.insert(0, _HERE)
import numpy as np  # noqa: E402

import ririvud  # noqa: E402
from _timing import medians_ms, on_one_thread_and_pool  # noqa: E402

RUNS = 5


def made(source, *args):
    """An array made by J and kept in the engine, so conversion stays outside the timings."""
    return ririvud.compile("j", source).run(list(args), None, False)[0]


def row(label, engine, numpy):
    print(f"  {label:40} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")


def time(kernel, args, peer):
    return medians_ms(lambda: kernel.run(args, None, False), peer, runs=RUNS)


def np_sieve(a):
    _, first = np.unique(a, return_index=True)
    mask = np.zeros(len(a), dtype=bool)
    mask[first] = True
    return mask


def measure(label):
    print(f"on {label}:")
    print(f"  {'':40} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    sieve = ririvud.compile("j", "~: {y}")
    for n, m, what in ((10**7, 1000003, "1e7 int64, 1e6 distinct"), (10**6, 1000000007, "1e6 int64, all distinct")):
        i = np.arange(n, dtype=np.int64)
        a = (982451653 * i) % m
        e = made("{m} | 982451653 * i. {n}", m, n)
        row(f"~: {what}", *time(sieve, [e], lambda: np_sieve(a)))
    n = 10**6
    i = np.arange(n, dtype=np.int64)
    f = ((982451653 * i) % 1000000007) * 0.001
    ef = made("0.001 * 1000000007 | 982451653 * i. {n}", n)
    row("~: 1e6 float64 (tolerant), all distinct", *time(sieve, [ef], lambda: np_sieve(f)))
    nub = ririvud.compile("j", "~. {y}")
    r = np.random.default_rng(9).random(n)
    er = made("{r} + 0", r)
    row("~. 1e6 random float64 (tolerant) vs unique", *time(nub, [er], lambda: np.unique(r)))
    # The same floats looked up in a shuffled order: NumPy's exact lookup through a sorted copy.
    g = f[np.random.default_rng(4).permutation(n)]
    eg = made("{g} + 0", g)

    def np_index_of():
        order = np.argsort(f, kind="stable")
        at = np.minimum(np.searchsorted(f, g, sorter=order), n - 1)
        return np.where(f[order[at]] == g, order[at], n)

    row("i. 1e6 float64 (tolerant) in 1e6", *time(ririvud.compile("j", "{x} i. {y}"), [ef, eg], np_index_of))

    less = ririvud.compile("j", "{x} -. {y}")
    n = 10**7
    i = np.arange(n, dtype=np.int64)
    x = (7919 * i) % 20000003
    y = (104729 * i[: n // 2]) % 20000003
    ex, ey = made("20000003 | 7919 * i. {n}", n), made("20000003 | 104729 * i. {n}", n // 2)
    engine, isin = time(less, [ex, ey], lambda: x[~np.isin(x, y)])
    row("-. 1e7 from 5e6 int64 vs isin", engine, isin)
    _, setdiff = time(less, [ex, ey], lambda: np.setdiff1d(x, y))
    row("-. 1e7 from 5e6 int64 vs setdiff1d", engine, setdiff)

    # Values below 2e6: a short range, where a table indexed by value answers.
    n = 10**6
    i = np.arange(n, dtype=np.int64)
    hay, probes = (7919 * i) % 2000003, (104729 * i) % 2000003
    eh, ep = made("2000003 | 7919 * i. {n}", n), made("2000003 | 104729 * i. {n}", n)
    row("e. 1e6 int64 in 1e6 (< 2e6) vs isin", *time(ririvud.compile("j", "{p} e. {h}"), [ep, eh],
                                                    lambda: np.isin(probes, hay)))
    row("i. 1e6 int64 in 1e6 (< 2e6) vs isin", *time(ririvud.compile("j", "{h} i. {p}"), [eh, ep],
                                                    lambda: np.isin(probes, hay)))

    interval = ririvud.compile("j", "{x} I. {y}")
    n, m = 10**6, 10**7
    bounds = np.sort((7919 * np.arange(n, dtype=np.int64)) % 1000000007)
    values = (104729 * np.arange(m, dtype=np.int64)) % 1000000007
    eb, ev = made("/:~ 1000000007 | 7919 * i. {n}", n), made("1000000007 | 104729 * i. {m}", m)
    row("I. 1e7 int64 in 1e6 bounds", *time(interval, [eb, ev], lambda: np.searchsorted(bounds, values)))
    fb, fv = bounds * 0.5, values * 0.5
    efb, efv = made("0.5 * {b}", eb), made("0.5 * {v}", ev)
    row("I. 1e7 float64 in 1e6 bounds", *time(interval, [efb, efv], lambda: np.searchsorted(fb, fv)))
    del eb, ev, efb, efv

    # The text stays in the engine as a one-row table, so no run converts it from a Python string.
    find = ririvud.compile("j", "{p} E. , {t}")
    n = 10**8
    letters = np.frombuffer(b"abcdefghijklmnopqrstuvwxyz", dtype=np.uint8)
    text = letters[(982451653 * np.arange(n, dtype=np.int64)) % 1000003 % 26]
    et = made("(1, {n}) $ {t}", n, text.tobytes().decode())
    for pattern in ("an", "the"):
        codes = np.frombuffer(pattern.encode(), dtype=np.uint8)

        def peer():
            hit = np.zeros(n, dtype=bool)
            k = len(codes)
            run = text[: n - k + 1] == codes[0]
            for j in range(1, k):
                run &= text[j : n - k + 1 + j] == codes[j]
            hit[: n - k + 1] = run
            return hit

        row(f"E. '{pattern}' in 1e8 characters", *time(find, [pattern, et], peer))


if __name__ == "__main__":
    on_one_thread_and_pool(measure, __file__)
