"""Times matrix division and the prime table against NumPy in the same process, run for run in
turn: J `b %. A` for a 1000 x 1000 system against numpy.linalg.solve and numpy.linalg.lstsq, and
J `p: i. 10^6` against a NumPy sieve of Eratosthenes giving the same million primes. Prints the
medians and the ratio NumPy time / engine time (above 1: the engine is faster). On one thread,
NumPy's BLAS runs on one thread too.

    python3 bench/matdiv.py
"""
import sys
import time as clock

_HERE = sys.path.pop(0)
import subprocess  # noqa: F401,E402  imported while this folder, whose select.py shadows the standard one, is off the path

sys.path.insert(0, _HERE)
from _timing import medians_ms, one_blas_thread_with_ours, script_args  # noqa: E402

one_blas_thread_with_ours()
import numpy as np  # noqa: E402

import ririvud  # noqa: E402

RUNS = 5
N = 1000
PRIMES = 10**6


def kept(value):
    """A NumPy array handed to the engine once, so conversion stays outside the timings."""
    return ririvud.compile("j", "{y}").run([value], None, False)[0]


def row(label, engine, peer):
    print(f"  {label:44} {engine:10.2f} {peer:10.2f} {peer / engine:7.2f}")


def np_primes(count):
    bound = int(count * (np.log(count) + np.log(np.log(count)))) + 16
    flags = np.ones(bound + 1, dtype=bool)
    flags[:2] = False
    flags[4::2] = False
    for d in range(3, int(bound**0.5) + 1, 2):
        if flags[d]:
            flags[d * d :: 2 * d] = False
    return np.flatnonzero(flags)[:count]


def main():
    script_args(__file__)  # bench/all.py's label: the setting is made already
    rng = np.random.default_rng(1)
    a = rng.standard_normal((N, N))
    b = rng.standard_normal(N)
    ea, eb = kept(a), kept(b)
    divide = ririvud.compile("j", "{x} %. {y}")
    got = np.asarray(divide.run([eb, ea], None, False)[0].tolist())
    assert np.allclose(got, np.linalg.solve(a, b))
    print(f"{'':46} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    e, s, l = medians_ms(
        lambda: divide.run([eb, ea], None, False),
        lambda: np.linalg.solve(a, b),
        lambda: np.linalg.lstsq(a, b, rcond=None),
        runs=RUNS,
        settle=0.25,  # the BLAS threads of solve and lstsq spin that long after each call
    )
    row(f"b %. A, {N} x {N}, against solve", e, s)
    row(f"b %. A, {N} x {N}, against lstsq", e, l)

    primes = ririvud.compile("j", "p: i. {y}")
    start = clock.perf_counter()
    first = np.asarray(primes.run([PRIMES], None, False)[0].tolist())
    first_ms = (clock.perf_counter() - start) * 1e3
    assert np.array_equal(first, np_primes(PRIMES))
    e, p = medians_ms(lambda: primes.run([PRIMES], None, False), lambda: np_primes(PRIMES), runs=RUNS)
    row("p: i. 10^6 (table already built)", e, p)
    print(f"  first p: i. 10^6 of the process, sieve included: {first_ms:.2f} ms")


if __name__ == "__main__":
    main()
