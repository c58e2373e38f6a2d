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


@pytest.mark.parametrize("with_match", [False, True])
def test_long_list_with_repeats(with_match):
    # Repeats everywhere, values 1.5 tolerances apart that stay apart, and (in one case) copies
    # within half a tolerance that join their originals' groups; the expected answers are built
    # from how the list was made, not by comparing its pairs.
    n, m = 80_000, 5_000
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
