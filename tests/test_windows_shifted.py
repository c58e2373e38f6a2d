"""Windows taken every one at once: pairwise and wider inserts of any scalar dyad as passes over
shifted sections, infixes of forks of window tines, and the prefix gcd and lcm scans of floats.
Each is compared with a spelling that folds window by window (or prefix by prefix): the same
values bit for bit, the same kinds, or the same error."""
import math

import numpy as np
import pytest

import ririvud


def outcome(lang, source, *args, **kw):
    """What a user sees: the value's kind, shape and bits with its display, or the error."""
    try:
        value, display = ririvud.compile(lang, source, **kw).run(list(args), None, True)
    except ririvud.VornError as e:
        return ("error", e.args[0].split("\n", 1)[0])
    return (getattr(value, "dtype", None), getattr(value, "shape", None), bits(value), display)


def bits(v):
    """Values with every float's bits (signed zeros and NaNs told apart)."""
    if hasattr(v, "tolist"):
        v = v.tolist()
    if isinstance(v, list):
        return [bits(e) for e in v]
    if isinstance(v, float):
        return float.hex(v)
    if isinstance(v, complex):
        return (float.hex(v.real), float.hex(v.imag))
    return repr(v)


J_DYADS = "+ - * % <. >. ^ | = ~: < <: > >: +. *. ! %: ^. o. j. r.".split()
APL_DYADS = "+ - × ÷ ⌊ ⌈ * | = ≠ < ≤ > ≥ ∧ ∨ ! ⍟ ○".split()

J_DATA = [
    "_3 0 7 2 _5 4 4 9 _1 0 1",
    "1 0 0 1 1 0 1 1",
    "2.5 _1.25 0 3.75 1e300 _1e300 0.5 _0.5 3",
    "4611686018427387904 _4611686018427387904 9007199254740995 2 9223372036854775807 1",
    "1j2 3j_1 0 2j2 1",
    "1x 2 3 _4",
    "1r2 3r4 _1 2",
    "'abcaab'",
    "1;2;3",
    "4 3 $ _4 2 7 0 1 3 9 _2 5 5 1 8",
    "i. 0",
    ",5",
]


# Sums, products, minima and maxima keep the windowed fold kernels, which group a long window's
# steps by blocks: only their commuted forms are compared here
# (short windows are compared below).
KERNEL_FOLDS = {"+", "*", "<.", ">.", "×", "⌊", "⌈"}


@pytest.mark.parametrize("data", J_DATA)
@pytest.mark.parametrize("f", J_DYADS)
@pytest.mark.parametrize("n", ["2", "3", "12"])
def test_j_windows_of_each_dyad_fold_as_each_window(n, f, data):
    if f not in KERNEL_FOLDS:
        assert outcome("j", f"{n} {f}/\\ {data}") == outcome("j", f"{n} {f}/@]\\ {data}")
    assert outcome("j", f"{n} {f}~/\\ {data}") == outcome("j", f"{n} {f}~/@]\\ {data}")


APL_DATA = [
    "¯3 0 7 2 ¯5 4 4 9 ¯1 0 1",
    "1 0 0 1 1 0 1 1",
    "2.5 ¯1.25 0 3.75 1E300 ¯1E300 0.5 ¯0.5 3",
    "4611686018427387904 ¯4611686018427387904 9007199254740995 2 9223372036854775807 1",
    "1J2 3J¯1 0 2J2 1",
    "'abcaab'",
    "(1 2)(3 4)(5 6)",
    "4 3⍴¯4 2 7 0 1 3 9 ¯2 5 5 1 8",
    "⍬",
    ",5",
]


@pytest.mark.parametrize("data", APL_DATA)
@pytest.mark.parametrize("f", APL_DYADS)
@pytest.mark.parametrize("n", ["2", "¯2", "3", "¯3", "12"])
def test_apl_windows_of_each_dyad_fold_as_each_window(n, f, data):
    if f in "○*⍟" and "⍴" in data:
        return  # a row of an insert goes complex whole, while a function's atoms go one by one
    spellings = [(f, f"{{⍺{f}⍵}}"), (f + "⍨", f"{{⍵{f}⍺}}")]
    for g, d in spellings if f not in KERNEL_FOLDS else spellings[1:]:
        for op in "/⌿":
            fast, each = outcome("apl", f"{n} {g}{op} {data}"), outcome("apl", f"{n} {d}{op} {data}")
            if fast[1] == (0,) and each[1] == (0,):
                fast, each = fast[1:], each[1:]  # no windows: the kind is a probe's, not a fold's
            assert fast == each


@pytest.mark.parametrize(
    "values",
    [
        [1.0, math.nan, 2.0, math.inf, -math.inf, 0.0, -0.0, 3.0],
        [math.inf, math.inf, -math.inf, 0.0, math.nan],
    ],
)
@pytest.mark.parametrize("lang, f", [("j", "-"), ("j", "%"), ("j", "*"), ("j", "<"), ("apl", "-"), ("apl", "÷"), ("apl", "×")])
def test_nan_and_infinities_fold_as_each_window(lang, f, values):
    y = np.array(values)
    if lang == "j":
        assert outcome("j", f"2 {f}/\\ {{y}}", y) == outcome("j", f"2 {f}/@]\\ {{y}}", y)
        assert outcome("j", f"3 {f}/\\ {{y}}", y) == outcome("j", f"3 {f}/@]\\ {{y}}", y)
    else:
        assert outcome("apl", f"2 {f}/ {{y}}", y) == outcome("apl", f"2 {{⍺{f}⍵}}/ {{y}}", y)
        assert outcome("apl", f"¯3 {f}/ {{y}}", y) == outcome("apl", f"¯3 {{⍺{f}⍵}}/ {{y}}", y)


def value(lang, source, *args, **kw):
    return np.asarray(ririvud.compile(lang, source, **kw).run(list(args), None, False)[0].tolist())


def test_long_pairwise_differences_against_numpy():
    y = np.random.default_rng(3).integers(-(10**6), 10**6, 200_001)
    assert np.array_equal(value("j", "2 -/\\ {y}", y), y[:-1] - y[1:])
    assert np.array_equal(value("apl", "2-/{y}", y), y[:-1] - y[1:])
    b = y % 3 == 0
    assert np.array_equal(value("apl", "2≠/{y}", b), b[:-1] != b[1:])
    assert np.array_equal(value("j", "3 -/\\ {y}", y), y[:-2] - (y[1:-1] - y[2:]))


J_TINES = ["+/ % #", ">./ - <./", "{. - {:", "# * {.", "-/ % #", "{: = {.", "+/ - -/"]
J_TINE_DATA = [
    "_3 0 7 2 _5 4 4 9 _1 0 1",
    "1 0 0 1 1 0 1 1",
    "4 3 $ _4 2 7 0 1 3 9 _2 5 5 1 8",
    "9223372036854775807 9223372036854775807 _9223372036854775807 5",
    "1x 2 3 _4",
    "'abcaab'",
    "1;2;3",
    "i. 0",
    ",5",
]


@pytest.mark.parametrize("data", J_TINE_DATA)
@pytest.mark.parametrize("n", ["1", "2", "3", "4", "12"])
@pytest.mark.parametrize("u", J_TINES + ["{.", "{:", "]", "["])
def test_j_infix_of_tines_as_each_window(u, n, data):
    """Whole numbers are folded exactly on any path; sums that leave 64 bits are the infix's."""
    fast = outcome("j", f"{n} ({u})\\ {data}")
    if "+/" in u and "922337" in data:
        # A sum's windows go to floats together: the fork reads what the infix of +/ gives.
        tine = u.replace("+/", f"({n} +/\\ y)").replace("-/", f"({n} -/\\ y)").replace("#", n)
        assert fast == outcome("j", f"y =. {data}\n{tine}")
    else:
        assert fast == outcome("j", f"{n} ({u})@]\\ {data}")


@pytest.mark.parametrize("n", [1, 2, 10, 37])
def test_moving_means_of_floats_read_the_window_sums(n):
    y = np.random.default_rng(n).random(1000) * 100 - 50
    fast = outcome("j", f"{n} (+/ % #)\\ {{y}}", y)
    assert fast == outcome("j", f"({n} +/\\ {{y}}) % {n}", y)
    assert outcome("j", f"{n} (>./ - <./)\\ {{y}}", y) == outcome("j", f"{n} (>./ - <./)@]\\ {{y}}", y)
    got = value("j", f"{n} (+/ % #)\\ {{y}}", y)
    assert np.allclose(got, np.convolve(y, np.ones(n) / n, "valid"))


def test_whole_windows_as_a_table():
    y = np.arange(12, dtype=np.int64)
    got = value("j", "4 ]\\ {y}", y)
    assert np.array_equal(got, np.lib.stride_tricks.sliding_window_view(y, 4))


SCAN_DATA = [
    "0.125 × 8 3 40 12 6 36 20 1",
    "0.5 0.25 3 0 0.75 2.5",
    "0.1 0.3 0.25 1.5 0.05",
    "2 4 6 9 15 0 35",
    "1E18 1E17 3 0.5",
    "9007199254740993 3 5 7",
    "2×1E15 3E15 5E15 7E15",
    "1E¯15 2E¯15 0.25",
    "¯0.5 0.25 1",
    "0.5 ¯0.25 1",
    "1 0.5 (÷3) 2",
    "0.0625 0.375 1E10",
]


@pytest.mark.parametrize("data", SCAN_DATA)
@pytest.mark.parametrize("f", ["∨", "∧"])
@pytest.mark.parametrize("ct", [None, 1e-10])
def test_apl_gcd_and_lcm_scans_of_floats_as_each_prefix(f, data, ct):
    kw = {} if ct is None else {"comparison_tolerance": ct}
    assert outcome("apl", f"{f}\\ {data}", **kw) == outcome("apl", f"⊃{f}/¨,\\ {data}", **kw)
    table = f"M←4 3⍴0.125×8 3 40 12 6 36 20 1 5 10 2 4 ⋄ "
    assert outcome("apl", table + f"{f}⍀M", **kw) == outcome("apl", table + f"⊃{{{f}⌿(⍵,3)↑M}}¨⍳≢M", **kw)


@pytest.mark.parametrize("data", SCAN_DATA + ["4 3 $ 0.125 * 8 3 40 12 6 36 20 1 5 10 2 4", "1.5 __ 2"])
@pytest.mark.parametrize("f", ["+.", "*."])
def test_j_gcd_and_lcm_scans_of_floats_as_each_prefix(f, data):
    j = data.replace("¯", "_").replace("×", "*").replace("÷", "%").replace("E", "e")
    assert outcome("j", f"{f}/\\ {j}") == outcome("j", f"{f}/@]\\ {j}")


@pytest.mark.parametrize(
    "values", [[0.5, -0.0, 0.25, 0.0, 1.5], [0.25, math.inf, 0.5], [0.25, math.nan, 0.5], [-0.0, 0.0, 4.0]]
)
def test_gcd_scans_of_zeros_and_infinities(values):
    y = np.array(values)
    for f in ("∨", "∧"):
        assert outcome("apl", f"{f}\\{{y}}", y) == outcome("apl", f"⊃{f}/¨,\\{{y}}", y)
    for f in ("+.", "*."):
        assert outcome("j", f"{f}/\\ {{y}}", y) == outcome("j", f"{f}/@]\\ {{y}}", y)


def _long_scan_lists():
    rng = np.random.default_rng(41)
    eighths = rng.integers(1, 41, 300) * 0.125
    signs = np.where(rng.random(300) < 0.3, -1.0, 1.0)
    holes = np.where(rng.random(300) < 0.02, 0.0, eighths * signs)
    return {
        # the lcm passes 10^12 units within a few dozen items and the tolerant steps take over
        "eighths": eighths,
        "signed eighths with zeros": holes,
        "negative zero first": np.concatenate([[-0.0], eighths[:100]]),
        "NaN inside": np.concatenate([eighths[:80], [math.nan], eighths[80:160]]),
        "thirds": rng.integers(1, 30, 200) / 3.0,
        "wide": np.concatenate([rng.integers(1, 10**6, 100) * 0.5, rng.integers(1, 99, 100) * 1e15]),
        # whole numbers whose lcm leaves 2^53 and then 64 bits as floats
        "whole past 64 bits": rng.integers(1, 256, 200).astype(float),
        "whole with halves": np.concatenate([rng.integers(1, 256, 100).astype(float), [0.5, 1.5], eighths[:60]]),
        # past 2^63 every element takes the float step, whole or not
        "past 2^63": np.concatenate([[2.0**70, 3.0], eighths[:50] * signs[:50], [2**62 + 2**40, 7.0], eighths[50:100]]),
    }


LONG_SCAN_LISTS = _long_scan_lists()


@pytest.mark.parametrize("data", LONG_SCAN_LISTS, ids=list(LONG_SCAN_LISTS))
@pytest.mark.parametrize("lang, new, old, kw", [
    ("j", "*./\\ {y}", "*./@]\\ {y}", {}),
    ("j", "+./\\ {y}", "+./@]\\ {y}", {}),
    ("j", "*./\\ {y}", "*./@]\\ {y}", {"comparison_tolerance": 0}),
    ("j", "*./\\ {y}", "*./@]\\ {y}", {"comparison_tolerance": 2**-30}),
    ("j", "*./\\ {y}", "*./@]\\ {y}", {"comparison_tolerance": 2**-48}),
    ("apl", "∧\\{y}", "⊃∧/¨,\\{y}", {}),
    ("apl", "∨\\{y}", "⊃∨/¨,\\{y}", {}),
    ("apl", "∧\\{y}", "⊃∧/¨,\\{y}", {"gcd_rule": "exact"}),
    ("apl", "∧\\{y}", "⊃∧/¨,\\{y}", {"comparison_tolerance": 1e-10}),
], ids=["J lcm", "J gcd", "J lcm exact", "J lcm wide tolerance", "J lcm least tolerance", "APL lcm", "APL gcd", "APL lcm exact rule",
        "APL lcm wide tolerance"])
def test_long_float_gcd_and_lcm_scans_as_each_prefix(lang, new, old, kw, data):
    """Past what the running value holds exactly, each prefix takes its own tolerant steps; the
    scan that shares their ends gives every prefix's value, bit for bit."""
    y = LONG_SCAN_LISTS[data]
    assert outcome(lang, new, y, **kw) == outcome(lang, old, y, **kw)


@pytest.mark.parametrize("values", [
    [0.5, 0.25, math.inf], [math.inf, 0.5, 0.25], [0.125] * 40 + [-math.inf] + [0.375] * 5,
])
def test_long_float_lcm_scans_meeting_infinities(values):
    y = np.array(values)
    assert outcome("j", "*./\\ {y}", y) == outcome("j", "*./@]\\ {y}", y)
    assert outcome("apl", "∧\\{y}", y) == outcome("apl", "⊃∧/¨,\\{y}", y)


@pytest.mark.parametrize("hi", [256, 10**6, 2**40, 2**62])
def test_lcm_scans_along_rows_past_64_bits(hi):
    """Each row's prefixes as their own folds, the rows' kinds framed as the general path frames them."""
    rng = np.random.default_rng(hi % 1000)
    y = rng.integers(1, hi, (30, 70)) * np.where(rng.random((30, 70)) < 0.2, -1, 1)
    y[3, 20] = 0
    assert outcome("j", "*./\\\"1 {y}", y) == outcome("j", "*./@]\\\"1 {y}", y)
    assert outcome("apl", "∧\\{y}", y) == outcome("apl", "⊃{⊃∧/¨,\\⍵}¨↓{y}", y)


def _moving_data():
    rng = np.random.default_rng(29)
    floats = rng.random(203) * 2000 - 1000
    special = floats.copy()
    special[[7, 50, 51, 120]] = [math.nan, math.inf, -math.inf, -0.0]
    special[150:160] = -0.0
    ints = rng.integers(-(10**9), 10**9, 203)
    wide = ints.copy()
    wide[[60, 61, 62, 100, 140]] = [2**62, 2**62, -(2**62), 2**63 - 1, -(2**63)]
    return {
        "floats": floats,
        "NaN, infinities and -0": special,
        "ints": ints,
        "ints leaving 64 bits": wide,
        "booleans": floats > 0,
        "empty": floats[:0],
        "one": floats[:1],
        "five": floats[:5],
        "ten ints": ints[:10],
    }


MOVING_DATA = _moving_data()
# Each fast spelling (N the window size, {y} the data) beside one the infix cannot see through,
# which applies the verb to each window.
J_MOVING = [
    ("j", "N (+/ % #)\\ {y}", "N (+/ % #)@]\\ {y}"),
    ("j", "N +/\\ {y}", "N +/@]\\ {y}"),
    ("j", "N */\\ {y}", "N */@]\\ {y}"),
    ("j", "N >./\\ {y}", "N >./@]\\ {y}"),
    ("j", "N (>./ - <./)\\ {y}", "N (>./ - <./)@]\\ {y}"),
    ("j", "N {.\\ {y}", "N {.@]\\ {y}"),
    ("j", "N {:\\ {y}", "N {:@]\\ {y}"),
    ("j", "N ]\\ {y}", "N ]@]\\ {y}"),
    ("j", "(N +/\\ {y}) % N", "(N +/@]\\ {y}) % N"),
    ("j", "N (+/ % #)\\ {y}", "N (3 : '(+/ % #) y')\\ {y}"),
]
APL_MOVING = [
    ("apl", "(N+/{y})÷N", "(N{⍺+⍵}/{y})÷N"),
    ("apl", "N+/{y}", "N{⍺+⍵}/{y}"),
    ("apl", "N×/{y}", "N{⍺×⍵}/{y}"),
    ("apl", "N⌈/{y}", "N{⍺⌈⍵}/{y}"),
    ("apl", "N⌊⌿{y}", "N{⍺⌊⍵}⌿{y}"),
]
# APL's dyads answer integers for booleans where its inserts keep booleans: on booleans each
# window is reduced by the insert itself.
APL_EACH_INSERT = {"(N+/{y})÷N": "(+/¨N,/{y})÷N", "N+/{y}": "+/¨N,/{y}", "N×/{y}": "×/¨N,/{y}",
                   "N⌈/{y}": "⌈/¨N,/{y}", "N⌊⌿{y}": "⌊/¨N,⌿{y}"}


@pytest.mark.parametrize("data", MOVING_DATA, ids=list(MOVING_DATA))
@pytest.mark.parametrize("lang, fast, each", J_MOVING + APL_MOVING)
def test_moving_folds_as_each_window(lang, fast, each, data):
    """Windows shorter than the insert's lanes: each takes the steps its own insert takes, from
    its right end (its left end for APL's negative sizes), the same bits, kinds and errors."""
    y = MOVING_DATA[data]
    if lang == "apl" and data == "booleans":
        each = APL_EACH_INSERT[fast]
    for n in [1, 2, 3, 10, 31, -2, -10]:
        size = str(n) if n >= 0 else ("_" if lang == "j" else "¯") + str(-n)
        got = outcome(lang, fast.replace("N", size), y)
        want = outcome(lang, each.replace("N", size), y)
        if got[0] != "error" and got[1][:1] == (0,):
            if "3 :" in each:
                continue  # no windows: a definition is not applied to a trial window
            if got[1] == want[1] == (0,):
                got, want = got[1:], want[1:]  # no windows: the kind is a probe's, not a fold's
        assert got == want, n


@pytest.mark.parametrize("data", [
    "1x 2 3 _4 5", "1r2 3r4 _1 2", "1;2;3;4", "'abcd'", "4 2 $ 0.5 _0 1e300 1e300 3 _. 2 1", "1j2 3 0j_1 4",
])
@pytest.mark.parametrize("u", ["+/ % #", ">./ - <./", "+/", "*/"])
def test_moving_folds_of_other_data_fall_back(u, data):
    for n in ("1", "2", "3", "_2"):
        assert outcome("j", f"{n} ({u})\\ {data}") == outcome("j", f"{n} ({u})@]\\ {data}"), n


def _pair_lists():
    """Float lists for the tolerant pairwise comparisons, long enough for whole blocks of results
    and their looks: lists with and without near neighbours, runs of them, the specials."""
    rng = np.random.default_rng(53)
    specials = [0.0, -0.0, math.inf, -math.inf, math.nan, 5e-324, -5e-324, 1e-310, 2.2250738585072014e-308,
                1.0, -1.0, 1e308, -1e308]
    steps = [0, 2**-45, 2**-44, 2**-43, 1e-14, -1e-14, 1e-13, 5e-14, -2**-44]
    return {
        "random": rng.random(300),
        "runs of equals": np.repeat(rng.random(12) - 0.5, 25),
        # 1 and 1 + 1e-15 are equal within either default tolerance
        "within the tolerance": 1 + rng.integers(-2, 3, 300) * 1e-15,
        "about the tolerance": 2.0 * (1 + rng.choice(steps, 300)),
        "negative about the tolerance": -3.0 * (1 + rng.choice(steps, 300)),
        "specials": rng.choice(specials, 300),
        "sparse matches": np.where(rng.random(300) < 0.03, 0.5, rng.random(300)),
        "runs then none": np.concatenate([np.repeat([1.0, 2.0], 70), rng.random(100), np.repeat([3.0], 60)]),
        "subnormal neighbours": rng.integers(1, 6, 300) * 5e-324 * rng.choice([1, -1], 300),
        "wide magnitudes": rng.random(300) * 10.0 ** rng.integers(-300, 300, 300),
        # neighbours equal within a tolerance of 1e-3 only, some bits apart
        "near at a wide tolerance": np.repeat(rng.random(30) + 0.5, 10) * (1 + rng.uniform(-4e-4, 4e-4, 300)),
    }


PAIR_LISTS = _pair_lists()


def tolerant_ne(u, w, ct, smaller):
    """One pair under tolerant ~:, in Python's doubles: J scales the tolerance by the smaller
    magnitude, APL by the larger."""
    u, w = float(u), float(w)
    m = min(abs(u), abs(w)) if smaller else max(abs(u), abs(w))
    return not (u == w or abs(u - w) < ct * m)


@pytest.mark.parametrize("data", PAIR_LISTS, ids=list(PAIR_LISTS))
@pytest.mark.parametrize("size", [0, 1, 2, 31, 33, 64, 65, 300])
@pytest.mark.parametrize("lang, fast, each, kw", [
    ("j", "2 ~:/\\ {y}", "2 ~:/@]\\ {y}", {}),
    ("j", "2 =/\\ {y}", "2 =/@]\\ {y}", {}),
    ("j", "_2 ~:/\\ {y}", "_2 ~:/@]\\ {y}", {}),
    ("j", "2 ~:/\\ {y}", "2 ~:/@]\\ {y}", {"comparison_tolerance": 0}),
    ("j", "2 ~:/\\ {y}", "2 ~:/@]\\ {y}", {"comparison_tolerance": 1e-3}),
    ("j", "2 ~:/\\ {y}", "2 ~:/@]\\ {y}", {"comparison_tolerance": 0.02}),
    ("apl", "2≠/{y}", "2{⍺≠⍵}/{y}", {}),
    ("apl", "2=/{y}", "2{⍺=⍵}/{y}", {}),
    ("apl", "¯2≠/{y}", "¯2{⍺≠⍵}/{y}", {}),
    ("apl", "2≠/{y}", "2{⍺≠⍵}/{y}", {"comparison_tolerance": 1e-10}),
], ids=["J ~:", "J =", "J _2 ~:", "J ~: exact", "J ~: wide tolerance", "J ~: widest tolerance", "APL ≠", "APL =",
        "APL ¯2≠", "APL ≠ wider tolerance"])
def test_tolerant_pairwise_comparisons_of_floats_as_each_window(lang, fast, each, kw, size, data):
    """Tolerant = and ~: of neighbours as one pass over the shifted lists, which passes over the
    blocks with no near pair: the values, kinds and errors of each window's own comparison."""
    y = PAIR_LISTS[data][:size]
    got, want = outcome(lang, fast, y, **kw), outcome(lang, each, y, **kw)
    if lang == "apl" and got[1] == (0,) and want[1] == (0,):
        got, want = got[1:], want[1:]  # no windows: the kind is a probe's, not a comparison's
    assert got == want
    if size >= 2 and fast.startswith("2"):
        ct = kw.get("comparison_tolerance", 2**-44 if lang == "j" else 1e-13)
        ne = [tolerant_ne(u, w, ct, lang == "j") for u, w in zip(y[:-1], y[1:])]
        want = ne if ("~:" in fast or "≠" in fast) else [not v for v in ne]
        assert value(lang, fast, y, **kw).tolist() == [int(v) for v in want]


@pytest.mark.parametrize("data", PAIR_LISTS, ids=list(PAIR_LISTS))
@pytest.mark.parametrize("lang, source", [("j", "{x} ~: {y}"), ("j", "{x} = {y}"), ("apl", "{x}≠{y}"), ("apl", "{x}={y}")])
def test_tolerant_comparisons_of_two_float_lists(lang, source, data):
    """The dyad on two lists, at every offset of their starts against the blocks of results."""
    y = PAIR_LISTS[data]
    ct, ne = 2**-44 if lang == "j" else 1e-13, "~:" in source or "≠" in source
    for at in range(4):
        u, w = y[at:-1], y[at + 1:]
        want = [int(tolerant_ne(a, b, ct, lang == "j") == ne) for a, b in zip(u, w)]
        assert value(lang, source, u, w).tolist() == want
        assert value(lang, source, w, u).tolist() == want


@pytest.mark.parametrize("data", ["random", "runs of equals", "within the tolerance", "specials"])
def test_tolerant_pairwise_comparisons_of_table_rows(data):
    t = PAIR_LISTS[data][:240].reshape(80, 3)
    for f in ("~:", "="):
        assert outcome("j", f"2 {f}/\\ {{y}}", t) == outcome("j", f"2 {f}/@]\\ {{y}}", t)
    for f in ("≠", "="):
        assert outcome("apl", f"2{f}⌿{{y}}", t) == outcome("apl", f"2{{⍺{f}⍵}}⌿{{y}}", t)
        assert outcome("apl", f"2{f}/{{y}}", t) == outcome("apl", f"2{{⍺{f}⍵}}/{{y}}", t)


CHAR_LISTS = {
    "ascii": "abccba  aab" * 30,
    "outside ascii": "aéé€€𝄞𝄞xé€a" * 30,
    "one kind": "ü" * 100,
    "one": "€",
    "two": "€€",
    "none": "",
}


@pytest.mark.parametrize("data", CHAR_LISTS, ids=list(CHAR_LISTS))
def test_pairwise_comparisons_of_characters_as_each_window(data):
    y = CHAR_LISTS[data]
    j = "(,{y})"  # a one-character str is an atom
    for f in ("~:", "="):
        for n in ("2", "_2"):
            assert outcome("j", f"{n} {f}/\\ {j}", y) == outcome("j", f"{n} {f}/@]\\ {j}", y)
    for f in ("≠", "="):
        for n in ("2", "¯2"):
            got, want = outcome("apl", f"{n}{f}/{j}", y), outcome("apl", f"{n}{{⍺{f}⍵}}/{j}", y)
            if got[1] == (0,) and want[1] == (0,):
                got, want = got[1:], want[1:]  # no windows: the kind is a probe's
            assert got == want
    if len(y) >= 2:
        assert value("j", f"2 ~:/\\ {j}", y).tolist() == [int(a != b) for a, b in zip(y, y[1:])]


def _bool_lists():
    rng = np.random.default_rng(59)
    return {
        "random": rng.random(300) < 0.5,
        "ones": np.ones(100, dtype=bool),
        "runs": np.repeat(rng.random(20) < 0.5, 15),
    }


BOOL_LISTS = _bool_lists()


@pytest.mark.parametrize("data", BOOL_LISTS, ids=list(BOOL_LISTS))
@pytest.mark.parametrize("size", [0, 1, 2, 15, 16, 17, 33, 300])
@pytest.mark.parametrize("lang, fast, each", [
    ("j", "2 -/\\ {y}", "2 -/@]\\ {y}"),
    ("j", "_2 -/\\ {y}", "_2 -/@]\\ {y}"),
    ("j", "2 -~/\\ {y}", "2 -~/@]\\ {y}"),
    ("j", "2 +~/\\ {y}", "2 +~/@]\\ {y}"),
    ("j", "2 *~/\\ {y}", "2 *~/@]\\ {y}"),
    ("apl", "2-/{y}", "2{⍺-⍵}/{y}"),
    ("apl", "¯2-/{y}", "¯2{⍺-⍵}/{y}"),
    ("apl", "2-⍨/{y}", "2{⍵-⍺}/{y}"),
    ("apl", "2⌈⍨/{y}", "2{⍵⌈⍺}/{y}"),
    ("apl", "2⌊⍨/{y}", "2{⍵⌊⍺}/{y}"),
])
def test_pairwise_arithmetic_of_booleans_as_each_window(lang, fast, each, size, data):
    """Booleans to integers straight from their bytes: each window's value and kind."""
    y = BOOL_LISTS[data][:size]
    assert outcome(lang, fast, y) == outcome(lang, each, y)


@pytest.mark.parametrize("lang, f, numpy_f", [
    ("j", "+", np.add), ("j", "-", np.subtract), ("j", "*", np.multiply), ("j", "<.", np.minimum),
    ("j", ">.", np.maximum), ("apl", "-", np.subtract), ("apl", "⌈", np.maximum),
])
def test_arithmetic_of_two_boolean_lists(lang, f, numpy_f):
    y = BOOL_LISTS["random"]
    for at in range(3):
        u, w = y[at:-1], y[at + 1:]
        assert value(lang, f"{{x}} {f} {{y}}", u, w).tolist() == numpy_f(u.astype(np.int64), w.astype(np.int64)).tolist()
    # Rows as items; the commuted dyad, as the windowed fold kernels keep + * <. >. themselves.
    t = y[:240].reshape(80, 3)
    if lang == "j":
        assert outcome("j", f"2 {f}~/\\ {{y}}", t) == outcome("j", f"2 {f}~/@]\\ {{y}}", t)
    else:
        assert outcome("apl", f"2{f}⍨⌿{{y}}", t) == outcome("apl", f"2{{⍵{f}⍺}}⌿{{y}}", t)
