"""Whole-array paths of booleans, of NumPy arrays of the small kinds and of integer inserts that
overflow agree with NumPy and with the step-by-step rules, keep their kinds, at the edges of the
vector blocks, on one thread and on the pool."""
import os
import struct
import subprocess
import sys

import numpy as np
import pytest

from conftest import SANITIZED, error_of, run_apl, run_j

LENGTHS = [1, 2, 31, 63, 64, 65, 127, 128, 129, 255, 256, 257, 1000, 300001]


def mask(kind, n):
    rng = np.random.default_rng(n)
    return {
        "random": lambda: rng.integers(0, 2, n).astype(bool),
        "sparse": lambda: rng.random(n) < 0.003,
        "none": lambda: np.zeros(n, bool),
        "all": lambda: np.ones(n, bool),
        "last only": lambda: np.arange(n) == n - 1,
        "first zero": lambda: np.arange(n) != 0,
    }[kind]()


MASKS = ["random", "sparse", "none", "all", "last only", "first zero"]


def kind_of(v):
    return v.dtype if hasattr(v, "dtype") else type(v).__name__


@pytest.mark.parametrize("n", LENGTHS)
@pytest.mark.parametrize("m", MASKS)
def test_counts_and_positions_of_ones(n, m):
    b = mask(m, n)
    assert run_j("+/ {y}", b) == np.count_nonzero(b)
    assert run_j("I. {y}", b).tolist() == np.flatnonzero(b).tolist()
    assert run_apl("⍸ {y}", b).tolist() == (np.flatnonzero(b) + 1).tolist()  # from the index origin
    assert run_j("{x} # {y}", b, np.arange(n)).tolist() == np.arange(n)[b].tolist()


@pytest.mark.parametrize(
    "source, want",
    [
        ("I. 1", [0]),
        ("I. 0", []),
        ("I. 0 $ 1", []),
        ("I. 2 3 $ 0 1 1 0 0 1", [[1, 2], [2, 0]]),  # row by row, filled
        ("$ I. 0 0 0", [0]),
    ],
)
def test_positions_of_ones_edges(source, want):
    assert run_j(source).tolist() == want


@pytest.mark.parametrize("n", [1, 5, 1000, 300001])
@pytest.mark.parametrize("top", [2, 5, 9])  # counts below 4, about it, and past it
def test_positions_repeated_by_counts(n, top):
    c = np.random.default_rng(n + top).integers(0, top, n)
    assert run_j("I. {y}", c).tolist() == np.repeat(np.arange(n), c).tolist()
    assert run_apl("⍸ {y}", c).tolist() == (np.repeat(np.arange(n), c) + 1).tolist()


@pytest.mark.parametrize(
    "source, message",
    [
        ("I. 2 _1 3", "domain error: indices needs non-negative integers"),
        ("I. (300000 $ 1) , _1", "domain error: indices needs non-negative integers"),
        pytest.param(
            "I. 4294967296 0",
            "limit error: the result is too large to allocate",
            marks=pytest.mark.skipif(SANITIZED, reason="the sanitizer's operator new aborts where it would throw"),
        ),
    ],
)
def test_positions_repeated_by_counts_errors(source, message):
    assert error_of("j", source).split("\n", 1)[0] == message


# Inserts and scans of booleans under * <. >. are and and or: the inserts give booleans, the
# scans integers, the scans of and and or booleans.
@pytest.mark.parametrize("n", LENGTHS)
@pytest.mark.parametrize("m", MASKS)
def test_logic_inserts_and_scans(n, m):
    b = mask(m, n)
    for src, want in [("*/", b.all()), ("<./", b.all()), (">./", b.any()), ("*./", b.all()), ("+./", b.any())]:
        got = run_j(src + " {y}", b)
        assert got == want and isinstance(got, bool), src
    ands, ors = np.logical_and.accumulate(b), np.logical_or.accumulate(b)
    rands, rors = np.logical_and.accumulate(b[::-1])[::-1], np.logical_or.accumulate(b[::-1])[::-1]
    for src, want, dtype in [
        ("*./\\", ands, "boolean"), ("+./\\", ors, "boolean"), ("<./\\", ands, "integer"), (">./\\", ors, "integer"),
        ("*/\\", ands, "integer"), ("*./\\.", rands, "boolean"), ("+./\\.", rors, "boolean"),
        ("<./\\.", rands, "integer"), (">./\\.", rors, "integer"), ("*/\\.", rands, "integer"),
        ("~:/\\", np.logical_xor.accumulate(b), "boolean"),
        ("~:/\\.", np.logical_xor.accumulate(b[::-1])[::-1], "boolean"),
    ]:
        got = run_j(src + " {y}", b)
        if n == 1:  # one item: the scan of a list of one
            assert got.tolist() in ([bool(b[0])], [int(b[0])]), src
            continue
        assert got.tolist() == want.astype(int).tolist() and kind_of(got) == dtype, src


@pytest.mark.parametrize(
    "source, want",
    [
        ("*/ 1 0 1 ,: 1 1 1", [1, 0, 1]),
        ("<./ 1 0 1 ,: 0 1 1", [0, 0, 1]),
        (">./\"1 ] 2 3 $ 0 0 0 1 1 0", [0, 1]),
        ("<./\\ 2 2 $ 1 1 0 1", [[1, 1], [0, 1]]),
    ],
)
def test_logic_inserts_of_tables_stay_boolean(source, want):
    got = run_j(source)
    assert got.tolist() == want and kind_of(got) == ("integer" if "\\" in source else "boolean")


def strict_fold(op, xs, j_rules=True):
    """The insert from the right one step at a time: 64-bit integer steps, and once one
    overflows, that step and every later one on doubles (J: zero times an infinity is zero)."""
    acc, floating = int(xs[-1]), False
    for x in map(int, reversed(xs[:-1])):
        if not floating:
            r = x + acc if op == "+" else x - acc if op == "-" else x * acc
            if -(2**63) <= r < 2**63:
                acc = r
                continue
            floating, acc = True, float(acc)
        c = float(x)
        if op == "*" and j_rules and ((c == 0 and abs(acc) == float("inf")) or (acc == 0 and abs(c) == float("inf"))):
            acc = 0.0
        else:
            acc = c + acc if op == "+" else c - acc if op == "-" else c * acc
    return acc


def bits(v):
    return struct.pack("<d", v) if isinstance(v, float) else v


OVERFLOWING = {
    "small factors": lambda rng, n: rng.integers(2, 5, n),
    "signs": lambda rng, n: rng.integers(-5, 6, n),
    "inexact": lambda rng, n: np.resize([3**39, 3, 5, 7], n),  # products past 2^53 round
    "zero after infinity": lambda rng, n: np.concatenate([[5, 0], np.full(n, 10**18)]),
    "wide": lambda rng, n: rng.integers(-(2**40), 2**40, n),
}


@pytest.mark.parametrize("n", [40, 64, 1000, 300001])
@pytest.mark.parametrize("data", list(OVERFLOWING))
def test_overflowing_product_continues_in_floats(n, data):
    xs = OVERFLOWING[data](np.random.default_rng(n), n)
    got, want = run_j("*/ {y}", xs), strict_fold("*", xs.tolist())
    assert type(got) is type(want) and bits(got) == bits(want)


@pytest.mark.parametrize(
    "source, xs",
    [
        ("+/", np.full(1000, 2**62, dtype=np.int64)),
        ("+/", np.concatenate([np.full(500, 2**62), np.full(500, -(2**62))]).astype(np.int64)),
        ("-/", np.random.default_rng(3).integers(-(2**63), 2**63 - 1, 1000, dtype=np.int64)),
    ],
)
def test_overflowing_sums_continue_in_floats(source, xs):
    got = run_j(source + " {y}", xs)
    assert bits(got) == bits(strict_fold(source[0], xs.tolist()))


def test_products_that_fit_stay_integers():
    assert run_j("*/ {y}", np.array([2**31, 0, 2**40, 2**40])) == 0  # the zero decides, from the right
    assert run_j("*/ 2 3 4") == 24 and isinstance(run_j("*/ 2 3 4"), int)


DTYPES = ["bool", "int8", "int16", "int32", "uint8", "uint16", "uint32", "float32"]


@pytest.mark.parametrize("n", [0, 1, 100, 300001])
@pytest.mark.parametrize("dtype", DTYPES)
def test_numpy_arrays_of_every_kind_come_in_whole(n, dtype):
    a = np.random.default_rng(n).integers(-300, 300, n).astype(dtype)
    got = run_j("] {y}", a)
    assert np.asarray(got.tolist(), dtype=dtype).tolist() == a.tolist()
    want = a.astype(np.float64 if dtype == "float32" else np.int64).sum()
    assert run_j("+/ {y}", a) == want


def test_numpy_booleans_of_other_bytes_read_as_ones():
    a = np.array([0, 2, 1, 255, 0] * 70000, dtype=np.uint8).view(np.bool_)
    assert run_j("+/ {y}", a) == 3 * 70000
    assert run_j("I. 5 {. {y}", a).tolist() == [1, 2, 3]


POOL_SCRIPT = r"""
import numpy as np, ririvud
run = lambda src, *a: ririvud.compile("j", src).run(list(a), None, False)[0]
rng = np.random.default_rng(12)
n = 1000003
b = rng.random(n) < 0.3
s = rng.random(n) < 0.001
print(run("+/ {y}", b) == np.count_nonzero(b))
print(run("I. {y}", b).tolist() == np.flatnonzero(b).tolist())
print(run("I. {y}", s).tolist() == np.flatnonzero(s).tolist())
print(run("{x} # {y}", s, np.arange(n)).tolist() == np.flatnonzero(s).tolist())
i8 = rng.integers(-128, 128, n).astype(np.int8)
print(run("] {y}", i8).tolist() == i8.tolist())
w = rng.integers(-2**40, 2**40, n)
for y in (b, w):
    print(run("+/\\ {y}", y).tolist() == np.cumsum(y, dtype=np.int64).tolist())
    print(run("+/\\. {y}", y).tolist() == np.cumsum(y[::-1], dtype=np.int64)[::-1].tolist())
big = np.concatenate([[2**62, 2**62], np.ones(n, np.int64)])  # the running sums leave 64 bits
print(run("+/\\ {y}", big).tolist() == np.cumsum(big.astype(float)).tolist())
"""


@pytest.mark.parametrize("threads", ["1", "3"])
def test_boolean_paths_on_one_thread_and_a_small_pool(threads):
    env = dict(os.environ, REVERAR_ODURIZA=threads)
    out = subprocess.run([sys.executable, "-c", POOL_SCRIPT], env=env, capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["True"] * 10
