"""Times a boxed Value made by one run and passed back into another, at n and 4n boxes: APL
`(5 1)⊃y`, which reads one box. The growth factor is time(4n) / time(n) beside the expected one
(1: the value comes back without being walked); the ratio is the time of the same pick on a flat
NumPy argument of n int64 elements, which is read in place, over the boxed time (near 1: the
boxed value costs no more to pass than a flat one).

    python3 bench/value_scaling.py
"""
import numpy as np

import ririvud
from _timing import medians_ms

SIZES = (128_000, 512_000)


def main():
    make = ririvud.compile("apl", "(⍳{n}),¨0")
    pick = ririvud.compile("apl", "(5 1)⊃{y}")
    flat_pick = ririvud.compile("apl", "5⊃{y}")
    times, flats = [], []
    for n in SIZES:
        boxed = make.run([n], None, False)[0]
        flat = np.arange(n, dtype=np.int64)
        assert pick.run([boxed], None, False)[0] == 5 and flat_pick.run([flat], None, False)[0] == 4
        t, f = medians_ms(lambda: pick.run([boxed], None, False), lambda: flat_pick.run([flat], None, False),
                          runs=25)
        times.append(t)
        flats.append(f)
    print(f"{'case':34} {'n':>8} {'ms at n':>9} {'ms at 4n':>9} {'growth':>7} {'expected':>8} {'ratio':>7}")
    print(f"{'APL (5 1)⊃y, y a boxed Value':34} {SIZES[0]:8} {times[0]:9.4f} {times[1]:9.4f} "
          f"{times[1] / times[0]:7.2f} {1:8} {flats[1] / times[1]:7.2f}")


if __name__ == "__main__":
    main()
