"""J infix x u\\ y: windowed inserts of + * <. >. over boolean, integer, float and complex data
(values, kinds, each window's steps in the insert's order, integer overflow going to floats),
negative window sizes, windows longer than the argument and empty windows, other verbs over
windows, long arguments against Python, and agreement across thread counts and CPU levels."""
import math
import os
import random
import subprocess
import sys

import pytest

from conftest import error_of, first_line, run_j

INF = math.inf
T62 = 2**62


def as_list(v):
    return v.tolist() if hasattr(v, "tolist") else v


def kinds(v):
    """The Python types of the atoms of a nested list."""
    if isinstance(v, list):
        return set().union(*map(kinds, v)) if v else set()
    return {type(v)}


@pytest.mark.parametrize(
    "source, expected",
    [
        (r"3 +/\ i. 10", [3, 6, 9, 12, 15, 18, 21, 24]),
        (r"2 */\ 1 2 3 4", [2, 6, 12]),
        (r"2 <./\ 3 1 4 1 5", [1, 1, 1, 1]),
        (r"2 >./\ 3 1 4 1 5", [3, 4, 4, 5]),
        (r"5 +/\ 1 2 3 4 5", [15]),
        (r"1 +/\ 4 5 6", [4, 5, 6]),
        (r"1 +/\ 5", [5]),  # a scalar is a one-item list
        # booleans: sums are integers; least, greatest, product and windows of one stay
        # booleans, as the insert of each window gives
        (r"3 +/\ 1 1 0 1", [2, 2]),
        (r"2 */\ 1 1 0 1", [True, False, False]),
        (r"2 <./\ 1 1 0 1", [True, False, False]),
        (r"2 >./\ 0 0 1 0", [False, True, True]),
        (r"40 >./\ 40 $ 0 0 1 0", [True]),
        (r"2 */\ 3 2 $ 1 1 0 1 1 1", [[False, True], [False, True]]),
        (r"_2 <./\ 1 1 0 1 1", [True, False, True]),
        (r"1 +/\ 1 0 1", [True, False, True]),
        (r"1 -/\ 1 0 1", [True, False, True]),
        (r"2 +/\ 0.5 1.5 2.5", [2.0, 4.0]),
        (r"2 */\ 0.5 4 3", [2.0, 12.0]),
        (r"2 <./\ 1 _. 3", [1.0, 3.0]),  # NaN items give way
        (r"2 >./\ _ __ 2", [INF, 2.0]),
        # each window folds from its right end, as +/ folds it: 1 + (1e16 + _1e16), then
        # 1e16 + (_1e16 + 1), where _1e16 + 1 rounds back to _1e16
        (r"3 +/\ 1 1e16 _1e16 1", [1.0, 0.0]),
        (r"2 +/\ 1j1 2j2 3j_3", [3 + 3j, 5 - 1j]),
        (r"2 */\ 1j1 1j1 0j1", [2j, -1 + 1j]),
        # overflow: a window's own steps decide, as +/ takes them, and a window that leaves 64
        # bits turns every window to floats, as framing the windows' answers does
        (r"2 +/\ 9223372036854775807 1 2", [9.223372036854776e18, 3.0]),
        (r"3 +/\ 4611686018427387904 4611686018427387904 _4611686018427387904", [T62]),
        (r"3 +/\ _4611686018427387904 4611686018427387904 4611686018427387904", [float(T62)]),
        (r"3 +/\ 4611686018427387904 4611686018427387904 600 600", [2.0**63, float(T62 + 1024)]),
        (r"2 */\ 4294967296 4294967296 3", [1.8446744073709552e19, 12884901888.0]),
        (r"2 <./\ 9223372036854775807 _9223372036854775808", [-9223372036854775808]),
        # items of several atoms fold atom by atom
        (r"2 +/\ i. 4 3", [[3, 5, 7], [9, 11, 13], [15, 17, 19]]),
        (r"3 >./\ 3 2 $ 1 9 8 2 5 5", [[8, 9]]),
        (r"2 +/\ 2 2 $ 0.5 1 1.5 2", [[2.0, 3.0]]),
        (r"2 +/\ 3 2 $ 1 0 1 1 0 1", [[2, 1], [1, 2]]),
        # negative sizes: pieces that do not overlap, the last one shorter
        (r"_3 +/\ i. 10", [3, 12, 21, 9]),
        (r"_2 */\ 1 2 3 4 5", [2, 12, 5]),
        (r"_2 +/\ i. 5 2", [[2, 4], [10, 12], [8, 9]]),
        (r"_5 +/\ 1 2", [3]),
        # empty windows: the insert's identity, boolean like every identity but the extrema
        (r"0 +/\ 1 2 3", [False] * 4),
        (r"0 */\ 1 2 3", [True] * 4),
        (r"0 <./\ 1 2 3", [INF] * 4),
        # other verbs over windows
        (r"3 ]\ i. 5", [[0, 1, 2], [1, 2, 3], [2, 3, 4]]),
        (r"_2 ]\ i. 5", [[0, 1], [2, 3], [4, 0]]),
        (r"2 -/\ 1 5 2 8", [-4, 3, -6]),
        (r"2 (+/ % #)\ 1 2 3 4", [1.5, 2.5, 3.5]),
    ],
)
def test_values_and_kinds(source, expected):
    got = as_list(run_j(source))
    assert got == expected
    assert kinds(got) == kinds(expected)


@pytest.mark.parametrize(
    "source, expected",
    [
        (r"$ 4 +/\ 1 2 3", [0]),  # the probe: +/ of four zeros is a scalar
        (r"$ 5 +/\ i. 3 2", [0, 2]),
        (r"$ 4 <\ 1 2 3", [0]),
        (r"$ 3 +/\ ''", [0, 0]),  # +/ of blanks fails: the plain empty table
        (r"$ _1 +/\ ''", [0]),
        (r"$ _2 ]\ i. 0 3", [0, 0, 3]),
        (r"$ 4 (1 0 + ])\ 1 2 3", [0, 0]),  # the trial window fails: the plain empty table
    ],
)
def test_shapes_without_windows(source, expected):
    assert as_list(run_j(source)) == expected


def test_empty_windows_keep_the_kind():
    assert as_list(run_j(r"4 +/\ 1.5 2.5")) == []
    assert run_j(r"3!:0 (4 +/\ 1.5 2.5)") == 8  # float
    assert run_j(r"3!:0 (4 +/\ 1 2)") == 4  # integer


def test_impure_verb_is_not_probed():
    seen = []
    k = __import__("ririvud").compile("j", r"$ 4 ([: echo +/)\ 1 2 3")
    result, _ = k.run([], seen.append, False)
    assert as_list(result) == [0, 0]
    assert seen == []


def test_nan_sums_take_the_general_path():
    # a NaN makes the typed sum decline; the insert of each window answers
    got = as_list(run_j(r"2 +/\ 1 _. 3 4"))
    assert math.isnan(got[0]) and math.isnan(got[1]) and got[2] == 7.0


def test_product_meeting_infinity_times_zero_is_folded_per_window():
    # the float re-run meets 0 * infinity; each window is then folded by the insert itself
    got = as_list(run_j(r"18 */\ (17 # 4611686018427387904) , 0"))
    assert got == [0]


def test_complex_minimum_has_no_order():
    assert first_line(error_of("j", r"2 <./\ 1j1 2j2")).startswith("domain error")


@pytest.mark.parametrize(
    "source, message",
    [
        (r"1.5 +/\ 1 2 3", "domain error: the window size must be an integer"),
        (r"'a' +/\ 1 2 3", "domain error: the window size must be an integer"),
    ],
)
def test_window_size_errors(source, message):
    assert first_line(error_of("j", source)) == message


def test_near_integer_size():
    assert as_list(run_j(r"(2 + 2^_50) +/\ 1 2 3")) == [3, 5]


def test_each_left_atom_is_a_window_size():
    assert as_list(run_j(r"1 2 +/\ 1 2 3")) == [[1, 2, 3], [3, 5, 0]]


# ---- long arguments against Python ----


def sliding_sums(xs, n):
    out, s = [], sum(xs[:n])
    out.append(s)
    for i in range(n, len(xs)):
        s += xs[i] - xs[i - n]
        out.append(s)
    return out


def block_extrema(xs, n, f):
    """Window minima or maxima by running extrema in blocks of n, in plain Python."""
    m = len(xs)
    pre, suf = [0] * m, [0] * m
    for s in range(0, m, n):
        e = min(m, s + n)
        pre[s] = xs[s]
        for i in range(s + 1, e):
            pre[i] = f(pre[i - 1], xs[i])
        suf[e - 1] = xs[e - 1]
        for i in range(e - 2, s - 1, -1):
            suf[i] = f(xs[i], suf[i + 1])
    return [suf[w] if w % n == 0 else f(suf[w], pre[w + n - 1]) for w in range(m - n + 1)]


LONG = 100003  # above the parallel threshold, not a multiple of the sizes


@pytest.mark.parametrize("n", [1, 2, 7, 1000, 65536, LONG - 1, LONG])
def test_long_integer_windows(n):
    rng = random.Random(n)
    xs = [rng.randrange(-(10**12), 10**12) for _ in range(LONG)]
    assert as_list(run_j(f"{n} +/\\ {{x}}", xs)) == sliding_sums(xs, n)
    assert as_list(run_j(f"{n} <./\\ {{x}}", xs)) == block_extrema(xs, n, min)
    assert as_list(run_j(f"{n} >./\\ {{x}}", xs)) == block_extrema(xs, n, max)


def test_long_products():
    rng = random.Random(5)
    xs = [rng.choice([1, 1, 1, -1, 2, 1, 1, 1]) for _ in range(LONG)]
    got = as_list(run_j("40 */\\ {x}", xs))
    want = [math.prod(xs[i : i + 40]) for i in range(LONG - 39)]
    assert got == want


def test_long_booleans():
    rng = random.Random(9)
    bs = [rng.random() < 0.3 for _ in range(LONG)]
    ints = [int(b) for b in bs]
    assert as_list(run_j("50 +/\\ {x}", bs)) == sliding_sums(ints, 50)
    assert as_list(run_j("3 */\\ {x}", bs)) == block_extrema(ints, 3, min)
    assert as_list(run_j("3 >./\\ {x}", bs)) == block_extrema(ints, 3, max)


@pytest.mark.parametrize("n", [3, 500])
def test_long_float_sums(n):
    rng = random.Random(n)
    xs = [rng.uniform(-1000, 1000) for _ in range(LONG)]
    got = as_list(run_j(f"{n} +/\\ {{x}}", xs))
    want = [math.fsum(xs[i : i + n]) for i in range(LONG - n + 1)]
    assert len(got) == len(want)
    assert all(abs(g - w) <= 1e-9 * n * 1000 for g, w in zip(got, want))
    assert as_list(run_j(f"{n} <./\\ {{x}}", xs)) == block_extrema(xs, n, min)


def test_long_integer_overflow_goes_to_floats():
    xs = [T62] * 3 + list(range(LONG))
    got = as_list(run_j("4 +/\\ {x}", xs))
    assert kinds(got) == {float}
    want = sliding_sums(xs, 4)
    assert all(math.isclose(g, w, rel_tol=1e-15) for g, w in zip(got, want))


def test_long_items_against_python():
    rng = random.Random(2)
    rows = [[rng.randrange(-100, 100) for _ in range(3)] for _ in range(30001)]
    got = as_list(run_j("77 +/\\ {x}", rows))
    cols = [sliding_sums([r[j] for r in rows], 77) for j in range(3)]
    assert got == [list(t) for t in zip(*cols)]


def test_long_complex_sums():
    zs = [complex(i % 7, -(i % 5)) for i in range(LONG)]
    got = as_list(run_j("9 +/\\ {x}", zs))
    want = [sum(zs[i : i + 9]) for i in range(LONG - 8)]
    assert got == want  # small whole parts: exact in any grouping


# ---- threads and CPU levels ----

PROGRAM = r"""
y =. 0.001 * (_1 ^ i. 200001) * i. 200001
r =. (7 +/\ y) , (7 */\ 1 + 1e_6 * y) , (300 <./\ y) , 5 >./\ y
r , (9 +/\ 1 + 0j0.001 * 2 o. i. 200001) , 3 */\ 1 + 0j0.0001 * i. 200001
"""


def _run_with(env_extra):
    code = (
        "import ririvud\n"
        f"v = ririvud.compile('j', {PROGRAM!r}).run([], None, False)[0]\n"
        "print(repr(v.tolist()))\n"
    )
    env = dict(os.environ, **env_extra)
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True).stdout


def test_threads_and_levels_agree_bit_for_bit():
    base = _run_with({"REVERAR_ODURIZA": "1", "ROZUZAZ_EDU_VUZEZ": "baseline"})
    for threads, level in (("3", "baseline"), ("8", "v2"), ("4", "v3"), ("5", "max")):
        assert _run_with({"REVERAR_ODURIZA": threads, "ROZUZAZ_EDU_VUZEZ": level}) == base


@pytest.mark.parametrize(
    "source, expected",
    [
        (r"2 (+/`(*/))\ 1 2 3 4 5", [3, 6, 7, 20]),
        (r"_2 (+/`(*/))\ 1 2 3 4 5", [3, 12, 5]),
        (r"3 (+/`(*/)`(>./))\ 1 2 3 4 5 6", [6, 24, 5, 15]),
        (r"2 (+/`(-/))\ 2 3 $ i. 6", [[3, 5, 7]]),
    ],
)
def test_a_gerund_takes_turns_over_the_windows(source, expected):
    assert as_list(run_j(source)) == expected
