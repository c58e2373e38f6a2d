"""Times the cost of a call: small kernels run on NumPy arrays against the same NumPy expression
in the same process, run for run in turn, once on one thread and once on the pool. Each figure is
the time of 1000 calls in milliseconds (so microseconds per call); the ratio is NumPy time /
engine time (above 1: the engine is faster).

    python3 bench/calls.py
"""
import numpy as np

import ririvud
from _timing import medians_ms, on_one_thread_and_pool

CALLS = 1000


def thousand(f):
    def run():
        for _ in range(CALLS):
            f()

    return run


def measure(label):
    print(f"{label}:")
    print(f"  {'':34} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    four = np.arange(4, dtype=np.int64)
    rng = np.random.default_rng(1)
    x, y = rng.random(10**3), rng.random(10**3)
    plus_one = ririvud.compile("j", "{x} + 1")
    plus = ririvud.compile("j", "{x} + {y}")
    # Each call written as a user writes it: the values in a list made in the call.
    cases = (
        ("{x} + 1, 4 int64 x1000", lambda: plus_one.run([four], None, False), lambda: four + 1),
        ("{x} + {y}, 1e3 float64 x1000", lambda: plus.run([x, y], None, False), lambda: x + y),
    )
    for name, ours, peer in cases:
        assert np.array_equal(np.asarray(ours()[0].tolist()), peer())
        engine, numpy = medians_ms(thousand(ours), thousand(peer), runs=25)
        print(f"  {name:34} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")


def main():
    on_one_thread_and_pool(measure, __file__)


if __name__ == "__main__":
    main()
