"""Times APL reshapes of a scalar over 10^8 elements against numpy.full in the same process, run
for run in turn, and prints the medians and the ratio NumPy time / engine time (above 1: the
engine is faster). An APL integer literal is a 64-bit integer, so `1e8⍴0` writes 800 MB; a
boolean scalar (`0=0`) stays one byte per element.

    python3 bench/fills.py
"""
import numpy as np

import ririvud
from _timing import medians_ms, on_one_thread_and_pool

N = 10**8
CASES = (
    ("⍴1e8⍴0 int64", "⍴1e8⍴0", lambda: np.full(N, 0, dtype=np.int64).shape),
    ("1e8⍴0=0 boolean", "1e8⍴0=0", lambda: np.full(N, True)),
)


def measure(label):
    print(f"{label}:")
    print(f"  {'':22} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    for name, source, peer in CASES:
        k = ririvud.compile("apl", source)
        ours = lambda: k.run([], None, False)
        engine, numpy = medians_ms(ours, peer, runs=7)
        print(f"  {name:22} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")


def main():
    on_one_thread_and_pool(measure, __file__)


if __name__ == "__main__":
    main()
