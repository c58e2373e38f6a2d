"""Scalar monads on every kind: not, negate, increment, signum, floor and ceiling, magnitude, exp."""
import numpy as np

from _kinds_data import NUMPY_KINDS, operand

BOOLS = ("bool", "bool from numpy")
NARROW = tuple(k for k in NUMPY_KINDS if k != "bool from numpy")


def wide(f):
    """The NumPy peer of a monad whose booleans or narrow integers widen to int64 in the language."""
    return lambda a: f(a.astype(np.int64) if a.dtype.kind in "biu" else a)


# (lang, spelling, NumPy function, kinds)
MONADS = (
    ("j", "-.", np.logical_not, BOOLS), ("apl", "~", np.logical_not, BOOLS),
    ("j", "-", wide(np.negative), BOOLS + ("small int", "int64", "float64") + NARROW),
    ("j", ">:", wide(lambda a: a + 1), BOOLS + ("small int", "int64") + NARROW),
    ("j", "<:", wide(lambda a: a - 1), BOOLS + ("small int", "int64")),
    ("j", "*", wide(np.sign), BOOLS + ("small int", "int64", "float64")),
    ("apl", "×", np.sign, ("int64", "float64")),
    ("j", "<.", np.floor, ("float64", "float32 from numpy")), ("j", ">.", np.ceil, ("float64",)),
    ("apl", "⌊", np.floor, ("float64",)),
    ("j", "|", np.abs, ("small int", "int64", "float64") + NARROW),
    ("j", "+:", wide(lambda a: a + a), BOOLS + ("small int", "int64", "float64")),
    ("j", "*:", wide(np.square), ("small int", "int64", "float64")),
    ("j", "^", lambda a: np.exp(a.astype(np.float64)), BOOLS + ("small int", "float64")),
)


def rows(n):
    for lang, spelling, f, kinds in MONADS:
        for kind in kinds:
            ours, theirs = operand(kind, n)
            if spelling == "*:" and kind == "int64":  # squares that stay in 64 bits
                ours = theirs = theirs // 2**33
            yield kind, f"{lang.upper()} {spelling}", lang, spelling + " {y}", [ours], lambda f=f, a=theirs: f(a)
