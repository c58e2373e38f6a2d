"""Tolerant search on floats (lists, rows, boxed rows, boxes in boxes) must answer exactly what
comparing every pair answers. The reference below is an independent, plainly quadratic reading
of tolerant equality: each verb tries the pairs in the order its rule names, so where tolerance
is not transitive the lowest match is the one the rule picks."""
import cmath
import math
import random

import numpy as np
import pytest

from conftest import run_apl, run_j

E = 2.0**-44  # J's default tolerance
INF, NAN = float("inf"), float("nan")

# Values within and just outside the tolerance of each other, chains where tolerance is not
# transitive, values next to the edges of the buckets a hash would cut (1.0, 2.0 and their
# neighbours a few steps away), both zeros, the smallest subnormal, infinities and NaN.
POOL = [1.0, 1 + E / 2, 1 + E, 1 - E / 2, 1 + 0.6 * E, 1 + 1.2 * E, 1 + 1.8 * E, 1 + 2.4 * E, 1 - 2.0**-50,
        1 + 2.0**-50, 2.0, 2 - 2.0**-52, 2 + 2.0**-51, 0.0, -0.0, 5e-324, INF, -INF, NAN, 3.0, 3 * (1 + E / 3),
        1e300, 1e300 * (1 + E / 2), -1.0, -1 - E / 2, 7 / 3, 7.0]


def close(a, b, ct, smaller, nan_equal):
    if isinstance(a, complex) or isinstance(b, complex):
        a, b = complex(a), complex(b)
        if cmath.isnan(a) or cmath.isnan(b):
            return False
        if a == b:
            return True
        m = min(abs(a), abs(b)) if smaller else max(abs(a), abs(b))
        return ct * m > abs(a - b)
    if math.isnan(a) or math.isnan(b):
        return nan_equal and math.isnan(a) and math.isnan(b)
    if a == b:
        return True
    if math.isinf(a) or math.isinf(b):
        return False
    m = min(abs(a), abs(b)) if smaller else max(abs(a), abs(b))
    return ct * m > abs(a - b)


def same(r, s, ct, smaller=True, nan_equal=False):
    return len(r) == len(s) and all(close(a, b, ct, smaller, nan_equal) for a, b in zip(r, s))


def ref_nub(rows, eq):
    kept = []
    for i, r in enumerate(rows):
        if not any(eq(rows[k], r) for k in kept):
            kept.append(i)
    return kept


def ref_index(hay, probes, eq):
    return [next((i for i, h in enumerate(hay) if eq(p, h)), len(hay)) for p in probes]


def ref_last(hay, probes, eq):
    return [next((i for i in reversed(range(len(hay))) if eq(p, hay[i])), len(hay)) for p in probes]


def ref_key_counts(rows, eq):
    """Each row joins the first group, in order, whose first row it matches, else opens one."""
    groups = []
    for i, r in enumerate(rows):
        g = next((g for g, (f, _) in enumerate(groups) if eq(rows[f], r)), None)
        if g is None:
            groups.append([i, 0])
            g = len(groups) - 1
        groups[g][1] += 1
    return [c for _, c in groups]


def table(seed, n, width, pool=POOL):
    rnd = random.Random(seed)
    return [tuple(rnd.choice(pool) for _ in range(width)) for _ in range(n)]


def as_arg(rows, width):
    return [r[0] for r in rows] if width == 1 else [list(r) for r in rows]


def run_with(run, src, **named):
    """Runs src with the named values it uses, in the order they first appear."""
    import re
    order = list(dict.fromkeys(re.findall(r"\{(\w+)\}", src)))
    return run(src, *[named[k] for k in order])


def as_list(a):
    return a.tolist() if hasattr(a, "tolist") else list(a) if isinstance(a, (list, tuple)) else [a]


# How each shape is made from the argument: the rows themselves, each row boxed, each row a box
# of boxed atoms (two deep); a list's atoms are boxed one by one. Inside boxes a NaN equals a
# NaN for the plain verbs and nothing for the searches.
SHAPES = [("rows", "{a}", "{a}", False), ("boxed", '(<"1 {a})', '(<"0 {a})', True),
          ("two deep", '(<@(<"0)"1 {a})', '(<@<"0 {a})', True)]
WIDTHS = [1, 2, 4]


@pytest.mark.parametrize("width", WIDTHS)
@pytest.mark.parametrize("shape, form, list_form, boxed", SHAPES)
@pytest.mark.parametrize("seed", range(3))
def test_j_searches_answer_what_pairs_answer(seed, shape, form, list_form, boxed, width):
    form = list_form if width == 1 else form
    y, x = table(seed, 70, width), table(seed + 50, 40, width)
    plain = lambda r, s: same(r, s, E, nan_equal=boxed)  # noqa: E731
    search = lambda r, s: same(r, s, E)  # noqa: E731
    Y, X = form.format(a="{y}"), form.format(a="{x}")
    run = lambda src: as_list(run_with(run_j, src, x=as_arg(x, width), y=as_arg(y, width)))  # noqa: E731

    assert run(f"~: {Y}") == [int(i in set(ref_nub(y, plain))) for i in range(len(y))]
    assert run(f"# ~. {Y}") == [len(ref_nub(y, plain))]
    nub = [y[i] for i in ref_nub(y, plain)]
    assert run(f"(~. {Y}) i. ~. {Y}") == ref_index(nub, nub, search)
    assert run(f"{X} i. {Y}") == ref_index(x, y, search)
    assert run(f"{X} i: {Y}") == ref_last(x, y, search)
    assert run(f"{Y} e. {X}") == [int(i < len(x)) for i in ref_index(x, y, search)]
    assert run(f"# {Y} -. {X}") == [sum(not any(plain(r, s) for s in x) for r in y)]
    assert run(f"#/.~ {Y}") == ref_key_counts(y, plain)


def test_nub_keeps_the_items_the_pairwise_rule_keeps():
    y = table(9, 200, 2)
    got = run_j("~. {y}", as_arg(y, 2))
    want = np.array([y[i] for i in ref_nub(y, lambda r, s: same(r, s, E))])
    assert np.array_equal(np.array(as_list(got), dtype=float), want, equal_nan=True)


# Tolerances from none to wide: `!.t` in J up to its bound, wider ones as the run's own.
@pytest.mark.parametrize("t", [0.0, 2.0**-50, E, 2.0**-40, 2.0**-34])
@pytest.mark.parametrize("width", [1, 2, 4])
def test_j_fit_tolerances(t, width):
    rnd = random.Random(width)
    # chains of values a fraction of t apart, so that each tolerance joins different ones
    base = [1.0, -3.5, 1e300, 7e-300, 2.0]
    pool = [b * (1 + k * max(t, 2.0**-52) * 0.45) for b in base for k in range(-4, 5)] + [0.0, -0.0, INF, NAN]
    y = [tuple(rnd.choice(pool) for _ in range(width)) for _ in range(80)]
    x = y[::3] + table(1, 10, width, pool)
    eq = lambda r, s: same(r, s, t)  # noqa: E731
    run = lambda src: run_with(run_j, src, x=as_arg(x, width), y=as_arg(y, width))  # noqa: E731
    ts = repr(t).replace("e-", "e_")
    assert as_list(run(f"~:!.{ts} {{y}}")) == [int(i in set(ref_nub(y, eq))) for i in range(len(y))]
    assert run(f"# ~.!.{ts} {{y}}") == len(ref_nub(y, eq))
    assert as_list(run(f"{{x}} i.!.{ts} {{y}}")) == ref_index(x, y, eq)


@pytest.mark.parametrize("ct", [1e-3, 9e-4, 0.1, 0.6])
@pytest.mark.parametrize("width", [1, 3])
def test_wide_run_tolerances(ct, width):
    rnd = random.Random(int(ct * 1e4) + width)
    pool = [b * (1 + k * ct * 0.45) for b in (1.0, -2.0, 50.0) for k in range(-3, 4)] + [0.0, -0.0, INF]
    y = [tuple(rnd.choice(pool) for _ in range(width)) for _ in range(60)]
    eq = lambda r, s: same(r, s, ct)  # noqa: E731
    run = lambda src: run_j(src, as_arg(y, width), comparison_tolerance=ct)  # noqa: E731
    assert run("# ~. {y}") == len(ref_nub(y, eq))
    assert as_list(run("{y} i. {y}")) == ref_index(y, y, eq)
    assert as_list(run("#/.~ {y}")) == ref_key_counts(y, eq)


def test_mixed_kinds_and_complex():
    ints = [[1, 2], [3, 4], [1, 2], [5, 6]]
    floats = [[1.0, 2 + 2 * E / 3], [3.0, 4.0], [5.0, 6 * (1 + E)], [1 + E / 2, 2.0]]
    eq = lambda r, s: same(r, s, E)  # noqa: E731
    assert as_list(run_j("{x} i. {y}", ints, floats)) == ref_index(ints, floats, eq) == [0, 1, 4, 0]
    assert as_list(run_j("{x} i. {y}", floats, ints)) == ref_index(floats, ints, eq) == [0, 1, 0, 4]
    assert run_j("# ~. {x} , {y}", ints, floats) == len(ref_nub(ints + floats, eq)) == 4
    zs = [1 + 1j, 1 + 1j + 1e-14j, 1e-20 + 1j, -1e-20 + 1j, 1j, cmath.inf, complex(NAN, 0), 2.0 + 0j]
    rows = [[zs[i % 8], zs[(3 * i) % 8]] for i in range(24)]
    assert as_list(run_j("{y} i. {y}", rows)) == ref_index(rows, rows, eq)
    assert as_list(run_j('(<"1 {y}) i. <"1 {y}', rows)) == ref_index(rows, rows, eq)


@pytest.mark.parametrize("source, expected", [
    ("~. 0 2 $ 0.5", (0, 2)),
    ("~. 1 2 $ 0.5", (1, 2)),
    ("#/.~ 0 2 $ 0.5", (0,)),
    ("(0 2 $ 0.5) i. 3 2 $ 0.5", (3,)),
    ('~. <"1 ] 0 2 $ 0.5', (0,)),
    ('~. <"1 ] 1 2 $ 0.5', (1,)),
])
def test_empty_and_one_row_tables(source, expected):
    assert tuple(as_list(run_j("$ " + source))) == expected


def test_apl_unique_and_key_on_float_rows():
    rows = table(4, 60, 2, [v for v in POOL if not math.isnan(v)])
    eq = lambda r, s: same(r, s, 1e-13, smaller=False)  # noqa: E731
    m = [list(r) for r in rows]
    assert run_apl("≢∪{y}", m) == len(ref_nub(rows, eq))
    got = np.array(as_list(run_apl("∪{y}", m)), dtype=float)
    assert np.array_equal(got, np.array([rows[i] for i in ref_nub(rows, eq)]))


@pytest.mark.parametrize("chain", [3, 40])
def test_long_list_with_near_neighbours(chain):
    # Long enough for the sorted check: values far apart, plus neighbours that come near without
    # matching (1.5 tolerances, J's rule), a chain of such neighbours (a long chain gives the
    # check up), later copies within half a tolerance (which match), both zeros and NaNs.
    n = 70_000
    rnd = random.Random(chain)
    y = [float(k) + 0.5 for k in range(n)]
    rnd.shuffle(y)
    expected = [1] * n
    for i in range(0, 600, 6):
        y[i + 1] = y[i] * (1 + 1.5 * E)
        y[i + 2] = y[i] * (1 + 0.5 * E)
        expected[i + 2] = 0
    for k in range(chain):
        y[1000 + k] = 123456.25 * (1 + 1.5 * E) ** k
    y[2000], y[2001], y[2002], y[2003] = 0.0, -0.0, NAN, NAN
    expected[2001] = 0
    assert as_list(run_j("~: {y}", y)) == expected
    assert run_j("# ~. {y}", y) == sum(expected)


@pytest.mark.parametrize("joined_at", [None, 3, 123_457, 199_990])
def test_long_list_with_near_neighbours_throughout(joined_at):
    # Near neighbours that do not match (1.5 tolerances apart) all along the sorted order, so
    # that the sorted check meets them in every part it reads; one value within half a
    # tolerance of another (which match), placed near the start, the middle or the end.
    n = 200_000
    rnd = random.Random(joined_at)
    y = [float(k) + 0.5 for k in range(n)]
    for k in range(0, n, 997):
        y[k + 1] = y[k] * (1 + 1.5 * E)
    expected = [1] * n
    if joined_at is not None:
        y[joined_at + 2] = y[joined_at] * (1 + 0.5 * E)
        expected[joined_at + 2] = 0
    y[5000] = NAN
    order = list(range(n))
    rnd.shuffle(order)
    y, expected = [y[i] for i in order], [expected[i] for i in order]
    # the joined copy may come first in the shuffled list: then its original is the repeat
    if joined_at is not None and order.index(joined_at + 2) < order.index(joined_at):
        expected[order.index(joined_at + 2)], expected[order.index(joined_at)] = 1, 0
    assert as_list(run_j("~: {y}", y)) == expected
    assert run_j("# ~. {y}", y) == sum(expected)


@pytest.mark.parametrize("m", [5_000, 1_000])  # many values, and few enough for a table of them
@pytest.mark.parametrize("with_match", [False, True])
def test_long_list_with_repeats(with_match, m):
    # Repeats everywhere, values 1.5 tolerances apart that stay apart, and (in one case) copies
    # within half a tolerance that join their originals' groups; the expected answers are built
    # from how the list was made, not by comparing its pairs.
    n = 80_000
    rnd = random.Random(5)
    base = [float(k) * 3 + 0.25 for k in range(m)]
    apart = [b * (1 + 1.5 * E) for b in base[:500]]
    joined = [b * (1 + 0.5 * E) for b in base[500:520]] if with_match else []
    pool = base + apart + joined
    y = [rnd.choice(pool) for _ in range(n)]
    y[:len(pool)] = pool  # every value occurs, the originals first
    rnd.shuffle(y)
    cls = {v: v for v in pool}
    for b, j in zip(base[500:520], joined):
        cls[j] = b
    seen, mask, groups = {}, [], {}
    for v in y:
        c = cls[v]
        mask.append(int(c not in seen))
        seen.setdefault(c, len(seen))
        groups[c] = groups.get(c, 0) + 1
    # a joined copy seen before its original opens the group, which the original then joins
    order = sorted(groups, key=seen.__getitem__)
    assert as_list(run_j("~: {y}", y)) == mask
    assert run_j("# ~. {y}", y) == len(seen)
    assert as_list(run_j("#/.~ {y}", y)) == [groups[c] for c in order]


# Long float lists shaped so that a table of their values is given up on at different points,
# each with a place whose item a joined case replaces by a copy within half a tolerance.


def _half_one_value(rnd):
    # Half the items one value, the rest all different: a sample shows few values, and the table
    # of them gives up only once it holds more than a sixteenth of the list.
    n = 2**16
    return [2.5] * (n // 2) + [float(k) * 3 + 0.25 for k in range(n // 2)], 0


def _repeating_at_the_sample_stride(rnd):
    # 2^16 items repeating 16 values with the period of the stretches a sample reads one from.
    base = [float(k) * 3 + 0.25 for k in range(16)]
    return [base[i % 16] for i in range(2**16)], 5


def _sample_sees_a_nan(rnd):
    # A NaN at every sixteenth place, where any sample of 2^12 from 2^16 items meets one.
    y = [rnd.choice([0.25, 3.25, 6.25]) for _ in range(2**16)]
    for i in range(0, 2**16, 16):
        y[i] = NAN
    return y, 5


@pytest.mark.parametrize("make", [_half_one_value, _repeating_at_the_sample_stride, _sample_sees_a_nan])
@pytest.mark.parametrize("joined", [False, True])
def test_long_lists_the_few_values_table_takes_or_turns_away(make, joined):
    # However early or late a long float list is found to hold too many values (or a NaN) for a
    # table of them, the answers are those of matching each item against every earlier one.
    rnd = random.Random(13)
    y, at = make(rnd)
    group = {}
    if joined:
        group[y[at] * (1 + 0.5 * E)] = y[at]
        y[at] *= 1 + 0.5 * E  # joins the group of the value it was made from
    rnd.shuffle(y)
    seen, mask, counts = {}, [], []
    for i, v in enumerate(y):
        k = ("nan", i) if v != v else group.get(v, v)
        mask.append(int(k not in seen))
        if k not in seen:
            seen[k] = len(counts)
            counts.append(0)
        counts[seen[k]] += 1
    assert as_list(run_j("~: {y}", y)) == mask
    assert run_j("# ~. {y}", y) == len(counts)
    assert as_list(run_j("#/.~ {y}", y)) == counts
    assert as_list(run_apl("{≢⍵}⌸ {y}", y)) == counts


@pytest.mark.parametrize("extra", [[0.0, -0.0], [INF, -INF, -0.0, 5e-324], [NAN, 2.5]])
def test_long_list_of_few_values(extra):
    # Few values repeated through a long list: both zeros one value (the first one met kept), an
    # infinity only itself, each NaN a group of its own.
    rnd = random.Random(9)
    pool = [k * 0.75 - 20 for k in range(60)] + extra
    y = [rnd.choice(pool) for _ in range(2**15)]
    y[100:100 + len(pool)] = pool
    key = lambda v: ("nan", i) if v != v else 0.0 if v == 0 else v
    seen, mask, counts, firsts = {}, [], [], []
    for i, v in enumerate(y):
        k = key(v)
        mask.append(int(k not in seen))
        if k not in seen:
            seen[k] = len(counts)
            counts.append(0)
            firsts.append(v)
        counts[seen[k]] += 1
    assert as_list(run_j("~: {y}", y)) == mask
    nub = as_list(run_j("~. {y}", y))
    assert [math.copysign(1, a) for a in nub if a == 0] == [math.copysign(1, a) for a in firsts if a == 0]
    assert same(nub, firsts, 0, nan_equal=True)
    assert as_list(run_j("#/.~ {y}", y)) == counts
    assert as_list(run_apl("{≢⍵}⌸ {y}", y)) == counts and same(as_list(run_apl("∪{y}", y)), firsts, 0, nan_equal=True)


def test_rows_whose_leading_columns_never_change():
    # The columns that tell rows apart lie last; the keyed ones must still find every match.
    rnd = random.Random(11)
    y = [(2.5, 2.5, -1.0, 0.0, rnd.choice(POOL), rnd.choice(POOL)) for _ in range(300)]
    eq = lambda r, s: same(r, s, E)  # noqa: E731
    arg = [list(r) for r in y]
    assert as_list(run_j("{y} i. {y}", arg)) == ref_index(y, y, eq)
    assert run_j("# ~. {y}", arg) == len(ref_nub(y, eq))
    assert as_list(run_j("#/.~ {y}", arg)) == ref_key_counts(y, eq)


def test_boxed_rows_whose_leading_numbers_never_change():
    rnd = random.Random(12)
    y = [(2.5, 2.5, -1.0, 0.0, rnd.choice(POOL), rnd.choice(POOL)) for _ in range(200)]
    arg = [list(r) for r in y]
    plain = lambda r, s: same(r, s, E, nan_equal=True)  # noqa: E731
    search = lambda r, s: same(r, s, E)  # noqa: E731
    assert as_list(run_j('(<"1 {y}) i. <"1 {y}', arg)) == ref_index(y, y, search)
    assert as_list(run_j('(<@(<"0)"1 {y}) i. <@(<"0)"1 {y}', arg)) == ref_index(y, y, search)
    assert run_j('# ~. <"1 {y}', arg) == len(ref_nub(y, plain))
    assert as_list(run_j('#/.~ <"1 {y}', arg)) == ref_key_counts(y, plain)


@pytest.mark.parametrize("width", [1, 2])
def test_complex_searches_answer_what_pairs_answer(width):
    # Near each other across the cut of the angle at -pi, near zero with opposite real parts,
    # magnitudes and angles just within and just outside the tolerance, infinities and NaN.
    zs = [-1 + 1e-17j, -1 - 1e-17j, -1 + 0j, 1e-20 + 1j, -1e-20 + 1j, 1j, 1 + 1j, (1 + 1j) * (1 + E / 2),
          (1 + 1j) * (1 + 2 * E), (1 + 1j) * cmath.exp(1j * E / 2), (1 + 1j) * cmath.exp(2j * E), 0j, 3.0 + 0j,
          3 * (1 + E / 3) + 0j, complex(INF, 0), complex(NAN, 1), 1e300 + 1e300j, 1e300 * (1 + E / 4) + 1e300j]
    rnd = random.Random(width)
    y = [tuple(rnd.choice(zs) for _ in range(width)) for _ in range(90)]
    x = [tuple(rnd.choice(zs) for _ in range(width)) for _ in range(30)]
    eq = lambda r, s: same(r, s, E)  # noqa: E731
    run = lambda src: as_list(run_with(run_j, src, x=as_arg(x, width), y=as_arg(y, width)))  # noqa: E731
    assert run("{x} i. {y}") == ref_index(x, y, eq)
    assert run("{x} i: {y}") == ref_last(x, y, eq)
    assert run("~: {y}") == [int(i in set(ref_nub(y, eq))) for i in range(len(y))]
    assert run("#/.~ {y}") == ref_key_counts(y, eq)
    assert run("# {y} -. {x}") == [sum(not any(eq(r, s) for s in x) for r in y)]


# ---- wide tolerances, complex numbers in boxes ----


def chain_pool(ct, complex_too=False):
    """Values a fraction of the tolerance apart (chains where tolerance is not transitive), just
    within and just outside it, both zeros, infinities and NaN; complex ones near the real axis,
    near each other across the cut of the angle, and near reals."""
    pool = [b * (1 + k * ct * 0.45) for b in (1.0, -2.0, 50.0, 3e-300) for k in range(-3, 4)]
    pool += [1 + 0.99 * ct, 1 + 1.01 * ct, 0.0, -0.0, INF, -INF, NAN]
    if complex_too:
        pool += [complex(1, ct * 0.3), complex(1, -ct * 0.3), complex(-1, 1e-300), complex(-1, -1e-300),
                 3 + 0j, complex(3, 3 * ct * 0.6), complex(NAN, 1), complex(0, 2) * (1 + ct * 0.45), 2j]
    return pool


def one_kind(rows):
    """An argument holding a complex number is complex throughout: its NaNs are complex NaNs."""
    if any(isinstance(v, complex) for r in rows for v in r):
        return [tuple(complex(v) for v in r) for r in rows]
    return rows


J_BATTERY = [
    ("~: {Y}", lambda y, x, plain, search: [int(i in set(ref_nub(y, plain))) for i in range(len(y))]),
    ("{X} i. {Y}", lambda y, x, plain, search: ref_index(x, y, search)),
    ("{X} i: {Y}", lambda y, x, plain, search: ref_last(x, y, search)),
    ("{Y} e. {X}", lambda y, x, plain, search: [int(i < len(x)) for i in ref_index(x, y, search)]),
    ("#/.~ {Y}", lambda y, x, plain, search: ref_key_counts(y, plain)),
    ("# {Y} -. {X}", lambda y, x, plain, search: [sum(not any(plain(r, s) for s in x) for r in y)]),
]


@pytest.mark.parametrize("ct, complex_too", [(E, True), (2.0**-30, True), (1e-3, False), (1e-3, True),
                                              (0.1, True), (0.3, False), (0.49, True), (0.5, True)])
@pytest.mark.parametrize("shape, form, list_form, boxed", SHAPES)
@pytest.mark.parametrize("width", [1, 2])
def test_j_searches_at_any_tolerance(ct, complex_too, shape, form, list_form, boxed, width):
    pool = chain_pool(ct, complex_too)
    y, x = one_kind(table(int(ct * 1e6) + width, 60, width, pool)), one_kind(table(width + 7, 30, width, pool))
    form = list_form if width == 1 else form
    plain = lambda r, s: same(r, s, ct, nan_equal=boxed)  # noqa: E731
    search = lambda r, s: same(r, s, ct)  # noqa: E731
    Y, X = form.format(a="{y}"), form.format(a="{x}")
    for src, want in J_BATTERY:
        src = src.format(X=X, Y=Y)
        got = run_with(lambda s, *a: run_j(s, *a, comparison_tolerance=ct), src,
                       x=as_arg(x, width), y=as_arg(y, width))
        assert as_list(got) == want(y, x, plain, search), src


def test_self_classify_where_a_first_match_makes_no_row():
    # With a NaN in the list each item's row is its first match; 1+1.5e has 1+0.75e as its first
    # match, which itself matches 1 first: the item has an empty column (and no row of its own).
    y = [1.0, 1 + 0.75 * E, 1 + 1.5 * E, NAN, 1 + 1.5 * E, 2.0, 2 + 0.75 * E]
    first = ref_index(y, y, lambda r, s: same((r,), (s,), E))
    rows = [r for r in range(len(y)) if first[r] == r]
    want = [[int(first[j] == r) for j in range(len(y))] for r in rows]
    assert np.array_equal(np.array(as_list(run_j("= {y}", y))), np.array(want))


# ---- APL membership and index-of on boxes, extended integers and rationals ----


def apl_same(ct, nan_equal):
    return lambda r, s: same(r, s, ct, smaller=False, nan_equal=nan_equal)


@pytest.mark.parametrize("ct", [1e-13, 0.0, 1e-3, 0.3, 0.6])
@pytest.mark.parametrize("width", [1, 2, 3])
@pytest.mark.parametrize("complex_too", [False, True])
def test_apl_membership_and_coordinates_on_boxes(ct, width, complex_too):
    pool = chain_pool(ct or 1e-10, complex_too)
    y, x = one_kind(table(width + 3, 40, width, pool)), one_kind(table(width + 5, 50, width, pool))
    run = lambda src: as_list(run_with(lambda s, *a: run_apl(s, *a, comparison_tolerance=ct), src,  # noqa: E731
                                       x=as_arg(x, width), y=as_arg(y, width)))
    plain, search = apl_same(ct, True), apl_same(ct, False)
    member = [int(any(plain(r, s) for s in y)) for r in x]
    # rows boxed, and boxed again: the plain rule compares what the boxes hold by the match
    # primitive's rule, where a NaN equals a NaN
    rows = "(⊂[2]{a})" if width > 1 else "(,¨{a})"
    assert run(f"{rows.format(a='{x}')}∊{rows.format(a='{y}')}") == member
    assert run(f"(⊂¨{rows.format(a='{x}')})∊⊂¨{rows.format(a='{y}')}") == member
    # a table of boxes on the left: the coordinates of the first match (ravel index + 1 here)
    h = len(y) // 2
    coords = f"{{0=≢⍵:0 ⋄ 1+2⊥⍵-1}}¨(({h} 2)⍴{rows.format(a='{y}')})⍳{rows.format(a='{x}')}"
    found = ref_index(y[:2 * h], x, search)
    assert run(coords) == [0 if i == 2 * h else i + 1 for i in found]


def test_apl_membership_of_mixed_scalars_and_boxes():
    # Simple scalars in a mixed array are themselves: a NaN is found nowhere; a box holding a NaN
    # among numbers matches its like.
    pool = chain_pool(1e-13)
    rnd = random.Random(3)
    x, y = [rnd.choice(pool) for _ in range(40)] + [NAN], [rnd.choice(pool) for _ in range(30)] + [NAN]
    scalar = apl_same(1e-13, False)
    want = [int(any(scalar((a,), (b,)) for b in y)) for a in x] + [1, 1, 0]
    got = run_apl("({x},(⊂1 2),(⊂{n}),⊂3 4)∊{y},(⊂1 2.0000000000000001),⊂{n}", x, [1.0, NAN], y)
    assert as_list(got) == want


@pytest.mark.parametrize("ct", [1e-13, 0.0, 0.3])
def test_apl_membership_of_rationals_and_extended_integers(ct):
    from fractions import Fraction as F
    big = 2**70
    exact = [F(1, 3), F(2, 6), F(1, 2), big, big + 1, 3, -5, F(7, 2), 2**65, F(big, 3)]
    floats = [1 / 3, 0.5, 3.0, float(big), 1 / 3 * (1 + 5e-14), 3.5 * (1 + 0.2), NAN]
    rnd = random.Random(int(ct * 100))

    def eq(a, b):
        if isinstance(a, float) or isinstance(b, float):
            return close(float(a), float(b), ct, False, False)
        return a == b

    for pool_x, pool_y in ((exact, exact), (exact, exact + floats), (exact + floats, exact)):
        x, y = [rnd.choice(pool_x) for _ in range(30)], [rnd.choice(pool_y) for _ in range(25)]
        # a list holding a float is a float list throughout
        x, y = [[float(v) for v in a] if any(isinstance(v, float) for v in a) else a for a in (x, y)]
        want = [int(any(eq(a, b) for b in y)) for a in x]
        assert as_list(run_apl("{x}∊{y}", x, y, comparison_tolerance=ct)) == want
        # the same numbers boxed one by one, beside a box holding a list
        assert as_list(run_apl("((,¨{x}),⊂1 2)∊(,¨{y}),⊂1 2", x, y, comparison_tolerance=ct)) == want + [1]


@pytest.mark.parametrize("source, expected", [
    # 2^53 and 2^53+1 differ as integers, and each equals the float 2^53 (the integer as a float):
    # the first and the last match are found, not whichever the hash met first
    ('(<"0 ] 9007199254740992 9007199254740993) i.!.0 <9007199254740992.0', 0),
    ('(<"0 ] 9007199254740993 9007199254740992) i.!.0 <9007199254740992.0', 0),
    ('(<"0 ] 9007199254740992 9007199254740993) i:!.0 <9007199254740992.0', 1),
    ('(<"0 ] 9007199254740993 9007199254740992) i:!.0 <9007199254740992.0', 1),
    ('#/.~!.0 (<9007199254740993) , (<9007199254740992.0) , <9007199254740992', [2, 1]),
    ('#/.~!.0 (<9007199254740992.0) , (<9007199254740993) , <9007199254740992', [3]),
])
def test_exact_numbers_that_each_equal_one_float(source, expected):
    assert as_list(run_j(source)) == as_list(expected)


# The values near 1 of POOL, where tolerance decides, with the far ones that stand apart.
NEAR_ONE = [v for v in POOL if isinstance(v, float) and abs(v - 1) < 1e-12] + [2.0, 0.0, -0.0, INF, NAN]


@pytest.mark.parametrize("m", [1, 2, 3, 4, 7])
@pytest.mark.parametrize("lang, ct, smaller", [("j", E, True), ("apl", 1e-13, False), ("apl", 1e-15, False)])
def test_long_float_find_answers_what_pairs_answer(m, lang, ct, smaller):
    # Long enough for several blocks of the first pass, with the pattern also laid across the
    # places where blocks meet.
    rnd = random.Random(m * 7 + len(lang))
    n = 9000
    y = [rnd.choice(NEAR_ONE) for _ in range(n)]
    p = [rnd.choice(NEAR_ONE[:-3]) for _ in range(m)]
    for at in (0, 4094, 4095, 4096, 8191, n - m):
        y[at:at + m] = p
    src = "{x} E. {y}" if lang == "j" else "{x}⍷{y}"
    got = as_list((run_j if lang == "j" else run_apl)(src, p, y, comparison_tolerance=ct))
    want = [int(i + m <= n and all(close(y[i + k], p[k], ct, smaller, False) for k in range(m))) for i in range(n)]
    assert got == want


@pytest.mark.parametrize("m", [5, 9])
def test_long_float_find_on_repetitive_data(m):
    # Nearly every place starts a candidate: the direct checks give up for the general walk.
    rnd = random.Random(m)
    n = 20000
    y = [rnd.choice([1.0, 1 + E / 2]) for _ in range(n)]
    p = [1.0] * (m - 1) + [1 + 3 * E]
    y[777:777 + m] = p
    got = as_list(run_j("{x} E. {y}", p, y))
    want = [int(i + m <= n and all(close(y[i + k], p[k], E, True, False) for k in range(m))) for i in range(n)]
    assert got == want


@pytest.mark.parametrize("lang, ct", [("j", E), ("apl", 1e-13), ("j", 1e-10)])
def test_long_float_membership_answers_what_index_of_and_pairs_answer(lang, ct):
    # Hay and needles long enough to be searched through the sorted hay, with copies within half
    # a tolerance (which match), neighbours 1.5 tolerances away (which do not, under J's rule),
    # both zeros, infinities and NaNs, which are members of nothing.
    rnd = random.Random(len(lang))
    n = 12000
    base = [float(k) * 0.75 + 0.5 for k in range(n)]
    hay = base[: n // 2] + [NAN, INF, -0.0]
    hay += [b * (1 + 0.5 * E) for b in base[n // 2 : n // 2 + 300]]
    needles = [rnd.choice(base) for _ in range(n)]
    needles += [b * (1 + 1.5 * E) for b in base[:200]] + [NAN, INF, -INF, 0.0, 5e-324]
    rnd.shuffle(hay)
    rnd.shuffle(needles)
    run = run_j if lang == "j" else run_apl
    member = [int(v) for v in as_list(run("{x} e. {y}" if lang == "j" else "{x}∊{y}", needles, hay,
                                          comparison_tolerance=ct))]
    index = as_list(run("{x} i. {y}" if lang == "j" else "{x}⍳{y}", hay, needles, comparison_tolerance=ct))
    assert member == [int(i < len(hay) + (lang == "apl")) for i in index]
    smaller = lang == "j"
    for k in range(0, len(needles), 97):
        assert member[k] == int(any(close(needles[k], h, ct, smaller, False) for h in hay)), needles[k]
