"""Times J selection and amendment against NumPy in the same process, run for run in turn, and
prints the medians and the ratio NumPy time / engine time (above 1: the engine is faster):
x { y against numpy.take, and x m} y against NumPy fancy assignment, on 10^7 float64 elements
and 10^6 indices, once on one thread and once on the pool. x m} y on an argument the caller
holds builds a new array; name =. x m} name on an array only the name holds writes in place,
as a[i] = v does: that case makes its own array (y * 1) and amends it ten times, on both sides.

    python bench/selection.py
"""
import numpy as np

import ririvud
from _timing import medians_ms, on_one_thread_and_pool

N, M = 10**7, 10**6


def measure(label):
    rng = np.random.default_rng(3)
    y = rng.standard_normal(N)
    idx = rng.integers(0, N, M, dtype=np.int64)
    vals = rng.standard_normal(M)
    run = lambda k, *a: k.run(list(a), None, False)[0]
    # the engine's operands are made once and passed back, as a program would hold them
    keep = ririvud.compile("j", "{y}")
    ey, eidx, evals = run(keep, y), run(keep, idx), run(keep, vals)
    take = ririvud.compile("j", "{x} { {y}")
    amend = ririvud.compile("j", "{v} ({x}) } {y}")
    assert np.array_equal(np.asarray(run(take, eidx, ey).tolist()), np.take(y, idx))
    want = y.copy()
    want[idx] = vals
    assert np.array_equal(np.asarray(run(amend, evals, eidx, ey).tolist()), want)

    target = y.copy()
    AMENDS = 10
    own = ririvud.compile("j", "a =. 1 * {y}\n" + "a =. {v} ({x}) } a\n" * AMENDS + "0")
    check = ririvud.compile("j", "a =. 1 * {y}\n" + "a =. {v} ({x}) } a\n" * AMENDS + "a")
    assert np.array_equal(np.asarray(run(check, ey, evals, eidx).tolist()), want)

    def own_assign():
        t = y * 1.0
        for _ in range(AMENDS):
            t[idx] = vals

    def assign():
        target[idx] = vals

    def copy_assign():
        t = y.copy()
        t[idx] = vals

    cases = (
        ("x { y          vs numpy.take", lambda: run(take, eidx, ey), lambda: np.take(y, idx)),
        ("x m} y         vs a[i] = v", lambda: run(amend, evals, eidx, ey), assign),
        ("x m} y         vs copy, a[i] = v", lambda: run(amend, evals, eidx, ey), copy_assign),
        ("a =. x m} a x10 vs a[i] = v x10", lambda: run(own, ey, evals, eidx), own_assign),
    )
    print(f"{label}:")
    print(f"  {'':34} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    for name, ours, peer in cases:
        e, p = medians_ms(ours, peer, runs=11)
        print(f"  {name:34} {e:10.2f} {p:10.2f} {p / e:7.2f}")


if __name__ == "__main__":
    on_one_thread_and_pool(measure, __file__)
