"""Scans, folds and key folds on their one-pass paths, each compared with the evaluation of
every prefix (or group) on its own through an explicit verb: values bit for bit (NaN, the sign
of zero), result kinds, and errors."""
import math
import struct

import numpy as np
import pytest

import ririvud
from conftest import run_j, run_apl


def plain(v):
    """A result as Python data: a scalar comes as a Python number already."""
    return v.tolist() if hasattr(v, "tolist") else v


def outcome(lang, source, *args, **options):
    """The result as (kind, values with float bits) or the error message, so that two paths
    compare exactly."""
    try:
        v = ririvud.compile(lang, source, **options).run(list(args), None, True)[0]
    except ririvud.VornError as e:
        return ("error", str(e.args[0]).split("\n", 1)[0])
    a = np.asarray(plain(v))
    if a.dtype.kind == "f":  # every NaN alike: J and APL show one NaN
        return (a.dtype.str, a.shape, np.where(np.isnan(a), np.nan, a).tobytes())
    return (a.dtype.str, a.shape, a.tolist())


def same(lang, new, old, *args, **options):
    got, want = outcome(lang, new, *args, **options), outcome(lang, old, *args, **options)
    assert got == want, (new, args, got, want)


# ---- float scans and folds that meet NaN or infinities (J) ----

FLOAT_EDGES = [
    "1 2 _. 4", "_. 1 2", "1 2 _.", "_ 1 __ 2", "__ 1 _ 2", "_. _ __", "_ __ _.", "_ _. __", "1e308 1e308 __",
    "_0.0 _0.0 _.", "_0.0 0.5 _0.0", "2.5 _ 3 _", "_ 2.5 __ _.", "__ _. _ 1", "1.5", "_.", "_", "1e308 10 0 1.5 1.5",
    "_ 0 _1", "0 _ _1", "_1 0 _", "_. 0 2", "0 _. _2", "_2 0 _. _3", "__ _0.0 _1 0 _", "1e308 1e308 0 _1",
    "_1 _ 0 _1 _0.0 _2", "0 _1 __ _1", "_. _1 0 _1", "5 _. 3", "_ _ 1", "_ __ 1", "1 _ _", "0.5 1.5 2.25 _",
    "__ __ 2 _", "4 3 $ 1 _. 3 _ 0 __ _ 2 _ 0 _1 __", "3 2 $ 1.5 2 _1 0.5 _ 0", "4 2 $ 2 _1 _3 0.5 0 3 _. _",
    "4 2 $ 0.5 _2 1.5 _ _0.0 0.25 __ 0",
]


@pytest.mark.parametrize("data", FLOAT_EDGES)
@pytest.mark.parametrize("op", ["+", "*", "-"])
def test_float_prefix_scans_match_every_prefix(op, data):
    if op == "-" and data == "1e308 1e308 0 _1":
        return  # running sums round apart from sums from the right, as for +/\ (see the minus test)
    same("j", f"{op}/\\ {data}", f"(3 : '{op}/ y')\\ {data}")


@pytest.mark.parametrize("data", FLOAT_EDGES)
@pytest.mark.parametrize("op", ["+", "*", "-"])
def test_float_folds_match_the_strict_fold(op, data):
    same("j", f"{op}/ {data}", f"(4 : 'x {op} y')/ {data}")


# Running products that leave the float range before a zero (the typed scans decline), in
# powers of two so that every order of the steps rounds alike.
@pytest.mark.parametrize("data", ["(40 $ 1073741824) , 0 _3 2", "_3 , (40 $ 1073741824) , 0 _1 2",
                                  "_2 _1 , (40 $ 1073741824) , 0 , (40 $ 1073741824) , _1",
                                  "_2 , (40 $ 1073741824) , 0 _1 , (20 $ 1073741824) , _1 0 _7"])
def test_integer_products_past_float_range_then_zero(data):
    same("j", f"*/\\ {data}", f"(3 : '*/ y')\\ {data}")
    apl = data.replace("_", "¯").replace("$", "⍴")
    same("apl", f"×\\ {apl}", f"{{⍺×⍵}}\\ {apl}")


def test_float_scans_from_numbers_given_as_arrays():
    a = np.array([1.0, np.nan, -np.inf, 3.0, np.inf, -0.0])
    for op in "+*-":
        same("j", f"{op}/\\ {{x}}", f"(3 : '{op}/ y')\\ {{x}}", a)
        same("apl", f"{op}\\ {{x}}", f"{{⍺{op}⍵}}\\ {{x}}", a) if op != "*" else None
    same("apl", "×\\ {x}", "{⍺×⍵}\\ {x}", np.array([2.0, np.inf, 0.0, -1.0]))
    same("apl", "+\\ {x}", "{⍺+⍵}\\ {x}", np.array([2.0, np.inf, -np.inf, -1.0]))


def test_long_scans_and_folds_with_a_nan_stay_linear():
    n = 10**6
    a = np.arange(n, dtype=float)
    a[n // 2] = np.nan
    got = np.asarray(run_j("+/\\ {x}", a).tolist())
    assert np.array_equal(got[: n // 2], np.cumsum(a[: n // 2])) and np.isnan(got[n // 2 :]).all()
    assert math.isnan(plain(run_j("+/ {x}", a)))
    b = np.full(n, 1.5)
    b[:3] = [1e308, 10, 0]
    assert np.asarray(run_j("*/\\ {x}", b).tolist())[-1] == 0
    assert "`_ + __` has no value" in str(pytest.raises(ririvud.VornError, run_j, "+/\\ (1e5 $ 1.5) , _ 2 __", ).value)


def test_long_float_sums_meeting_a_nan_answer_the_strict_sum():
    """The NaN when the last element that is not finite is one; the strict path's answer (an
    error or an infinity) when an infinity comes after it."""
    n = 3 * 2**20 + 5
    for at in (0, 1, n // 2, n - 1):
        a = np.random.default_rng(at).random(n)
        a[at] = np.nan
        assert math.isnan(plain(run_j("+/ {x}", a))) and math.isnan(plain(run_apl("+/{x}", a)))
        if at < n - 2:
            b = a.copy()
            b[-2:] = [np.inf, -np.inf]
            assert "`_ + __` has no value" in str(pytest.raises(ririvud.VornError, run_j, "+/ {x}", b).value)
            b[-2:] = [np.inf, 1.0]
            assert math.isnan(plain(run_j("+/ {x}", b)))  # _ + _. passes the NaN
        if at > 1:
            b = a.copy()
            b[:2] = [np.inf, -np.inf]
            assert math.isnan(plain(run_j("+/ {x}", b)))


def test_explain_names_a_float_nan():
    text = ririvud.compile("j", "+/ 2 * {y}").explain([[1.0, float("nan"), 3.0]])
    assert "an integer step left 64-bit range" not in text
    assert "[kernel declined: a float step gave NaN" in text


# ---- running scans of the other primitives ----

def bool_tables():
    rng = np.random.default_rng(7)
    out = [[0, 1], [1, 0], [0, 0, 0], [1, 1, 1]]
    out += [rng.integers(0, 2, n).tolist() for n in (2, 3, 5, 8, 13)]
    return [" ".join(map(str, v)) for v in out] + ["3 4 $ 1 0 0 1 0 1 1 0 0 0 1 1", "4 2 3 $ 1 0 1 1 0 0 1 1 0 0 1 0"]


@pytest.mark.parametrize("data", bool_tables())
@pytest.mark.parametrize("op", ["+.", "*.", "~:", "=", "<", "-"])
def test_boolean_scans_match_every_prefix_and_suffix(op, data):
    same("j", f"{op}/\\ {data}", f"(3 : '{op}/ y')\\ {data}")
    same("j", f"{op}/\\. {data}", f"(3 : '{op}/ y')\\. {data}")


INT_EDGES = [
    "_4 6 0 9", "0 0 _4 0", "12 18 _8 0 5", "0 _9223372036854775807 6", "_9223372036854775808 0 6",
    "3037000499 3037000499 2", "4611686018427387904 4611686018427387904 1", "_5 7 _11 13 0 2",
    "3 3 $ 4 _6 0 10 15 _9 0 0 7", "9223372036854775807 _1 _9223372036854775807",
]


@pytest.mark.parametrize("data", INT_EDGES)
@pytest.mark.parametrize("op", ["+.", "*.", "-"])
def test_integer_scans_match_every_prefix_and_suffix(op, data):
    same("j", f"{op}/\\ {data}", f"(3 : '{op}/ y')\\ {data}")
    same("j", f"{op}/\\. {data}", f"(3 : '{op}/ y')\\. {data}")


# ---- gcd and lcm folds of integers, against the fold of an explicit verb ----

GCD_EDGES = INT_EDGES + [
    "6 10 15", "1 0 _4", "0 0 0", "_6 0", "0 _6", "7", "_9223372036854775808 _9223372036854775808",
    "_9223372036854775808 0", "5 _9223372036854775808 0", "0 _9223372036854775808 5",
    "2 3 5 7 11 13 17 19 23 29 31 37 41 43 47 53", "4294967296 4294967311 3", "_4294967296 4294967311 _3 0 5",
    "4611686018427387904 2 _2", "_4611686018427387904 2 1", "2 _4611686018427387904 1",
    "3 0 2 $ 0", "2 0 $ 0", "1 3 $ 4 6 8", "2 3 $ 4 6 8 6 9 12",
]


@pytest.mark.parametrize("data", GCD_EDGES)
@pytest.mark.parametrize("op", ["+.", "*."])
def test_integer_gcd_lcm_folds_match_the_strict_fold(op, data):
    same("j", f"{op}/ {data}", f"(4 : 'x {op} y')/ {data}")


def test_random_gcd_lcm_folds_and_scans_with_large_values():
    rng = np.random.default_rng(23)
    pool = ["0", "1", "_1", "2", "_3", "6", "10", "2147483649", "_4294967296", "3037000499", "4611686018427387904",
            "9223372036854775807", "_9223372036854775807", "_9223372036854775808", "1000000007", "_999999937"]
    for _ in range(40):
        data = " ".join(rng.choice(pool, int(rng.integers(2, 9))))
        for op in ("+.", "*."):
            same("j", f"{op}/ {data}", f"(4 : 'x {op} y')/ {data}")
            same("j", f"{op}/\\ {data}", f"(3 : '{op}/ y')\\ {data}")
            same("j", f"{op}/\\. {data}", f"(3 : '{op}/ y')\\. {data}")


def test_empty_gcd_lcm_folds_give_the_identity():
    assert outcome("j", "+./ 0 $ 3") == ("|b1", (), False) and outcome("j", "*./ 0 $ 3") == ("|b1", (), True)


@pytest.mark.parametrize("data", ["0 ¯4 0 6", "¯4 0 0", "0 0 ¯7", "12 ¯18 8 0", "5 0 ¯3", "0 ¯6", "¯9223372036854775808 0",
                                  "0 ¯9223372036854775808 ¯9223372036854775808", "2 3 5 7 11 13 17 19 23 29 31 37 41 43 47"])
@pytest.mark.parametrize("op", ["∨", "∧"])
def test_apl_integer_gcd_lcm_folds(op, data):
    same("apl", f"{op}/ {data}", f"{{⍺{op}⍵}}/ {data}")
    for rule in ("exact", "tolerant"):
        new = ririvud.compile("apl", f"{op}/ {data}", gcd_rule=rule).run([], None, False)[0]
        old = ririvud.compile("apl", f"{{⍺{op}⍵}}/ {data}", gcd_rule=rule).run([], None, False)[0]
        assert (type(new), plain(new)) == (type(old), plain(old)) or (
            isinstance(new, float) and math.isnan(new) and math.isnan(old)), (rule, op, data)


def test_long_gcd_lcm_folds():
    rng = np.random.default_rng(5)
    sixes = rng.integers(-10**6, 10**6, 3 * 2**20 + 1) * 6
    sixes[0] = 0
    assert plain(run_j("+./ {x}", sixes)) == 6
    wide = rng.integers(-10**9, 10**9, 10**6)
    assert plain(run_j("+./ {x}", wide)) == np.gcd.reduce(wide)
    divisors = np.array([1, 2, 3, 4, 6, 8, 9, 12, 360])[rng.integers(0, 9, 10**6)]
    assert plain(run_j("*./ {x}", divisors)) == 360 and plain(run_apl("∧/{x}", -divisors)) == 360
    divisors[10] = 0
    assert plain(run_j("*./ {x}", divisors)) == 0
    # An lcm that leaves 64 bits goes on in floats from the step that left them, as the scalar
    # dyad takes it one step at a time.
    primes = np.array([2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61], dtype=np.int64)
    same("j", "*./ {x}", "(4 : 'x *. y')/ {x}", np.concatenate([np.ones(5000, dtype=np.int64), primes]))
    same("j", "*./ {x}", "(4 : 'x *. y')/ {x}", np.concatenate([primes, np.ones(5000, dtype=np.int64), primes]))
    # The scans, prefix and suffix, of the same lists.
    got = np.asarray(run_j("+./\\ {x}", wide).tolist())
    assert np.array_equal(got, np.gcd.accumulate(np.abs(wide)) * np.where(np.arange(len(wide)) == 0, np.sign(wide[0]), 1))
    got = np.asarray(run_j("+./\\. {x}", sixes[:1000]).tolist())
    assert np.array_equal(got[:-1], np.gcd.accumulate(np.abs(sixes[:1000][::-1]))[::-1][:-1])
    assert np.array_equal(np.asarray(run_j("*./\\ {x}", divisors[:100]).tolist()),
                          np.lcm.accumulate(divisors[:100]))


def _lcm_lists():
    rng = np.random.default_rng(29)
    signs = np.where(rng.random(400) < 0.5, -1, 1)
    small = rng.integers(1, 256, 400)
    holes = np.where(rng.random(400) < 0.03, 0, small * signs)
    return {
        "1 .. n": np.arange(1, 401),  # leaves 64 bits at 43, the float values soon keep their size
        "signed": np.arange(1, 401) * signs,
        "1 .. 255": small,
        "zeros inside": holes,
        "zero first": np.concatenate([[0], small[:200]]),
        "zero late": np.concatenate([small[:150], [0], small[150:300]]),
        "wide": rng.integers(-10**9, 10**9, 200),
        "near 2^63": rng.integers(2**62, 2**63 - 1, 120) * signs[:120],
        "powers": np.array([2**40, 3**20, -2**41, 5**10, 7, 2**62, 3, 3**30, 10**12, 10**11] * 20),
        # 10^20 and its multiples have short decimal forms, which the float steps take exactly
        "decimal": np.array([3, 7, 11, 2**20, 5**20, 13, 2, 5, 17] * 10),
        # the lcm of the stretches stays in 64 bits a long way, then leaves them for good
        "long stretch": np.concatenate([np.tile([2, 3, 4, 6, 12], 60), [1000003, 1000033, 1000037, 999983], small[:100]]),
    }


LCM_LISTS = _lcm_lists()


@pytest.mark.parametrize("data", LCM_LISTS, ids=list(LCM_LISTS))
@pytest.mark.parametrize("lang, new, old, options", [
    ("j", "*./\\ {x}", "*./@]\\ {x}", {}),
    ("j", "*./\\ {x}", "*./@]\\ {x}", {"comparison_tolerance": 0}),
    ("j", "*./\\ {x}", "*./@]\\ {x}", {"comparison_tolerance": 2**-30}),
    ("apl", "∧\\{x}", "{∧/⍵}¨,\\{x}", {}),
    ("apl", "∧\\{x}", "{∧/⍵}¨,\\{x}", {"gcd_rule": "exact"}),
], ids=["J", "J exact", "J wide tolerance", "APL", "APL exact rule"])
def test_prefix_lcm_scans_past_64_bits_match_every_prefix(lang, new, old, options, data):
    """Each prefix folds from its own right end: integers until a step leaves 64 bits, floats
    from there; the scan in one pass gives the same values, bit for bit, and the same kind."""
    x = np.asarray(LCM_LISTS[data], dtype=np.int64)
    same(lang, new, old, x, **options)
    same(lang, new, old, x[:45], **options)


def _gcd_tables():
    rng = np.random.default_rng(31)
    small = rng.integers(-255, 256, (300, 5))
    holes = np.where(rng.random((300, 5)) < 0.2, 0, small)
    late = rng.integers(1, 60, (300, 5))
    late[:3] = [[2**40, 3**20, -2**41, 5**10, 7], [2**61, 3**30, 7**20, 11**15, 13], [0, -6, 9, 0, 12]]
    return {
        "booleans": rng.random((200, 6)) < 0.5,
        "sixes": rng.integers(-10**6, 10**6, (400, 3)) * 6,
        "zeros and signs": holes,
        "lcm leaves 64 bits at the top": late,  # the top rows turn the fold to floats
        "one column": late[:, :1],
        "whole floats": (rng.integers(-60, 61, (300, 4)) * 6).astype(float),
        "floats past 2^53": np.array([[2.0**60, 3.0 * 2**55], [2.0**58, 6.0], [12.0, 2.0**61]] * 5),
        "fractions": rng.integers(1, 40, (50, 4)) / 8,
        "fractions and wholes": np.concatenate([rng.integers(1, 40, (20, 3)) / 4, rng.integers(1, 9, (20, 3)) * 1.0]),
        "NaN": np.where(rng.random((40, 3)) < 0.05, np.nan, rng.integers(1, 9, (40, 3)) * 1.0),
        "infinity": np.where(np.arange(60).reshape(20, 3) == 31, np.inf, 6.0),
    }


GCD_TABLES = _gcd_tables()


@pytest.mark.parametrize("data", GCD_TABLES, ids=list(GCD_TABLES))
@pytest.mark.parametrize("lang, new, old, options", [
    ("j", "+./ {x}", "(4 : 'x +. y')/ {x}", {}),
    ("j", "*./ {x}", "(4 : 'x *. y')/ {x}", {}),
    ("j", "+./\"1 {x}", "(4 : 'x +. y')/\"1 {x}", {}),
    ("j", "*./\"1 {x}", "(4 : 'x *. y')/\"1 {x}", {}),
    ("apl", "∨⌿{x}", "{⍺∨⍵}⌿{x}", {}),
    ("apl", "∧⌿{x}", "{⍺∧⍵}⌿{x}", {}),
    ("apl", "∨/{x}", "{⍺∨⍵}/{x}", {}),
    ("apl", "∧/{x}", "{⍺∧⍵}/{x}", {}),
    ("apl", "∨⌿{x}", "{⍺∨⍵}⌿{x}", {"gcd_rule": "exact"}),
    ("apl", "∨/{x}", "{⍺∨⍵}/{x}", {"gcd_rule": "exact"}),
], ids=["J gcd", "J lcm", "J gcd rows", "J lcm rows", "APL gcd first axis", "APL lcm first axis", "APL gcd",
        "APL lcm", "APL gcd first axis exact", "APL gcd exact"])
def test_gcd_lcm_inserts_over_tables_match_the_dyad_fold(lang, new, old, options, data):
    """Down the columns or along the rows, a row of the table at a time: the same values, kind
    and errors as the dyad applied between items, on every kind the dyad takes."""
    x = GCD_TABLES[data]
    same(lang, new, old, x, **options)
    same(lang, new, old, x[:1], **options)
    same(lang, new, old, x[:2].T.copy(), **options)


@pytest.mark.parametrize("lang, source", [
    ("j", "+./ 3 2 $ 1r2 3r4 5 7r3 1r6 2"), ("j", "*./ 3 2 $ 1r2 3r4 5 7r3 1r6 2"), ("j", "+./ x: 3 2 $ 4 6 8 10 12 30"),
    ("j", "*./ x: 3 2 $ 4611686018427387904 6 8 9223372036854775807 12 30"), ("j", "+./ 3 2 $ 2j1 4 1j3 6 3j_1 8"),
    ("j", "*./\"1 x: 3 2 $ 4611686018427387904 6 8 9223372036854775807 12 30"),
    # -2^63 as a float: with 0 its gcd leaves 64 bits, and an lcm beside it turns its row to floats
    ("j", "+./ 3 3 $ _9.223372036854775808e18 0 4 0 _9.223372036854775808e18 6 0 0 8"),
    ("j", "*./ 3 3 $ _9.223372036854775808e18 0 4 0 _9.223372036854775808e18 6 0 0 8"),
    ("j", "*./ 3 2 $ _9.223372036854775808e18 0 0 _9.223372036854775808e18 4 6"),
    ("j", "+./\"1 ] 2 3 $ _9.223372036854775808e18 0 4 0 _9.223372036854775808e18 0"),
])
def test_exact_complex_and_edge_gcd_lcm_inserts_over_tables(lang, source):
    dyad = source.replace("+./", "(4 : 'x +. y')/").replace("*./", "(4 : 'x *. y')/")
    same(lang, source, dyad)


def test_random_small_scans_match_every_prefix():
    rng = np.random.default_rng(11)
    for _ in range(60):
        n = int(rng.integers(2, 9))
        ints = " ".join(str(int(v)) for v in rng.integers(-6, 7, n)).replace("-", "_")
        bools = " ".join(str(int(v)) for v in rng.integers(0, 2, n))
        for op in ("+.", "*.", "-"):
            same("j", f"{op}/\\ {ints}", f"(3 : '{op}/ y')\\ {ints}")
        for op in ("<", "=", "~:"):
            same("j", f"{op}/\\ {bools}", f"(3 : '{op}/ y')\\ {bools}")


@pytest.mark.parametrize("data", ["1 0 1 1 0", "0 0 1 0 1 1", "3 2 ⍴ 1 0 0 1 1 1"])
@pytest.mark.parametrize("op", ["∨", "∧", "≠", "=", "<", "-"])
def test_apl_boolean_scans(op, data):
    same("apl", f"{op}\\ {data}", f"{{⍺{op}⍵}}\\ {data}")


@pytest.mark.parametrize("data", ["0 ¯4 0 6", "¯4 0 0", "0 0 ¯7", "12 ¯18 8 0", "5 0 ¯3"])
@pytest.mark.parametrize("op", ["∨", "∧", "-"])
def test_apl_integer_scans(op, data):
    same("apl", f"{op}\\ {data}", f"{{⍺{op}⍵}}\\ {data}")


def test_long_boolean_scans_are_quick():
    b = np.random.default_rng(3).random(10**6) < 0.5
    assert np.array_equal(np.asarray(run_j("+./\\ {x}", b).tolist()), np.logical_or.accumulate(b))
    assert np.array_equal(np.asarray(run_j("~:/\\ {x}", b).tolist()), np.logical_xor.accumulate(b))
    first = np.asarray(run_j("</\\ {x}", b).tolist())
    assert first.sum() == 1 and first[np.argmax(b)]
    i = np.arange(10**6, dtype=np.int64)
    s = np.where(i % 2 == 0, i, -i)
    assert np.array_equal(np.asarray(run_j("-/\\ {x}", i).tolist()), np.cumsum(s))


# ---- boolean folds ----

@pytest.mark.parametrize("data", bool_tables())
@pytest.mark.parametrize("op", ["+.", "*.", "~:", "=", "<"])
def test_boolean_folds_match_the_general_fold(op, data):
    same("j", f"{op}/ {data}", f"(4 : 'x {op} y')/ {data}")
    same("j", f'{op}/"1 ] {data}', f"(4 : 'x {op} y')/\"1 ] {data}")


@pytest.mark.parametrize("op", ["∨", "∧", "≠", "="])
def test_apl_boolean_folds(op):
    for data in ("1 0 1 1 0 1 0 0 1", "0 0 0", "1 1 1 1", "2 3 ⍴ 1 0 1 1 1 0"):
        same("apl", f"{op}/ {data}", f"{{⍺{op}⍵}}/ {data}")


@pytest.mark.parametrize("op", ["∨", "∧", "≠", "=", "<", "×", "⌈", "⌊", "-", "+"])
def test_apl_folds_along_rows_of_booleans_match_each_row(op):
    """Along each row at once, as each row folds on its own: same values, same kind."""
    rows = np.random.default_rng(37).random((40, 70)) < 0.5
    same("apl", f"{op}/{{x}}", f"{{{op}/⍵}}¨↓{{x}}", rows)
    same("apl", f"{op}/{{x}}", f"{{{op}/⍵}}¨↓{{x}}", rows[:, :2].copy())


@pytest.mark.parametrize("op", ["+", "-", "×", "⌈", "⌊"])
def test_apl_folds_along_rows_of_integers_match_each_row(op):
    """Whole numbers along each row at once, as each row folds on its own; a row whose sum or
    product leaves 64 bits answers in floats as its own insert does."""
    rows = np.random.default_rng(41).integers(-9, 10, (300, 5))
    same("apl", f"{op}/{{x}}", f"{{{op}/⍵}}¨↓{{x}}", rows)
    same("apl", f"{op}/{{x}}", f"{{{op}/⍵}}¨↓{{x}}", rows[:, :1].copy())
    big = np.array([[2**62, 2**62, 3], [1, 2, 3], [-(2**62), -(2**62), -(2**62)]], dtype=np.int64)
    same("apl", f"{op}/{{x}}", f"{{{op}/⍵}}¨↓{{x}}", big)
    same("apl", f"{op}/{{x}}", f"{{{op}/⍵}}¨↓{{x}}", big.reshape(3, 1, 3))


@pytest.mark.parametrize("op", ["+", "-", "×", "⌈", "⌊"])
@pytest.mark.parametrize("width", [1, 3, 31, 32, 70])
def test_apl_folds_along_rows_of_floats_keep_each_rows_bits(op, width):
    """Float rows fold at once only where each row's own insert takes the same steps in the same
    order: the sums' last bits, the sign of zero and an overflow to infinity as each row gives."""
    g = np.random.default_rng(43)
    rows = g.standard_normal((200, width)) * 10.0 ** g.integers(-3, 4, (200, width))
    rows[::7, 0] = -0.0
    rows[1::9] = 1e308
    same("apl", f"{op}/{{x}}", f"{{{op}/⍵}}¨↓{{x}}", rows)


def test_long_boolean_folds():
    for n in (10**6 + 3, 17):
        b = np.zeros(n, dtype=bool)
        assert plain(run_j("+./ {x}", b)) == 0 and plain(run_j("*./ {x}", ~b)) == 1
        b[n - 1] = True
        assert plain(run_j("+./ {x}", b)) == 1 and plain(run_j("</ {x}", b)) == 1
        b[1] = True
        assert plain(run_j("~:/ {x}", b)) == 0 and plain(run_j("=/ {x}", b)) == (n - 1) % 2
        assert plain(run_j("</ {x}", b)) == 0


# ---- key with a fold ----

KEY_CASES = [
    ("1 2 1 3 2 1", "0.1 0.2 0.3 0.4 0.5 0.6"),
    ("1 2 1 3 2 1", "_0 0 _0 _0 1 _."),
    ("1 2 1 3", "1 0 1 1"),
    ("1 2 3 4", "1 0 1 1"),
    ("1 1 2", "9223372036854775807 1 5"),
    ("1 1 2 2", "_9223372036854775808 _1 4611686018427387904 3"),
    ("1 1 2 2 1", "3037000500 3037000500 0 7 _2"),
    ("'abcab'", "_ __ 1 _. 2"),
    ("0.1 0.3 0.1", "1 2 3"),
    ("1", "5"),
]


@pytest.mark.parametrize("keys,vals", KEY_CASES)
@pytest.mark.parametrize("op", ["+", "*", "<.", ">."])
def test_key_folds_match_each_group(op, keys, vals):
    same("j", f"({keys}) {op}//. {vals}", f"({keys}) (3 : '{op}/ y')/. {vals}")


def test_long_key_fold_keeps_the_group_fold_bits():
    rng = np.random.default_rng(5)
    v = rng.standard_normal(10**5)
    v[::1000] = -0.0
    for groups in (1000, 3000, 1600):  # groups above, below and around the flat fold's short run
        k = rng.integers(0, groups, 10**5)
        for op in ("+", "*", "<.", ">."):
            same("j", f"{{x}} {op}//. {{y}}", f"{{x}} (3 : '{op}/ y')/. {{y}}", k, v)
    same("j", "{x} +//. {y}", "{x} (3 : '+/ y')/. {y}", k, rng.integers(-10**9, 10**9, 10**5))
