"""APL's X[⍋X] and X[⍒X] with the same value written on both sides run as a sort of the list; they
must give exactly what indexing by the grade gives, which X[0+⍋X] still does: the stable order,
NaN payloads and -0 where the grade puts them, every kind, the tolerant grade of floats whose
neighbours are near, tables sorted by rows, and the grade's errors."""
import numpy as np
import pyarrow as pa
import pytest

import ririvud

RNG = np.random.default_rng(20261217)


def _floats(n):
    x = RNG.standard_normal(n) * 1e3
    k = RNG.integers(0, n, max(1, n // 40))
    x[k[0::6]] = 0.0
    x[k[1::6]] = -0.0
    x[k[2::6]] = np.inf
    x[k[3::6]] = -np.inf
    bits = x.view(np.int64)
    bits[k[4::6]] = 0x7FF0000000000ABC  # a NaN with a payload
    bits[k[5::6]] = -0x7FFFFFFFFFFF1  # a NaN with its sign bit set
    return x


def _near(n):
    """Values each next to one a few ulps away: the tolerant grade takes them as equals, in index
    order, where an exact sort would not."""
    v = RNG.random(n // 2) * 100 + 1
    return RNG.permutation(np.concatenate([v, v * (1 + 4e-16), v * (1 - 4e-16)]))


def _planted(n, factors):
    """Spread values with a few groups planted among them: each group a value and copies of it
    scaled by the factors, at places far apart."""
    x = RNG.random(n) * 2000 - 1000
    for g, at in enumerate(RNG.choice(n - 10, 5, replace=False)):
        v = 1.5 + g
        x[at] = v
        for k, f in enumerate(factors):
            x[(at + 7919 * (k + 1)) % n] = v * f
    return x


def _text(n, lo=97, hi=123):
    return "".join(map(chr, RNG.integers(lo, hi, n)))


VALUES = [
    ("floats", _floats(70001)),
    ("float ties", RNG.integers(0, 9, 70000) * 0.5 - 2),
    ("near floats", _near(60000)),
    ("short floats", _floats(40)),
    # Groups whose values all match under the tolerance: the grade keeps each in index order.
    ("few near groups", _planted(70000, [1 + 3e-14, 1 - 2e-14, 1 + 3e-14])),
    # Chains where only neighbours match: the grade's own way.
    ("near chains", _planted(70000, [1 + 0.8e-13, 1 + 1.6e-13])),
    ("ints wide", RNG.integers(-10**15, 10**15, 70000)),
    ("ints small", RNG.integers(0, 50, 70000)),
    ("int extremes", np.array([np.iinfo(np.int64).min, np.iinfo(np.int64).max, 0, -1] * 300)),
    ("booleans", RNG.random(70000) < 0.5),
    ("letters", _text(70000)),
    ("wide characters", _text(5000, 32, 0xD7FF)),
    ("empty floats", np.zeros(0)),
    ("empty text", ""),
]

# The sort's spelling and the general one; a side written in different ways (a parameter, its
# ravel, a name, a dfn's argument).
FORMS = [
    ("{y}[G{y}]", "{y}[0+G{y}]"),
    ("(,{y})[G,{y}]", "(,{y})[0+G,{y}]"),
    ("x←{y} ⋄ x[Gx]", "x←{y} ⋄ x[0+Gx]"),
    ("{⍵[G⍵]}{y}", "{⍵[0+G⍵]}{y}"),
]

SETTINGS = [{}, {"nested_grade": "total-order"}, {"comparison_tolerance": 0.0}, {"index_origin": 0}]


def _value(source, y, **kw):
    r = ririvud.compile("apl", source, **kw).run([y], None, False)[0]
    if isinstance(r, str):
        return r
    a = np.asarray(pa.array(r)) if not isinstance(r, np.ndarray) else r
    return a.view(np.int64) if a.dtype == np.float64 else a  # floats bit for bit


def _same(a, b):
    if isinstance(a, str) or isinstance(b, str):
        return a == b
    return a.dtype == b.dtype and np.array_equal(a, b)


@pytest.mark.parametrize("name, y", VALUES, ids=[v[0] for v in VALUES])
@pytest.mark.parametrize("grade", ["⍋", "⍒"])
def test_sort_by_own_grade_is_indexing_by_the_grade(name, y, grade):
    for fast, general in FORMS:
        for kw in SETTINGS:
            got = _value(fast.replace("G", grade), y, **kw)
            want = _value(general.replace("G", grade), y, **kw)
            assert _same(got, want), (fast, kw)


def test_near_floats_keep_the_tolerant_order():
    # The case the sort must hand back to the grade: tolerant equals stay in index order.
    y = _near(60000)
    got = _value("{y}[⍋{y}]", y)
    assert not np.array_equal(got, np.sort(y).view(np.int64))
    assert np.array_equal(_value("{y}[⍋{y}]", y, comparison_tolerance=0.0), np.sort(y, kind="stable").view(np.int64))


def test_a_one_row_table_ravelled_on_both_sides_sorts():
    y = RNG.integers(97, 123, (1, 70000)).astype(np.int64)
    got = _value("(,{y})[⍒,{y}]", y)
    assert np.array_equal(got, np.sort(y[0])[::-1])


@pytest.mark.parametrize("grade", ["⍋", "⍒"])
def test_tables_are_sorted_by_rows_and_refused_by_one_index(grade):
    m = RNG.integers(0, 3, (3000, 3))
    order = np.lexsort(m.T[::-1]) if grade == "⍋" else np.lexsort(-m.T[::-1])
    rows = ririvud.compile("apl", f"{{y}}[{grade}{{y}};]").run([m], None, False)[0].tolist()
    assert rows == m[order].tolist()
    assert rows == ririvud.compile("apl", f"{{y}}[0+{grade}{{y}};]").run([m], None, False)[0].tolist()
    fast = pytest.raises(ririvud.VornError, ririvud.compile("apl", f"{{y}}[{grade}{{y}}]").run, [m], None, False)
    general = pytest.raises(ririvud.VornError, ririvud.compile("apl", f"{{y}}[0+{grade}{{y}}]").run, [m], None, False)
    assert str(fast.value).splitlines()[0] == str(general.value).splitlines()[0]


@pytest.mark.parametrize("y", [5, 2.5, "a"])
def test_a_scalar_has_no_grade_either_way(y):
    fast = pytest.raises(ririvud.VornError, ririvud.compile("apl", "{y}[⍋{y}]").run, [y], None, False)
    general = pytest.raises(ririvud.VornError, ririvud.compile("apl", "{y}[0+⍋{y}]").run, [y], None, False)
    assert "grade" in str(fast.value)
    assert str(fast.value).splitlines()[0] == str(general.value).splitlines()[0]


def test_different_sides_index_by_the_grade():
    x = RNG.integers(0, 1000, 70000)
    y = RNG.integers(0, 1000, 70000)
    assert np.array_equal(_value2("{x}[⍋{y}]", x, y), x[np.argsort(y, kind="stable")])
    # Written alike and made twice: equal values in storage of their own, compared before sorting.
    assert np.array_equal(_value2("({x}+{y})[⍋{x}+{y}]", x, y), np.sort(x + y))
    assert np.array_equal(_value2("({x}-{y})[⍒{x}-{y}]", x, y), np.sort(x - y)[::-1])


def _value2(source, x, y):
    return np.asarray(pa.array(ririvud.compile("apl", source).run([x, y], None, False)[0]))


def test_boxes_take_the_grade():
    m = RNG.integers(0, 4, (300, 3))
    for source in ("(↓{y})[⍋↓{y}]", "(↓{y})[⍒↓{y}]"):
        got = ririvud.compile("apl", source).run([m], None, True)[1]
        want = ririvud.compile("apl", source.replace("[⍋", "[0+⍋").replace("[⍒", "[0+⍒")).run([m], None, True)[1]
        assert got == want
