"""Operands for the kind matrix (bench/kinds.py): the same values on both sides, on every element
kind. An operand is a pair (ours, numpy): ours is what the kernel is given, either a NumPy array
(read in place, or widened on each run for the narrow NumPy kinds: that import is part of what
those rows time) or a value the engine made and keeps, so its making stays outside the timings."""
import functools
import os
import sys


def _refuse_alone():
    """A group file is a module of kinds.py, which runs it per size and thread setting: run alone
    it would define its rows and print nothing, so it says how to run it instead."""
    main = os.path.basename(getattr(sys.modules["__main__"], "__file__", "") or "")
    if main.startswith("kinds_") and main.endswith(".py"):
        help_asked = any(a in ("-h", "--help") for a in sys.argv[1:])
        print(f"bench/{main} is a group of the kind matrix: run python3 bench/kinds.py {main[6:-3]}",
              file=sys.stdout if help_asked else sys.stderr)
        sys.exit(0 if help_asked else 2)


_refuse_alone()

import numpy as np  # noqa: E402 (after the refusal, which needs neither NumPy nor the engine)

import ririvud

BOX_LIMIT = 10**6  # boxes of 10^7 are too heavy to make and check

_engine_bool = ririvud.compile("j", "0 ~: {y}")


def made(lang, source, *args):
    """A value made by a program, kept in the engine."""
    return ririvud.compile(lang, source).run(list(args), None, False)[0]


class Ravel:
    """An argument the engine keeps as a one-row matrix and the program ravels (`,` in both
    languages, which shares the data): a character list would come back to Python as a str and be
    converted again on every run. The driver writes the hole as (,{hole})."""

    def __init__(self, value):
        self.value = value


def codes(text):
    """A str's characters as NumPy's uint32 codes, the peer of an engine character list."""
    return np.frombuffer(text.encode("utf-32-le"), dtype=np.uint32)


def chars_of(codes_):
    return codes_.astype("<u4").tobytes().decode("utf-32-le")


@functools.lru_cache(maxsize=4)
def _base(n, seed):
    return np.random.default_rng(seed).random(n)


def floats(n, seed=1):
    return _base(n, seed) * 2000 - 1000


def ints(n, seed=1, lo=-10**9, hi=10**9):
    return np.random.default_rng(seed + 100).integers(lo, hi, n, dtype=np.int64)


def bools(n, seed=1):
    return _base(n, seed) < 0.5


def operand(kind, n, seed=1):
    """(ours, numpy) for one kind of n elements."""
    if kind == "bool":
        b = bools(n, seed)
        return _engine_bool.run([b.view(np.uint8).astype(np.int64)], None, False)[0], b
    if kind == "bool from numpy":
        b = bools(n, seed)
        return b, b
    if kind == "small int":
        a = ints(n, seed, 0, 100)
        return a, a
    if kind == "int64":
        a = ints(n, seed)
        return a, a
    if kind == "float64":
        a = floats(n, seed)
        return a, a
    if kind in ("char J", "char APL", "char"):
        c = (ints(n, seed, 97, 123)).astype(np.uint32)
        return Ravel(made("j", ",: {y}", chars_of(c))), c
    if kind == "boxes":
        a = ints(n, seed, 0, 1000)
        return made("j", "<\"0 {y}", a), np.array(a.tolist(), dtype=object)
    if kind.endswith(" from numpy"):
        dtype = np.dtype(kind.split()[0])
        if dtype.kind == "f":
            a = floats(n, seed).astype(dtype)
        else:
            info = np.iinfo(dtype)  # halved, so sums stay in the kind as NumPy keeps them
            a = ints(n, seed, max(info.min // 2, -100), min(info.max // 2, 100) + 1).astype(dtype)
        return a, a
    raise KeyError(kind)


def small_ints_of(kind, n, seed=1, lo=0, hi=100):
    """Small integers in [lo, hi) as the kind's rows want them: engine int64 or a NumPy kind."""
    a = ints(n, seed, lo, hi)
    if kind.endswith(" from numpy"):
        a = a.astype(np.dtype(kind.split()[0]))
    return a, a


NUMPY_KINDS = ("bool from numpy", "int8 from numpy", "int16 from numpy", "int32 from numpy",
               "uint8 from numpy", "float32 from numpy")
BASE_KINDS = ("bool", "bool from numpy", "small int", "int64", "float64")


def kinds_for(n, *, chars=True, boxes=True, numpy=False):
    """The kinds a group covers at size n: the base kinds, characters of each language, boxes
    (up to BOX_LIMIT), and the narrow NumPy kinds when asked."""
    out = list(BASE_KINDS)
    if numpy:
        out += [k for k in NUMPY_KINDS if k not in out]
    if chars:
        out += ["char J", "char APL"]
    if boxes and n <= BOX_LIMIT:
        out.append("boxes")
    return out


def lang_of(kind, default="j"):
    return "apl" if kind == "char APL" else ("j" if kind == "char J" else default)


APL_TOO = ("bool", "int64")  # kinds whose rows are timed in APL as well as J


def per_kind(n, j, apl, peer, kinds=None, make=operand, apl_peer=None):
    """Rows of one monadic primitive on each kind: J's spelling on every kind but APL's characters,
    APL's on APL's characters and on APL_TOO. j and apl are sources with the hole {y} (None: no
    row); peer(a) is NumPy's answer for the NumPy operand a; make(kind, n) gives the operands."""
    for kind in kinds or kinds_for(n):
        langs = [("j", j)] if kind != "char APL" else []
        if kind == "char APL" or kind in APL_TOO:
            langs.append(("apl", apl))
        for lang, source in langs:
            if source is None:
                continue
            ours, theirs = make(kind, n)
            what = f"{lang.upper()} {source.replace('{y}', '').replace('{x}', '').strip()}"
            f = apl_peer if lang == "apl" and apl_peer else peer
            yield kind, what, lang, source, [ours], lambda a=theirs, f=f: f(a)


def matrix(kind, n, cols=1000):
    """(ours, numpy) for an n // cols by cols matrix of the kind."""
    ours, theirs = operand(kind, n)
    rows_ = n // cols
    if isinstance(ours, np.ndarray):
        ours_m = ours[: rows_ * cols].reshape(rows_, cols)
    else:
        ours_m = made("j", "({r}, {c}) $ , {y}", rows_, cols, ours.value if isinstance(ours, Ravel) else ours)
    return ours_m, theirs[: rows_ * cols].reshape(rows_, cols)
