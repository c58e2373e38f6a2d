"""Times J `+/\\` over 10^7 float64 and int64 elements, and `+/\\` down the items of a
10^4 x 10^3 float64 matrix, against numpy.cumsum in the same process, run for run in turn,
and prints the medians and the ratio NumPy time / engine time (above 1: the engine is faster).
Typed running scans stay on the calling thread, so one process is enough.

    python bench/scans.py
"""
import numpy as np

import ririvud
from _operands import operands
from _timing import medians_ms, script_args

def main():
    script_args(__file__)  # bench/all.py's label: the setting is made already
    data = operands()
    print(f"  {'':26} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    cases = (
        ("+/\\", np.cumsum, ("float64", "int64")),
        ("+/\\", lambda a: np.cumsum(a, axis=0), ("float64 matrix",)),
    )
    for spelling, np_op, kinds in cases:
        kernel = ririvud.compile("j", spelling + " {y}")
        for kind in kinds:
            ours, theirs = data[kind]
            got = np.asarray(kernel.run([ours], None, False)[0].tolist())
            assert got.dtype == theirs.dtype and np.array_equal(got, np_op(theirs))
            engine, numpy = medians_ms(lambda: kernel.run([ours], None, False), lambda: np_op(theirs))
            print(f"  {kind + ' ' + spelling:26} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")


if __name__ == "__main__":
    main()
