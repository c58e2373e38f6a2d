"""Scans and folds that must stay linear: each case at n and 4n on one engine thread,
printing the growth factor beside the expected one (4 for linear), and the ratio of the
peer's time to the engine's at 4n (above 1: the engine is faster). The peer is the NumPy
call a user would write, or for the boolean folds and key the engine's own `+/` and `#/.`
on the same data (the issue's yardstick: within 5x).

    python bench/scan_scaling.py
"""
import os

os.environ.setdefault("REVERAR_ODURIZA", "1")  # one engine thread, as the figures were taken

import numpy as np

import ririvud
from _timing import medians_ms


def j(src):
    k = ririvud.compile("j", src)
    return lambda *args: k.run(list(args), None, False)[0]


def floats_with_nan(n):
    a = np.random.default_rng(1).random(n)
    a[n // 2] = np.nan
    return a


def bools(n, seed=2):
    return np.random.default_rng(seed).random(n) < 0.5


def alternating(a):
    s = np.ones(len(a), dtype=a.dtype)
    s[1::2] = -1
    return np.cumsum(a * s)


def cases():
    rng = np.random.default_rng(3)
    zeros = lambda n: np.zeros(n, dtype=bool)
    ones = lambda n: np.ones(n, dtype=bool)
    small = lambda n: rng.integers(1, 7, n, dtype=np.int64)
    keys = lambda n: (np.random.default_rng(4).integers(0, n // 10, n, dtype=np.int64))
    vals = lambda n: np.random.default_rng(5).random(n)
    inf_zero = lambda n: np.concatenate([[1e308, 10, 0], np.full(n, 1.5)])
    # (item, label, engine verb, make data, n, peer label, peer maker(data) -> callable)
    return [
        ("39.8", "+/\\ floats, one NaN", j("+/\\ {y}"), floats_with_nan, 10**5, "np.cumsum",
         lambda d: (lambda: np.cumsum(d[0]))),
        ("39.8", "*/\\ 1e308 10 0 , n$1.5", j("*/\\ {y}"), inf_zero, 10**5, "np.cumprod",
         lambda d: (lambda: np.cumprod(d[0]))),
        ("39.8", "*/\\ n ?. n (ints)", j("*/\\ {y}"), lambda n: np.random.default_rng(6).integers(0, n, n), 10**5,
         "np.cumprod float", lambda d: (lambda: np.cumprod(d[0].astype(float)))),
        ("39.8", "+/ floats, one NaN", j("+/ {y}"), floats_with_nan, 10**6, "np.sum",
         lambda d: (lambda: np.sum(d[0]))),
        ("43.1", "+./\\ booleans", j("+./\\ {y}"), bools, 10**5, "np.logical_or.accumulate",
         lambda d: (lambda: np.logical_or.accumulate(d[0]))),
        ("43.1", "*./\\ booleans", j("*./\\ {y}"), bools, 10**5, "np.logical_and.accumulate",
         lambda d: (lambda: np.logical_and.accumulate(d[0]))),
        ("43.1", "~:/\\ booleans", j("~:/\\ {y}"), bools, 10**5, "np.logical_xor.accumulate",
         lambda d: (lambda: np.logical_xor.accumulate(d[0]))),
        ("43.1", "=/\\ booleans", j("=/\\ {y}"), bools, 10**5, "np.equal.accumulate",
         lambda d: (lambda: np.equal.accumulate(d[0]))),
        ("43.1", "</\\ booleans", j("</\\ {y}"), bools, 10**5, "first-1 mask (numpy)",
         lambda d: (lambda: d[0] & (np.cumsum(d[0]) == 1))),
        ("43.1", "-/\\ integers", j("-/\\ {y}"), small, 10**5, "alternating cumsum",
         lambda d: (lambda: alternating(d[0]))),
        ("43.1", "-/\\ floats", j("-/\\ {y}"), vals, 10**5, "alternating cumsum",
         lambda d: (lambda: alternating(d[0]))),
        ("43.1", "+./\\ integers (gcd)", j("+./\\ {y}"), small, 10**5, "np.gcd.accumulate",
         lambda d: (lambda: np.gcd.accumulate(d[0]))),
        ("43.1", "*./\\ integers (lcm)", j("*./\\ {y}"), small, 10**5, "np.lcm.accumulate",
         lambda d: (lambda: np.lcm.accumulate(d[0] % 2 + 1))),
        ("43.1", "APL ∨\\ booleans", (lambda k: lambda y: k.run([y], None, False)[0])(
            ririvud.compile("apl", "∨\\ {y}")), bools, 10**5, "np.logical_or.accumulate",
         lambda d: (lambda: np.logical_or.accumulate(d[0]))),
        ("43.8", "+./ booleans (all 0)", j("+./ {y}"), zeros, 10**6, "engine +/", lambda d: j_plus(d)),
        ("43.8", "*./ booleans (all 1)", j("*./ {y}"), ones, 10**6, "engine +/", lambda d: j_plus(d)),
        ("43.8", "~:/ booleans", j("~:/ {y}"), bools, 10**6, "engine +/", lambda d: j_plus(d)),
        ("43.8", "=/ booleans", j("=/ {y}"), bools, 10**6, "engine +/", lambda d: j_plus(d)),
        ("43.8", "~:/ booleans vs numpy", j("~:/ {y}"), bools, 10**6, "np.bitwise_xor.reduce",
         lambda d: (lambda: np.bitwise_xor.reduce(d[0]))),
        ("43.10", "x +//. y floats, n/10 keys", j("{x} +//. {y}"), lambda n: (keys(n), vals(n)), 10**5,
         "engine #/.", lambda d: j_tally(d)),
        ("43.10", "x +//. y ints, n/10 keys", j("{x} +//. {y}"), lambda n: (keys(n), keys(n)), 10**5,
         "engine #/.", lambda d: j_tally(d)),
        ("43.10", "x >.//. y floats", j("{x} >.//. {y}"), lambda n: (keys(n), vals(n)), 10**5,
         "engine #/.", lambda d: j_tally(d)),
    ]


_PLUS = ririvud.compile("j", "+/ {y}")
_TALLY = ririvud.compile("j", "{x} #/. {y}")


def j_plus(d):
    return lambda: _PLUS.run([d[0]], None, False)


def j_tally(d):
    return lambda: _TALLY.run(list(d), None, False)


def main():
    np.seterr(all="ignore")  # the peers overflow and meet NaN on purpose
    print(f"{'item':6} {'case':30} {'n':>8} {'ms n':>9} {'ms 4n':>9} {'growth':>7} {'want':>5}  "
          f"{'peer at 4n':28} {'peer ms':>9} {'peer/eng':>8}")
    for item, label, run, make, n, peer_label, peer in cases():
        times = []
        for size in (n, 4 * n):
            d = make(size)
            d = d if isinstance(d, tuple) else (d,)
            (t,) = medians_ms(lambda: run(*d), runs=7)
            times.append(t)
        (p,) = medians_ms(peer(d), runs=7)
        print(f"{item:6} {label:30} {n:8d} {times[0]:9.3f} {times[1]:9.3f} {times[1] / times[0]:7.2f} {4:5d}  "
              f"{peer_label:28} {p:9.3f} {p / times[1]:8.2f}")


if __name__ == "__main__":
    main()
