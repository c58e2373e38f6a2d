"""Times fused J chains over 10^7 float64 elements against the NumPy equivalent in the same
process, run for run in turn, and prints the medians and the ratio NumPy time / engine time
(above 1: the engine is faster).

    python bench/fusion.py
"""
import numpy as np

import ririvud
from _timing import medians_ms, script_args

N = 10**7


def main():
    script_args(__file__)  # bench/all.py's label: the setting is made already
    # the engine takes no NumPy arrays yet, so each side makes the same values itself
    y = (np.arange(N, dtype=np.int64) - N // 2) * 0.001
    ours_y = ririvud.compile("j", "0.001 * (i. {n}) - {h}").run([N, N // 2], None, False)[0]
    cases = (
        ("+/ ({y} * 2) + 1", lambda: np.sum(y * 2 + 1)),
        ("({y} * {y}) + 3 * {y}", lambda: y * y + 3 * y),
        ("+/ ({y} * {y}) + 3 * {y}", lambda: np.sum(y * y + 3 * y)),
    )
    print(f"  {'':28} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    for src, peer in cases:
        k = ririvud.compile("j", src)
        ours = lambda: k.run([ours_y], None, False)
        e, p = medians_ms(ours, peer, runs=9)
        print(f"  {src:28} {e:10.2f} {p:10.2f} {p / e:7.2f}")


if __name__ == "__main__":
    main()
