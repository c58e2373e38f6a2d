"""Times the J scalar monads `- y`, `*: y`, `| y`, `%: y`, `^ y` and `>: y` over 10^7 float64
elements, and `+/` and `>./` over 10^7 float64 and int64 elements, against NumPy in the same
process, run for run in turn, at the CPU level the engine picks and again at the AVX2 level
(v3, forced with ROZUZAZ_EDU_VUZEZ), and prints the medians and the ratio NumPy time / engine
time (above 1: the engine is faster).

The pool size and the level are read once per process, so the script runs itself once per
thread setting and level.

    python bench/scalar_monads.py
"""
import math
import os

import numpy as np

import ririvud
from _timing import medians_ms, on_threads_and_levels

N = 10**7

MONADS = (
    ("- y", "-", np.negative),
    ("*: y", "*:", np.square),
    ("| y", "|", np.abs),
    ("%: y", "%:", np.sqrt),
    ("^ y", "^", np.exp),
    (">: y", ">:", lambda a: a + 1),
)
FOLDS = (("+/", np.sum), (">./", np.max))


def measure(label):
    rng = np.random.default_rng(7)
    floats = rng.random(N) * 4 - 1  # some negatives for - and |
    positive = np.abs(floats) + 0.5
    ints = rng.integers(-10**9, 10**9, N)
    level = os.environ.get("ROZUZAZ_EDU_VUZEZ", "default")
    print(f"{label}, level {level}:")
    print(f"  {'':26} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    suffix = "" if level == "default" else f" {level}"
    for name, spelling, np_op in MONADS:
        kernel = ririvud.compile("j", spelling + " {y}")
        y = positive if spelling in ("%:", "^") else floats
        assert np.array_equal(np.asarray(kernel.run([y], None, False)[0].tolist()), np_op(y)) or spelling == "^"
        engine, numpy = medians_ms(lambda: kernel.run([y], None, False), lambda: np_op(y))
        print(f"  {'float64 ' + name + suffix:26} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")
        if spelling == "^":
            # Results this large come from blocks the engine keeps between runs, while NumPy maps
            # and faults in fresh pages for each; NumPy writing into one reused output shows the
            # two passes alone.
            buf = np.empty_like(y)
            engine, reused = medians_ms(lambda: kernel.run([y], None, False), lambda: np.exp(y, out=buf))
            print(f"  {'float64 ^ y' + suffix + ', numpy out=':26} {engine:10.2f} {reused:10.2f} {reused / engine:7.2f}")
            # The engine gives the C library's exp bit for bit (it calls the library wherever its
            # own vector pass cannot vouch for the rounding); NumPy's vector exp does not.
            part = y[:10**6]
            library = np.array([math.exp(v) for v in part])
            engine_differs = int(np.count_nonzero(np.asarray(kernel.run([part], None, False)[0].tolist()) != library))
            numpy_differs = int(np.count_nonzero(np.exp(part) != library))
            print(f"  {'':26} results unlike math.exp in 10^6: engine {engine_differs}, numpy {numpy_differs}")
    for spelling, np_op in FOLDS:
        kernel = ririvud.compile("j", spelling + " {y}")
        for kind, y in (("float64", floats), ("int64", ints)):
            assert kernel.run([y], None, False)[0] == np_op(y) or spelling == "+/"
            engine, numpy = medians_ms(lambda: kernel.run([y], None, False), lambda: np_op(y))
            print(f"  {kind + ' ' + spelling + suffix:26} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")


if __name__ == "__main__":
    on_threads_and_levels(measure, __file__)
