"""Scalar dyads on every kind: boolean logic, comparisons, arithmetic, GCD and LCM, bitwise."""
import numpy as np

from _kinds_data import NUMPY_KINDS, operand

BOOLS = ("bool", "bool from numpy")
NUMBERS = ("small int", "int64", "float64") + tuple(k for k in NUMPY_KINDS if k != "bool from numpy")

# (lang, spelling, NumPy function, kinds)
LOGIC = (
    ("j", "*.", np.logical_and), ("j", "+.", np.logical_or), ("j", "+:", lambda x, y: ~(x | y)),
    ("j", "*:", lambda x, y: ~(x & y)), ("j", "=", np.equal), ("j", "~:", np.not_equal),
    ("j", "<", np.less), ("j", ">:", np.greater_equal), ("j", "*", np.logical_and),
    ("j", "<.", np.logical_and), ("j", ">.", np.logical_or),
    ("j", "1 b.", np.logical_and), ("j", "6 b.", np.logical_xor), ("j", "7 b.", np.logical_or),
    ("apl", "∧", np.logical_and), ("apl", "∨", np.logical_or), ("apl", "⍱", lambda x, y: ~(x | y)),
    ("apl", "⍲", lambda x, y: ~(x & y)), ("apl", "=", np.equal), ("apl", "≠", np.not_equal),
    ("apl", "<", np.less),
)
ARITH = (("j", "+", np.add), ("j", "*", np.multiply), ("j", "<", np.less), ("j", "=", np.equal),
         ("j", ">.", np.maximum))
INTEGER_ONLY = (
    ("j", "+.", np.gcd, ("small int", "int64")), ("j", "*.", np.lcm, ("small int", "int64")),
    ("apl", "∨", np.gcd, ("int64",)), ("apl", "∧", np.lcm, ("int64",)),
    ("j", "17 b.", np.bitwise_and, ("small int", "int64")), ("j", "22 b.", np.bitwise_xor, ("small int", "int64")),
    ("j", "23 b.", np.bitwise_or, ("small int", "int64")),
)
CHARS = (("j", "=", np.equal, "char J"), ("j", "~:", np.not_equal, "char J"),
         ("apl", "=", np.equal, "char APL"), ("apl", "<", np.less, "char APL"))


def label(lang, spelling):
    return f"{lang.upper()} {spelling}"


def pair(kind, n):
    (ox, nx), (oy, ny) = operand(kind, n, 1), operand(kind, n, 2)
    return (ox, oy), (nx, ny)


def row(kind, lang, spelling, f, n):
    (ox, oy), (nx, ny) = pair(kind, n)
    return kind, label(lang, spelling), lang, "{x} " + spelling + " {y}", [ox, oy], lambda: f(nx, ny)


def positive(kind, n):
    """GCD and LCM peers in NumPy want the sign ignored: positive values, as large as lcm allows."""
    hi = 100 if kind == "small int" else 3 * 10**9
    a, b = (np.random.default_rng(s).integers(1, hi, n, dtype=np.int64) for s in (5, 6))
    return a, b


def rows(n):
    for kind in BOOLS:
        for lang, spelling, f in LOGIC:
            yield row(kind, lang, spelling, f, n)
    for kind in NUMBERS:
        for lang, spelling, f in ARITH:
            if spelling == "*" and kind.endswith("from numpy") and not kind.startswith("float"):
                continue  # NumPy keeps products in the narrow kind, where they wrap
            yield row(kind, lang, spelling, f, n)
    for lang, spelling, f, kinds in INTEGER_ONLY:
        for kind in kinds:
            if spelling in ("+.", "*.", "∨", "∧"):
                x, y = positive(kind, n)
                yield kind, label(lang, spelling), lang, "{x} " + spelling + " {y}", [x, y], lambda f=f, x=x, y=y: f(x, y)
            else:
                yield row(kind, lang, spelling, f, n)
    for lang, spelling, f, kind in CHARS:
        yield row(kind, lang, spelling, f, n)
    if n <= 10**6:
        yield row("boxes", "j", "=", np.equal, n)
