"""Times fused J chains over 10^7 float64 elements taken from NumPy against numexpr (which also
fuses and runs on threads) and against the NumPy expression, in the same process, run for run
in turn, and prints the medians and the ratios peer time / engine time (above 1: the engine is
faster). numexpr gets as many threads as the engine: one, or the machine's cores.

    python3 bench/chains.py
"""
import os

import numexpr
import numpy as np

import ririvud
from _timing import medians_ms, on_one_thread_and_pool

N = 10**7
CASES = (
    ("(y*y)+3*y", "({y} * {y}) + 3 * {y}", "y*y+3*y", lambda y: y * y + 3 * y),
    ("+/ (y*y)-2*y", "+/ ({y} * {y}) - 2 * {y}", "sum(y*y-2*y)", lambda y: np.sum(y * y - 2 * y)),
)


def measure(label):
    one = os.environ.get("REVERAR_ODURIZA") == "1"
    numexpr.set_num_threads(1 if one else numexpr.detect_number_of_cores())
    y = (np.arange(N, dtype=np.int64) - N // 2) * 0.001
    timed = []
    for name, source, ne_source, np_expr in CASES:
        k = ririvud.compile("j", source)
        ours = lambda: k.run([y], None, False)
        r = ours()[0]
        got = np.asarray(r.tolist() if hasattr(r, "tolist") else r)
        want = np_expr(y)
        assert np.allclose(got, want, rtol=1e-9), name
        e, ne, nps = medians_ms(ours, lambda: numexpr.evaluate(ne_source, local_dict={"y": y}), lambda: np_expr(y),
                                runs=11)
        timed.append((name, e, ne, nps))
    print(f"{label}:")
    print(f"  {'':26} {'engine ms':>10} {'numexpr ms':>10} {'ratio':>7}")
    for name, e, ne, _ in timed:
        print(f"  {name:26} {e:10.2f} {ne:10.2f} {ne / e:7.2f}")
    print(f"  {'':26} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    for name, e, _, nps in timed:
        print(f"  {name + ' (numpy)':26} {e:10.2f} {nps:10.2f} {nps / e:7.2f}")


def main():
    on_one_thread_and_pool(measure, __file__)


if __name__ == "__main__":
    main()
