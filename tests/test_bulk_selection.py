"""Bulk paths of selection, grades and boolean matrix products against NumPy: APL brackets on
every kind (one element, lengths around the vector width and the pool's chunks, index errors,
origin 0, float and boolean indices, matrices), APL grades of floats under the comparison
tolerance (values that match within it keep their order; many near values; NaN, infinities and
-0), the boolean matrix products +/ . * and +./ . *. on bits, tolerant = and ≠ tables and find
of floats against the element-by-element test, and membership over a short range of codes."""
import numpy as np
import pyarrow as pa
import pytest

import ririvud

from conftest import error_of, first_line

RNG = np.random.default_rng(20261217)


def _np(v):
    if isinstance(v, (bool, int, float)):
        return np.asarray(v)
    if isinstance(v, str):
        return np.array(list(v))
    if v.dtype in ("boolean", "integer", "float"):
        flat = ririvud.compile("j", ", {y}").run([v], None, False)[0]
        if isinstance(flat, (bool, int, float)):
            return np.asarray(flat).reshape(v.shape)
        return np.asarray(pa.array(flat)).reshape(tuple(v.shape))
    return np.array(v.tolist())


def _run(lang, source, *args, **kw):
    return ririvud.compile(lang, source, **kw).run(list(args), None, False)[0]


# ---- APL brackets ----

BRACKET = ririvud.compile("apl", "{y}[{x}]")
LENGTHS = [1, 3, 8, 31, 33, 65537, 300001]


def _values(kind, n):
    if kind == "bool":
        return RNG.random(n) < 0.5
    if kind == "int":
        return RNG.integers(-10**12, 10**12, n)
    return RNG.standard_normal(n)


@pytest.mark.parametrize("n", LENGTHS)
@pytest.mark.parametrize("kind", ["bool", "int", "float"])
def test_apl_bracket_lists_match_numpy(kind, n):
    y = _values(kind, n)
    i = RNG.integers(0, n, n + 5)
    got = _np(BRACKET.run([y, i + 1], None, False)[0])
    assert np.array_equal(got, y[i])
    assert got.dtype == y.dtype


@pytest.mark.parametrize("n", [5, 33, 70001])
def test_apl_bracket_index_shapes_kinds_and_origin(n):
    y = RNG.integers(0, 100, n)
    i = RNG.integers(0, n, (3, 7))
    assert np.array_equal(_np(BRACKET.run([y, i + 1], None, False)[0]), y[i])
    zero = ririvud.compile("apl", "{y}[{x}]", index_origin=0)
    assert np.array_equal(_np(zero.run([y, i], None, False)[0]), y[i])
    floats = (i + 1).astype(np.float64)
    assert np.array_equal(_np(BRACKET.run([y, floats], None, False)[0]), y[i])
    ones = np.ones(40, dtype=bool)
    assert np.array_equal(_np(BRACKET.run([y, ones], None, False)[0]), np.full(40, y[0]))


@pytest.mark.parametrize(
    "source, expected",
    [
        ("(⍳0)[⍳0]", []),
        ("'abc'[⍳0]", ""),
        ("(,5)[1]", 5),
        ("(2 3⍴⍳6)[2;]", [4, 5, 6]),
        ("(2 3⍴⍳6)[;3 1]", [[3, 1], [6, 4]]),
        ("(2 3⍴⍳6)[2 1;3]", [6, 3]),
        ("(2 3 4⍴⍳24)[;2;4 1]", [[8, 5], [20, 17]]),
        ("((⊂'ab'),(⊂'c'))[2 1 2]", ["c", "ab", "c"]),
        ("x←10×⍳9 ⋄ x[3 3⍴⍳9]", [[10, 20, 30], [40, 50, 60], [70, 80, 90]]),
    ],
)
def test_apl_bracket_small_cases(source, expected):
    got = ririvud.compile("apl", source).run([], None, True)[0]
    got = got.tolist() if hasattr(got, "tolist") else got
    if isinstance(got, str) and isinstance(expected, list):
        got = list(got)
    assert got == expected


@pytest.mark.parametrize(
    "source, message",
    [
        ("x←1 2 3 ⋄ x[4]", "domain error: index 4 is out of range: axis 0 has 3 items"),
        ("x←1 2 3 ⋄ x[0]", "domain error: index 0 is out of range: axis 0 has 3 items"),
        ("x←1 2 3 ⋄ x[¯1]", "domain error: index -1 is out of range: axis 0 has 3 items"),
        ("x←1 2 3 ⋄ x[1.5]", "domain error: index must be an integer"),
        ("x←1 2 3 ⋄ x['a']", "domain error: index must be an integer"),
        ("x←2 2⍴1 ⋄ x[1;3]", "domain error: index 3 is out of range: axis 1 has 2 items"),
        ("x←2 2⍴1 ⋄ x[1]", "rank error: 1 index slot(s) for an argument of rank 2"),
    ],
)
def test_apl_bracket_errors(source, message):
    assert first_line(error_of("apl", source)) == message


def test_apl_bracket_error_on_a_long_list_names_the_first_bad_index():
    y = np.arange(100000)
    i = np.arange(100000) + 1
    i[70000] = 100001
    i[90000] = 0
    msg = first_line(error_of("apl", "{y}[{x}]", y, i))
    assert msg == "domain error: index 100001 is out of range: axis 0 has 100000 items"


# ---- APL grades of floats under the tolerance ----

GRADES = {"⍋": False, "⍒": True}


def _stable(keys, down):
    if down:
        return len(keys) - 1 - np.argsort(keys[::-1], kind="stable")[::-1]
    return np.argsort(keys, kind="stable")


def _apl_grade(glyph, x, **kw):
    return _np(_run("apl", glyph + "{y}", x, **kw)) - 1


def _special(n):
    x = RNG.standard_normal(n) * 1e3
    k = RNG.integers(0, n, max(8, n // 40))
    x[k[0::5]] = 0.0
    x[k[1::5]] = -0.0
    x[k[2::5]] = np.inf
    x[k[3::5]] = -np.inf
    x[k[4::5]] = np.nan
    return x


@pytest.mark.parametrize("n", [63, 64, 1000, 65537, 300001])
@pytest.mark.parametrize("glyph", GRADES)
def test_tolerant_float_grade_of_well_spread_values_is_the_exact_one(glyph, n):
    x = _special(n)
    assert np.array_equal(_apl_grade(glyph, x), _stable(x, GRADES[glyph]))


@pytest.mark.parametrize("n", [100, 70001, 300001])
@pytest.mark.parametrize("glyph", GRADES)
@pytest.mark.parametrize("spread", [1e-15, 0.0])
def test_values_within_the_tolerance_keep_their_order(glyph, n, spread):
    # Clusters of values that match within the tolerance (or equal ones): a cluster sorts as one value.
    cluster = RNG.integers(0, n // 10 + 1, n)
    x = (cluster + 1.0) * 7.25 * (1 + spread * RNG.random(n))
    assert np.array_equal(_apl_grade(glyph, x), _stable(cluster, GRADES[glyph]))


def test_many_neighbouring_floats_that_match_keep_their_order():
    # 40 consecutive doubles above 1, all within the tolerance of each other, among far values.
    near = 1.0 + np.arange(40) * np.finfo(float).eps
    far = np.arange(2, 70002, dtype=np.float64)
    x = np.concatenate([far, near])
    perm = RNG.permutation(len(x))
    x = x[perm]
    keys = np.where(x < 1.5, 1.0, x)
    assert np.array_equal(_apl_grade("⍋", x), _stable(keys, False))
    # The exact order when the tolerance is 0, and under the total order.
    assert np.array_equal(_apl_grade("⍋", x, comparison_tolerance=0), _stable(x, False))
    assert np.array_equal(_apl_grade("⍋", x, nested_grade="total-order"), _stable(x, False))


@pytest.mark.parametrize("n", [64, 300001])
def test_apl_sort_by_own_grade(n):
    x = _special(n)
    got = _np(_run("apl", "{y}[⍋{y}]", x))
    assert np.array_equal(got.view(np.int64), x[_stable(x, False)].view(np.int64))


# ---- boolean matrix products ----

PRODUCTS = [
    ("j", "{x} +/ . * {y}", "count"),
    ("j", "{x} +/ . *. {y}", "count"),
    ("j", "{x} +./ . *. {y}", "any"),
    ("j", "{x} +./ . * {y}", "any"),
    ("apl", "{x}+.×{y}", "count"),
    ("apl", "{x}+.∧{y}", "count"),
    ("apl", "{x}∨.∧{y}", "any"),
]
SHAPES = [(1, 1, 1), (1, 64, 1), (3, 63, 5), (2, 65, 7), (7, 129, 3), (40, 200, 37), (5, 1000, 300)]


@pytest.mark.parametrize("R, k, C", SHAPES)
@pytest.mark.parametrize("lang, source, what", PRODUCTS)
def test_boolean_matrix_products_match_numpy(lang, source, what, R, k, C):
    x = RNG.random((R, k)) < 0.3
    y = RNG.random((k, C)) < 0.3
    got = _run(lang, source, x, y)
    want = x.astype(np.int64) @ y.astype(np.int64)
    if what == "count":
        assert got.dtype == "integer"
        assert np.array_equal(_np(got), want)
    else:
        assert got.dtype == "boolean"
        assert np.array_equal(_np(got), want > 0)


@pytest.mark.parametrize(
    "source, want",
    [
        ("(2 3 $ 1 0 1 1 1 1) +/ . * 1 1 0", [1, 2]),  # a list on the right
        ("1 0 1 +/ . * 3 2 $ 1 1 0 1 1 1", [2, 2]),  # a list on the left
        ("1 0 1 +./ . *. 1 1 0", True),
        ("(2 2 2 $ 1 0) +/ . * 2 3 $ 1", [[[1, 1, 1], [1, 1, 1]], [[1, 1, 1], [1, 1, 1]]]),
        ("(2 0 $ 0) +/ . * 0 3 $ 0", [[0, 0, 0], [0, 0, 0]]),
        ("(0 2 $ 0) +/ . * 2 3 $ 1", []),
    ],
)
def test_boolean_matrix_products_of_other_ranks(source, want):
    got = _run("j", source)
    got = got.tolist() if hasattr(got, "tolist") else got
    assert got == want


def test_boolean_matrix_product_errors_are_those_of_other_numbers():
    booleans = first_line(error_of("j", "(2 3 $ 1 0) +/ . * 2 2 $ 1"))
    assert booleans.startswith("shape error")
    assert booleans == first_line(error_of("j", "(2 3 $ 1 2) +/ . * 2 2 $ 1"))


# ---- tolerant equality against one value: tables and find ----


def _edge_floats():
    base = np.array([0.0, -0.0, 1.0, -1.0, 3.5, 1e300, -1e-300, 5e-324, 2.2e-308, 1e-310, np.inf, -np.inf, np.nan])
    near = [base]
    for k in (-20, -9, -5, -1, 1, 5, 9, 20, 100):
        near.append(base * (1 + k * 1e-15))
    for step in (-2, -1, 1, 2):
        near.append(np.nextafter(base, step * np.inf))
        near.append(base + step * 5e-324)
    return np.concatenate(near)


@pytest.mark.parametrize("lang, table", [("j", "{x} =/ {y}"), ("j", "{x} ~:/ {y}"), ("apl", "{x}∘.={y}"),
                                         ("apl", "{x}∘.≠{y}")])
@pytest.mark.parametrize("tolerance", [None, 1e-10, 0.0, 0.2])
def test_float_tables_of_equality_match_the_elementwise_test(lang, table, tolerance):
    x = _edge_floats()
    y = np.concatenate([_edge_floats(), RNG.standard_normal(37)])
    kw = {} if tolerance is None else {"comparison_tolerance": tolerance}
    got = _np(_run(lang, table, x, y, **kw))
    pair = table.replace("/", "").replace("∘.", "")
    want = _np(_run(lang, pair, np.repeat(x, len(y)), np.tile(y, len(x)), **kw)).reshape(len(x), len(y))
    assert np.array_equal(got, want)


@pytest.mark.parametrize("lang, source", [("j", "{x} E. {y}"), ("apl", "{x}⍷{y}")])
@pytest.mark.parametrize("m", [1, 2, 3, 5])
@pytest.mark.parametrize("tolerance", [None, 1e-10, 0.0])
def test_tolerant_float_find_matches_the_elementwise_test(lang, source, m, tolerance):
    n = 70001
    e = _edge_floats()
    y = RNG.choice(e[:40], n)
    pat = y[100:100 + m].copy()
    kw = {} if tolerance is None else {"comparison_tolerance": tolerance}
    got = _np(_run(lang, source, pat, y, **kw))
    eq = "=" if lang == "j" else "="
    want = np.ones(n - m + 1, dtype=bool)
    for k in range(m):
        col = _np(_run(lang, "{x}" + eq + "{y}", np.full(n - m + 1, pat[k]), y[k:n - m + 1 + k].copy(), **kw))
        want &= col.astype(bool)
    assert np.array_equal(got, np.concatenate([want, np.zeros(m - 1, dtype=bool)]))


# ---- membership over a short range of codes ----


@pytest.mark.parametrize("lang, source", [("j", "{x} e. {y}"), ("apl", "{x}∊{y}")])
@pytest.mark.parametrize(
    "x, y",
    [
        (RNG.random(70001) < 0.5, RNG.random(1000) < 0.5),
        (RNG.random(33) < 0.5, np.ones(5, dtype=bool)),
        (RNG.integers(-5, 105, 70001), RNG.integers(0, 100, 300001)),
        (RNG.random(70001) < 0.5, np.array([5, 1, 7])),
        (RNG.integers(-3, 3, 31), RNG.random(64) < 0.2),
        (np.array([7]), np.array([7, 8])),
        (np.array([2**62, -2**62, 3]), np.array([3, 4])),
    ],
)
def test_membership_of_short_ranges_matches_numpy(lang, source, x, y):
    got = _run(lang, source, x, y)
    assert got.dtype == "boolean"
    assert np.array_equal(_np(got), np.isin(x, y))


@pytest.mark.parametrize(
    "lang, source, want",
    [
        ("j", "3 e. 1 2 3", True),
        ("j", "'abz' e. 'zebra'", [True, True, True]),
        ("j", "(2 2 $ 1 0 5 1) e. 0 1", [[True, True], [False, True]]),
        ("j", "1 0 e. ''", [False, False]),
        ("j", "'' e. 1 0", []),
        ("j", "(1 2 3) e. 5", [False, False, False]),
        ("apl", "3∊1 2 3", True),
        ("apl", "'abz'∊'zebra'", [True, True, True]),
        ("apl", "1 0∊⍬", [False, False]),
        ("apl", "1 0∊'ab'", [False, False]),
    ],
)
def test_membership_small_cases(lang, source, want):
    got = _run(lang, source)
    got = got.tolist() if hasattr(got, "tolist") else got
    assert got == want
