"""J prefix and suffix scans: the typed running scans of + - * <. >. over boolean, integer,
float and complex data, the float re-scan after an integer overflow, the affine recurrence,
scans of any other verb prefix by prefix, empty arguments, long arguments against Python, and
agreement across CPU levels."""
import itertools
import math
import os
import random
import subprocess
import sys

import numpy as np
import pytest

import ririvud

from conftest import error_of, first_line, run_j

INF = math.inf


def as_list(v):
    return v.tolist() if hasattr(v, "tolist") else v


def suffixes(xs, op):
    """Right-to-left insert over every suffix, as J defines it."""
    out = [None] * len(xs)
    acc = xs[-1]
    out[-1] = acc
    for i in range(len(xs) - 2, -1, -1):
        acc = op(xs[i], acc)
        out[i] = acc
    return out


@pytest.mark.parametrize(
    "source, expected",
    [
        ("+/\\ 1 2 3 4", [1, 3, 6, 10]),
        ("+/\\. 1 2 3 4", [10, 9, 7, 4]),
        ("*/\\ 1 2 3 4", [1, 2, 6, 24]),
        ("*/\\. 2 3 4", [24, 12, 4]),
        ("-/\\. 1 2 3", [2, -1, 3]),
        ("-/\\ 1 2 3 4", [1, -1, 2, -2]),  # each prefix's alternating sum
        ("<./\\ 3 1 2", [3, 1, 1]),
        (">./\\. 3 1 2", [3, 2, 2]),
        # booleans scan as integers, minimum and maximum included
        ("+/\\ 1 0 1 1", [1, 1, 2, 3]),
        ("+/\\. 1 0 1 1", [3, 2, 2, 1]),
        ("<./\\ 1 0 1", [1, 0, 0]),
        (">./\\ 0 0 1", [0, 0, 1]),
        ("-/\\. 1 1 1", [1, 0, 1]),
        ("+/\\ 1.5 2.25", [1.5, 3.75]),
        ("*/\\ 0.5 4 3", [0.5, 2.0, 6.0]),
        ("-/\\. 1.5 2 4", [3.5, -2.0, 4.0]),
        ("<./\\. 3 _. 1", [1.0, 1.0, 1.0]),
        ("+/\\ 1j1 2j_1", [1 + 1j, 3 + 0j]),
        ("-/\\. 1j1 2j2 4j0", [3 - 1j, -2 + 2j, 4 + 0j]),
        ("*/\\ 1j1 1j1 1j1", [1 + 1j, 2j, -2 + 2j]),
        ("+/\\ 5", [5]),  # a scalar is a list of one item
        ("+/\\ , 5", [5]),
    ],
)
def test_values(source, expected):
    got = as_list(run_j(source))
    assert got == expected
    assert [type(v) for v in got] == [type(v) for v in expected]


def test_matrices_scan_items():
    assert as_list(run_j("+/\\ 3 2 $ i. 6")) == [[0, 1], [2, 4], [6, 9]]
    assert as_list(run_j("-/\\. 3 2 $ 5 6 3 4 1 2")) == [[3, 4], [2, 2], [1, 2]]
    assert as_list(run_j(">./\\ 2 2 2 $ 1 8 3 4 5 2 7 0")) == [[[1, 8], [3, 4]], [[5, 8], [7, 4]]]
    assert as_list(run_j("$ +/\\ 3 0 $ 0")) == [3, 0]


def test_nan_and_signed_zero_rules():
    lo = as_list(run_j("<./\\ _. 3 1"))
    assert math.isnan(lo[0]) and lo[1:] == [3.0, 1.0]
    assert as_list(run_j("<./\\. 3 1 _.")) == pytest.approx([1, 1, math.nan], nan_ok=True)
    z = as_list(run_j("<./\\ {x}", [0.0, -0.0]))  # equal values: the earlier one wins
    assert [math.copysign(1, v) for v in z] == [1, 1]
    z = as_list(run_j("<./\\. {x}", [0.0, -0.0]))
    assert [math.copysign(1, v) for v in z] == [1, -1]


def test_complex_product_counts_zero_times_infinity_as_zero():
    assert as_list(run_j("*/\\ 0j0 _")) == [0j, 0j]
    got = as_list(run_j("*/\\ 1j0 _"))
    assert got[1] == complex(INF, 0) and math.copysign(1, got[1].imag) == 1
    assert as_list(run_j("*/\\. _ 0j0")) == [0j, 0j]


def test_integer_overflow_promotes_the_whole_result():
    got = run_j("+/\\ 1 2 9223372036854775807")
    assert got.dtype == "float"
    assert as_list(got) == [1.0, 3.0, 9.223372036854776e18]
    got = run_j("+/\\. 9223372036854775807 1")
    assert as_list(got) == [9.223372036854776e18, 1.0]
    assert as_list(run_j("-/\\. {x}", [2**62, -(2**62), 2**62])) == [3 * 2.0**62, -(2.0**63), 2.0**62]
    # products overflow, reach infinity, then meet a zero: the later paths give J's 0
    xs = [2**62] * 17 + [0]
    got = as_list(run_j("*/\\ {x}", xs))
    assert got[:16] == [2.0 ** (62 * (i + 1)) for i in range(16)]
    assert got[16] == INF and got[17] == 0
    assert as_list(run_j("*/\\. {x}", xs[::-1])) == got[::-1]


def test_affine_recurrence():
    y = [1.0, -2.0, 0.5, 4.0, 3.0]
    want_s = suffixes(y, lambda x, z: x + 0.5 * z)
    assert as_list(run_j("([ + 0.5 * ])/\\. {y}", y)) == want_s
    assert as_list(run_j("((0.5 * ]) + [)/\\. {y}", y)) == want_s
    assert as_list(run_j("([ + 0.5 * ])/\\ 1 1 1")) == [1.0, 1.5, 1.75]
    # integer data with an integer coefficient stays exact through the general path
    assert as_list(run_j("([ + 2 * ])/\\ 1 2 3")) == [1, 5, 17]
    assert as_list(run_j("([ + 2 * ])/\\. 1 2 3")) == [17, 8, 3]
    # powers of c that overflow: the prefix scan is left to the general path
    assert as_list(run_j("([ + 1e200 * ])/\\ 1 1 1")) == [1.0, 1e200, INF]
    m = as_list(run_j("([ + 0.5 * ])/\\. 3 2 $ 1 2 3 4 5 6.0"))
    assert m == [[1 + 0.5 * (3 + 0.5 * 5), 2 + 0.5 * (4 + 0.5 * 6)], [3 + 0.5 * 5, 4 + 0.5 * 6], [5.0, 6.0]]
    assert as_list(run_j("([ + 0j1 * ])/\\. 1 1 1")) == [1 + 1j - 1, 1 + 1j, 1 + 0j]


def test_general_verbs():
    assert as_list(run_j("#\\ 5 6 7")) == [1, 2, 3]
    assert as_list(run_j("#\\. 5 6 7")) == [3, 2, 1]
    # the suffixes of a pure insert of a non-scalar verb are built one item at a time
    assert run_j("(,/\\. 'abc') -: 3 3 $ 'abcbc c  '") is True
    assert run_j("(,/\\ 'abc') -: 3 3 $ 'a  ab abc'") is True
    assert run_j("(<\\ 'abc') -: (,'a') ; 'ab' ; 'abc'") is True
    assert run_j("(<\\. 'abc') -: 'abc' ; 'bc' ; ,'c'") is True
    assert run_j("(<\\ 5) -: , < , 5") is True
    assert as_list(run_j("(+/ , #)\\ 4 5")) == [[4, 1], [9, 2]]


def test_gerund_cycles_over_prefixes():
    assert as_list(run_j("(+/`#)\\ 5 6 7 8")) == [5, 2, 18, 4]


def test_empty_arguments():
    got = run_j("+/\\ i. 0")
    assert as_list(got) == [] and got.dtype == "integer"
    assert as_list(run_j("$ +/\\ 0 3 $ 0")) == [0, 3]
    assert as_list(run_j("$ +/\\. 0 3 $ 0")) == [0, 3]
    assert as_list(run_j("$ <\\ ''")) == [0]
    assert as_list(run_j("$ #\\ i. 0")) == [0]


def test_errors_of_the_verb_pass_through():
    # the first prefix already fails, with the verb's own error
    assert first_line(error_of("j", "(+/ % #)\\ 'ab'")) == first_line(error_of("j", "(+/ % #) , 'a'"))


def test_long_vectors_against_python():
    rnd = random.Random(11)
    n = 300_000
    ints = [rnd.randrange(-(10**12), 10**12) for _ in range(n)]
    floats = [rnd.uniform(-1, 1) for _ in range(n)]
    assert as_list(run_j("+/\\ {x}", ints)) == list(itertools.accumulate(ints))
    assert as_list(run_j("+/\\. {x}", ints)) == suffixes(ints, lambda a, b: a + b)
    assert as_list(run_j("-/\\. {x}", ints)) == suffixes(ints, lambda a, b: a - b)
    assert as_list(run_j(">./\\ {x}", ints)) == list(itertools.accumulate(ints, max))
    # floats accumulate in order, so the bits match Python's left-to-right sums
    assert as_list(run_j("+/\\ {x}", floats)) == list(itertools.accumulate(floats))
    assert as_list(run_j("+/\\. {x}", floats)) == suffixes(floats, lambda a, b: a + b)
    assert as_list(run_j("<./\\. {x}", floats)) == suffixes(floats, min)
    big = [2**62] * 5 + ints
    got = as_list(run_j("+/\\ {x}", big))
    assert got == [float(v) for v in itertools.accumulate(map(float, big))]


def test_wide_items_against_python():
    rnd = random.Random(12)
    for width in (15, 16, 17, 33):
        rows = [[rnd.randrange(-50, 50) for _ in range(width)] for _ in range(40)]
        flat = [v for r in rows for v in r]
        cols = list(zip(*rows))
        shape = f"40 {width}"
        for spelling, op in (("+", lambda a, b: a + b), ("*", lambda a, b: a * b), ("<.", min), (">.", max)):
            data = flat if spelling != "*" else [(v % 4) - 2 or 1 for v in flat]  # no overflow in 40 items
            cols = list(zip(*[data[i * width:(i + 1) * width] for i in range(40)]))
            pre = as_list(run_j(f"{spelling}/\\ ({shape}) $ {{x}}", data))
            assert pre == [list(r) for r in zip(*[list(itertools.accumulate(c, op)) for c in cols])]
        cols = list(zip(*rows))
        suf = as_list(run_j(f"-/\\. ({shape}) $ {{x}}", flat))
        assert suf == [list(r) for r in zip(*[suffixes(list(c), lambda a, b: a - b) for c in cols])]


def test_general_path_on_the_pool_matches_serial():
    rnd = random.Random(13)
    data = [rnd.randrange(-100, 100) for _ in range(4 * 20_000)]
    # -~ has no running scan, so every prefix is reduced on its own, on the pool.
    got = as_list(run_j("-~/\\ 4 20000 $ {x}", data))
    rows = [data[i * 20_000:(i + 1) * 20_000] for i in range(4)]
    want = []
    for k in range(4):
        acc = rows[k]
        for i in range(k - 1, -1, -1):
            acc = [b - a for a, b in zip(rows[i], acc)]
        want.append(acc)
    assert got == want
    assert as_list(run_j("#\\ i. 70000")) == list(range(1, 70001))


PROGRAM = """
a =. (_1 ^ i. 3001) * i. 3001
f =. %: 1 + i. 3001
m =. 50 37 $ 0.5 * i. 7
c =. 20 17 $ 1 + 0j0.01 * 1 o. i. 11
r =. (+/\\ a) , (-/\\. a) , (>./\\ f) , (+/\\ f) , , (+/\\ m) , (-/\\. m) , (<./\\ m) , */\\ m
r , , (*/\\ c) , (+/\\. c)
"""


def _run_with(env_extra):
    code = (
        "import ririvud\n"
        f"print(repr(ririvud.compile('j', {PROGRAM!r}).run([], None, False)[0].tolist()))\n"
    )
    env = dict(os.environ, **env_extra)
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    return out.stdout


def test_levels_agree_bit_for_bit():
    base = _run_with({"ROZUZAZ_EDU_VUZEZ": "baseline"})
    for level in ("v2", "v3", "max"):
        assert _run_with({"ROZUZAZ_EDU_VUZEZ": level}) == base


# ---- long integer sum scans: chunked on the pool, exact, overflow found wherever it falls ----

_LONG = 2**21  # long enough for the pool; chunk edges fall on multiples of 2^15 for 2..64 threads


def _scan(source, x):
    return ririvud.compile("j", source + " {y}").run([x], None, False)[0]


@pytest.mark.parametrize("p", [1, 2**15 - 1, 2**15, 2**16 - 1, 2**16, 2**18 - 1, 2**18, _LONG - 2])
@pytest.mark.parametrize("over", [False, True])
def test_long_sum_scan_overflow_at_chunk_edges(p, over):
    # Ones, with a jump at p that reaches 2^63 - 1 exactly, or one past it, and falls back after.
    x = np.ones(_LONG, np.int64)
    x[p] = 2**63 - 1 - p + over
    x[p + 1] = -x[p]
    for source, y in (("+/\\", x), ("+/\\.", x[::-1].copy())):
        got = _scan(source, y)
        want = np.cumsum(y.astype(np.float64) if over else y)
        if source == "+/\\.":
            want = np.cumsum((y[::-1].astype(np.float64) if over else y[::-1]))[::-1]
        assert got.dtype == ("float" if over else "integer")
        assert np.array_equal(np.asarray(got.tolist()), want)


def test_long_sum_scan_totals_leave_64_bits_but_running_sums_do_not():
    # Within a chunk the sums from 0 would pass 2^63; from the running value before it they do not.
    x = np.tile(np.array([2**62, 2**62, -(2**62), -(2**62)], np.int64), _LONG // 4 + 1)
    x[0] = -(2**62)
    got = _scan("+/\\", x)
    assert got.dtype == "integer" and np.array_equal(np.asarray(got.tolist()), np.cumsum(x))


def test_long_sum_scans_match_numpy():
    rng = np.random.default_rng(3)
    x = rng.integers(-(10**12), 10**12, _LONG + 12345)
    b = rng.integers(0, 2, _LONG + 7).astype(bool)
    assert np.array_equal(np.asarray(_scan("+/\\", x).tolist()), np.cumsum(x))
    assert np.array_equal(np.asarray(_scan("+/\\.", x).tolist()), np.cumsum(x[::-1])[::-1])
    assert np.array_equal(np.asarray(_scan("+/\\", b).tolist()), np.cumsum(b))
