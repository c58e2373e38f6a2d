"""Times key counts over 10^7 integers, and over 10^6 floats drawn from 10^4 values (tolerant
keys): J `#/.~ y` and APL `{≢⍵}⌸ y` against
numpy.unique(y, return_counts=True) in the same process, run for run in turn, and prints the
medians and the ratio NumPy time / engine time (above 1: the engine is faster).

The engine answers the counts in order of first occurrence, NumPy in sorted order, so the
check compares them as key-count pairs. Three spreads of keys: few distinct keys, many keys
over a narrow range, and keys spread over the whole 64-bit range (hashed).

    python bench/key.py
"""

import numpy as np

import ririvud
from _timing import medians_ms, on_one_thread_and_pool

N = 10**7


def first_occurrence_counts(a):
    keys, first, counts = np.unique(a, return_index=True, return_counts=True)
    order = np.argsort(first)
    return keys[order], counts[order]


def measure(label):
    rng = np.random.default_rng(1)
    data = {
        "1000 distinct": rng.integers(0, 1000, N, dtype=np.int64),
        "10^6 distinct": rng.integers(-(10**6) // 2, 10**6 // 2, N, dtype=np.int64),
        "wide (hashed)": rng.integers(-(2**62), 2**62, N, dtype=np.int64) // 1000 * 1000 % (10**15),
        "floats 1e6, 1e4 values": (rng.random(10**4) * 2000 - 1000)[rng.integers(0, 10**4, 10**6)],
    }
    kernels = {
        "J #/.~": ririvud.compile("j", "#/.~ {y}"),
        "APL {≢⍵}⌸": ririvud.compile("apl", "{≢⍵}⌸ {y}"),
    }
    print(f"{label}:")
    print(f"  {'':30} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    for kind, a in data.items():
        keys, want = first_occurrence_counts(a)
        for name, kernel in kernels.items():
            if name.startswith("APL") and len(keys) > 10**5:
                continue  # one call of the function per group
            run = lambda: kernel.run([a], None, False)[0]
            got = np.asarray(run().tolist())
            assert np.array_equal(got, want), (name, kind)
            engine, peer = medians_ms(run, lambda: np.unique(a, return_counts=True), runs=5)
            print(f"  {name + ' ' + kind:30} {engine:10.2f} {peer:10.2f} {peer / engine:7.2f}")


if __name__ == "__main__":
    on_one_thread_and_pool(measure, __file__)
