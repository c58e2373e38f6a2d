"""The fast paths of bulk copy, key counts and interval index agree with NumPy, and with the
general paths they stand in for, at their edges: block boundaries, NaN, -0, infinities, int64
extremes, on one thread and on the pool."""
import os
import subprocess
import sys

import numpy as np
import pytest

from conftest import error_of, run_apl, run_j

BIG = np.array([np.iinfo(np.int64).min, np.iinfo(np.int64).max, -1, 0, 1], dtype=np.int64)
ODD = np.array([np.nan, -0.0, 0.0, np.inf, -np.inf, 1.5, -2.5], dtype=np.float64)


def same(got, want):
    """Equal element for element, NaN to NaN and -0 to -0."""
    got, want = np.asarray(got.tolist() if hasattr(got, "tolist") else got), np.asarray(want)
    assert got.shape == want.shape
    if want.dtype.kind == "f":
        assert np.array_equal(got, want, equal_nan=True)
        assert np.array_equal(np.signbit(got), np.signbit(want))
    else:
        assert np.array_equal(got, want)


def floats(n, seed):
    rng = np.random.default_rng(seed)
    return np.concatenate([ODD, rng.standard_normal(n)])[:n]


# ---- copy ----

MASKS = {
    "alternate": lambda n: np.arange(n) % 2,
    "none": lambda n: np.zeros(n, np.int64),
    "all": lambda n: np.ones(n, np.int64),
    "first only": lambda n: (np.arange(n) == 0).astype(np.int64),
    "last only": lambda n: (np.arange(n) == n - 1).astype(np.int64),
    "ones then zeros": lambda n: (np.arange(n) < n // 3).astype(np.int64),
    "random": lambda n: np.random.default_rng(5).integers(0, 2, n),
}


@pytest.mark.parametrize("n", [1, 7, 65535, 65536, 65537, 300001])
@pytest.mark.parametrize("mask", list(MASKS))
@pytest.mark.parametrize("as_bool", [False, True])
def test_mask_copy_matches_numpy(n, mask, as_bool):
    m = MASKS[mask](n)
    y = floats(n, n)
    x = m.astype(bool) if as_bool else m
    same(run_j("{x} # {y}", x, y), y[m.astype(bool)])
    same(run_j("{x} # {y}", x, np.arange(n, dtype=np.int64) + BIG[0]), (np.arange(n) + BIG[0])[m.astype(bool)])


@pytest.mark.parametrize("n", [1, 65536, 300001])
@pytest.mark.parametrize("count", [0, 1, 2, 3, 5])
def test_constant_copy_matches_numpy(n, count):
    y = floats(n, count)
    same(run_j("{x} # {y}", count, y), np.repeat(y, count))
    ints = np.resize(BIG, n)
    same(run_j("{x} # {y}", count, ints), np.repeat(ints, count))


@pytest.mark.parametrize("n", [65536, 300001])
def test_counts_with_repeats_and_apl_fills(n):
    counts = np.random.default_rng(1).integers(0, 4, n)
    y = floats(n, 2)
    same(run_j("{x} # {y}", counts, y), np.repeat(y, counts))
    # a negative APL count leaves that many fills
    signed = counts * np.where(np.arange(n) % 7 == 0, -1, 1)
    want = np.concatenate([np.repeat(y[i : i + 1], c) if c >= 0 else np.zeros(-c) for i, c in enumerate(signed[:2000])])
    same(run_apl("{x} / {y}", signed[:2000], y[:2000]), want)


@pytest.mark.parametrize("n", [1, 5, 65537, 300001])
def test_counts_small_and_large_mixed(n):
    # small counts store each item four times and move on by the count: a large count between
    # them, or as the last item, must leave every other item's copies in place
    rng = np.random.default_rng(n)
    counts = rng.integers(0, 5, n)
    counts[rng.integers(0, n, 1 + n // 1000)] = rng.integers(5, 70, 1 + n // 1000)
    counts[-1] = 9
    for y in (floats(n, 3), np.resize(BIG, n), np.arange(n) % 2 == 1):
        same(run_j("{x} # {y}", counts, y), np.repeat(y, counts))


@pytest.mark.parametrize(
    "source, message",
    [
        ("_1 2 # 1 2 3", "domain error: replication counts must be nonnegative"),  # before the lengths
        ("_1 # i. 0", "domain error: replication counts must be nonnegative"),
        ("(300000 $ 1 1 0 _1) # i. 300000", "domain error: replication counts must be nonnegative"),
        ("1 0 1 # i. 4", "length error: 3 replication count(s) for 4 item(s)"),
    ],
)
def test_copy_errors(source, message):
    assert error_of("j", source).split("\n", 1)[0] == message


# ---- key counts ----


@pytest.mark.parametrize(
    "data",
    [
        np.random.default_rng(2).integers(0, 1000, 200000),
        np.random.default_rng(3).integers(-(2**62), 2**62, 200000) // 1000 * 1000,
        np.resize(BIG, 1000),
        np.array([0.0, -0.0, np.nan, np.nan, np.inf, -np.inf, 1.0, 1.0 + 1e-15, 2.0]),
        np.array([7]),
    ],
    ids=["narrow", "wide", "extremes", "floats", "one"],
)
def test_apl_key_tally_is_the_general_count(data):
    want = np.asarray(run_apl("{0+≢⍵}⌸ {y}", data).tolist())
    same(run_apl("{≢⍵}⌸ {y}", data), want)
    same(run_apl("{(≢⍵)}⌸ {y}", data), want)
    same(run_apl("{x} {≢⍵}⌸ {y}", data, np.arange(len(data))), want)
    same(run_j("#/.~ {y}", data), want)


def test_apl_key_tally_of_nothing_and_of_other_functions():
    assert run_apl("⍴ {≢⍵}⌸ ⍬").tolist() == [0]
    # a body that is not the tally of the right argument still runs per group
    same(run_apl("{≢⍺}⌸ 1 1 2"), [1, 1])


def first_occurrence_counts(a):
    _, first, counts = np.unique(a, return_index=True, return_counts=True)
    return counts[np.argsort(first)]


@pytest.mark.parametrize(
    "data",
    [
        np.random.default_rng(4).integers(-(2**62), 2**62, 300000) // 1000 * 1000 % (10**15),
        # the first stretch all new keys, the rest one key: the table was sized for many more
        np.concatenate([np.arange(70000) * 10**12, np.full(200000, 5 * 10**12 + 1)]),
        # few keys that open slowly
        np.repeat(np.arange(300) * 10**13, 1000)[np.random.default_rng(6).permutation(300000)],
        np.resize(BIG * 3, 300000),
    ],
    ids=["wide", "many then one", "few", "extremes"],
)
def test_hashed_key_counts_match_numpy(data):
    same(run_j("#/.~ {y}", data), first_occurrence_counts(data))
    keys, first = np.unique(data, return_index=True)
    same(run_j("(0&{)/.~ {y}", data), keys[np.argsort(first)])


def keys_in_one_part(n):
    """n distinct int64 keys whose hashes share their top 32 bits: the inverse of the hash the
    grouping uses (two xor-shifts and two odd multipliers), applied to small hashes, so every
    key lands in the same part of a partitioned count and its table has to grow."""
    mask = (1 << 64) - 1
    inv = [pow(c, -1, 1 << 64) for c in (0xFF51AFD7ED558CCD, 0xC4CEB9FE1A85EC53)]
    out = []
    for h in range(1, n + 1):
        h = (h * 0x9E3779B9) & 0xFFFFFFFF  # spread over the low half only
        h ^= h >> 33
        h = (h * inv[1]) & mask
        h ^= h >> 33
        h = (h * inv[0]) & mask
        h ^= h >> 33
        out.append(h - (1 << 64) if h >> 63 else h)
    return np.array(out, dtype=np.int64)


PART_ITEMS = 2**18  # lists from this long with many distinct keys are counted by parts
BIG_KEYS = np.random.default_rng(12).integers(-(2**63), 2**63 - 1, 2**18 + 3, dtype=np.int64, endpoint=True)


@pytest.mark.parametrize(
    "data",
    [
        BIG_KEYS[: PART_ITEMS - 1],
        BIG_KEYS[:PART_ITEMS],
        BIG_KEYS[: PART_ITEMS + 1],
        # a quarter of the first 2^14 keys distinct, the rest repeats of them and new keys
        np.concatenate([np.tile(BIG_KEYS[:4096], 4), BIG_KEYS[4096:]]),
        # just fewer than a quarter distinct at first: the one-table count, many keys later
        np.concatenate([np.tile(BIG_KEYS[:4095], 5)[:16384], BIG_KEYS[4096:]]),
        np.concatenate([BIG_KEYS, np.resize(BIG, 100000), BIG_KEYS[::-7]]),
        np.concatenate([BIG_KEYS[:20000], np.zeros(PART_ITEMS, np.int64)]),
        np.full(PART_ITEMS + 5, np.iinfo(np.int64).min),
        np.arange(PART_ITEMS * 2, dtype=np.int64) * -(10**12),
        np.concatenate([keys_in_one_part(70000), keys_in_one_part(50000)[::-1], BIG_KEYS[:150000]]),
        # the first keys close together, the rest far apart
        np.concatenate([np.arange(5000), BIG_KEYS]),
    ],
    ids=["below", "at", "above", "quarter new", "under a quarter", "extremes", "one key after",
         "all equal", "all distinct", "one part", "narrow start"],
)
def test_partitioned_key_counts_match_numpy(data):
    want = first_occurrence_counts(data)
    same(run_j("#/.~ {y}", data), want)
    same(run_apl("{≢⍵}⌸ {y}", data), want)


def test_partitioned_float_key_counts_under_no_tolerance():
    rng = np.random.default_rng(13)
    y = np.concatenate([rng.standard_normal(PART_ITEMS), np.resize(ODD, 5000), rng.standard_normal(1000)])
    y[::1000] = -y[::1000]
    bits = np.where(y == 0, 0.0, y).view(np.int64)  # both zeros one key, a NaN equal to itself
    same(run_j("#/.~!.0 {y}", y), first_occurrence_counts(bits))


# ---- interval index ----


def searchsorted_j(b, v):
    """J's x I. y on ordered bounds: the bounds before each value, none before a NaN."""
    if len(b) >= 2 and b[-1] < b[0]:
        got = len(b) - np.searchsorted(b[::-1], v, side="right")
    else:
        got = np.searchsorted(b, v, side="left")
    return np.where(np.isnan(v), 0, got) if v.dtype.kind == "f" else got


@pytest.mark.parametrize("n", [4095, 4096, 4097, 8191, 65535, 100003])
@pytest.mark.parametrize("kind", ["float", "int"])
@pytest.mark.parametrize("down", [False, True])
def test_interval_index_on_ordered_bounds(n, kind, down):
    rng = np.random.default_rng(n)
    if kind == "float":
        b = np.sort(np.concatenate([[-np.inf, np.inf, -0.0, 0.0], rng.standard_normal(n - 4).round(2)]))
        v = np.concatenate([ODD, b[::97], rng.standard_normal(20000) * 3])
    else:
        b = np.sort(np.concatenate([BIG[:2], rng.integers(-1000, 1000, n - 2)]))
        v = np.concatenate([BIG, b[::97], b[::89] + 1, rng.integers(-1100, 1100, 20000)])
    if down:
        b = b[::-1].copy()
    same(run_j("{x} I. {y}", b, v), searchsorted_j(b, v))


def bisect_j(b, v):
    """The J rule's own bisection, for bounds in no order."""
    down = b[0] > b[-1]
    out = []
    for w in v:
        lo, hi = 0, len(b)
        while lo < hi:
            mid = (lo + hi - 1) // 2
            if (b[mid] > w) if down else (b[mid] < w):
                lo = mid + 1
            else:
                hi = mid
        out.append(lo)
    return np.array(out)


@pytest.mark.parametrize(
    "bounds",
    [
        lambda b: b[np.random.default_rng(1).permutation(len(b))],
        lambda b: np.concatenate([b[:100], [np.nan], b[100:]]),
        lambda b: np.concatenate([b[:2000], b[1999:1990:-1], b[2000:]]),
    ],
    ids=["shuffled", "a NaN among them", "a short step back"],
)
def test_interval_index_on_bounds_out_of_order_bisects_as_before(bounds):
    rng = np.random.default_rng(9)
    b = bounds(np.sort(rng.standard_normal(5000)))
    v = rng.standard_normal(17000)
    same(run_j("{x} I. {y}", b, v), bisect_j(b, v))


SCRIPT = r"""
import numpy as np, ririvud
run = lambda src, *a: ririvud.compile("j", src).run(list(a), None, False)[0].tolist()
rng = np.random.default_rng(11)
n = 300001
y = rng.standard_normal(n)
mask = rng.integers(0, 2, n)
counts = rng.integers(0, 3, n)
counts[::997] = 40
keys = rng.integers(-(2**62), 2**62, n)
b = np.sort(rng.integers(-10**6, 10**6, 70000))
v = rng.integers(-10**6 - 5, 10**6 + 5, 200000)
print(run("{x} # {y}", mask, y) == y[mask.astype(bool)].tolist())
print(run("{x} # {y}", 2, y) == np.repeat(y, 2).tolist())
print(run("{x} # {y}", counts, y) == np.repeat(y, counts).tolist())
_, first, c = np.unique(keys, return_index=True, return_counts=True)
print(run("#/.~ {y}", keys) == c[np.argsort(first)].tolist())
print(run("{x} I. {y}", b, v) == np.searchsorted(b, v).tolist())
"""


@pytest.mark.parametrize("threads", ["1", "3"])
def test_fast_paths_on_one_thread_and_a_small_pool(threads):
    env = dict(os.environ, REVERAR_ODURIZA=threads)
    out = subprocess.run([sys.executable, "-c", SCRIPT], env=env, capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["True"] * 5


def first_tolerant_match(hay, needles, ct=2.0**-44):
    """The pairwise rule: the first hay position tolerantly equal to each needle, else len(hay)."""
    out = []
    with np.errstate(invalid="ignore"):
        for v in needles:
            eq = (hay == v) | (np.isfinite(hay) & np.isfinite(v) & (ct * np.maximum(abs(hay), abs(v)) > abs(hay - v)))
            hit = np.flatnonzero(eq)
            out.append(hit[0] if len(hit) else len(hay))
    return np.array(out)


@pytest.mark.parametrize("n", [4095, 4096, 20000])
def test_tolerant_index_of_matches_the_pairwise_rule(n):
    rng = np.random.default_rng(n)
    base = rng.standard_normal(n // 2).round(3)
    hay = np.concatenate([ODD, base, base * (1 + 2.0**-50), base[::-1] * (1 + 2.0**-40)])[:n]
    needles = np.concatenate([ODD, hay[:: max(1, n // 3000)], hay[:2000] * (1 + 2.0**-46), rng.standard_normal(1500)])
    same(run_j("{x} i. {y}", hay, needles), first_tolerant_match(hay, needles))


def sieve_case(plant):
    """70000 well-separated floats with some planted afterwards; the expected sieve of them."""
    y = (np.arange(70000) * 1.5 + 0.25)[np.random.default_rng(8).permutation(70000)]
    want = np.ones(len(y), dtype=np.int64)
    for at, value, new in plant:
        y[at] = value
        want[at] = new
    return y, want


@pytest.mark.parametrize(
    "plant",
    [
        [],
        [(69000, np.nan, 1), (69001, np.nan, 1), (100, np.inf, 1), (200, -np.inf, 1), (300, -0.0, 1)],
        [(100, 7.0, 1), (60000, 7.0 * (1 + 2.0**-50), 0)],  # tolerantly equal, after the first stretch
        [(100, 7.0, 1), (60000, 7.0 * (1 + 2.0**-40), 1)],  # near, yet beyond the tolerance
        [(50000, 0.0, 1), (65000, -0.0, 0)],
        [(50000, np.inf, 1), (66000, np.inf, 0)],
        [(5, 3.0, 1), (6, 3.0, 0)],  # a repeat in the first stretch
    ],
    ids=["distinct", "nan inf -0 once", "tolerant pair", "near pair", "zeros", "infinities", "early repeat"],
)
def test_tolerant_sieve_of_many_floats(plant):
    y, want = sieve_case(plant)
    same(run_j("~: {y}", y), want)


@pytest.mark.parametrize(
    "source, expected",
    [
        # a box holding the array keeps the old elements; the name sees the new ones
        ("a =. 1 * i. 70000\nb =. < a\na =. 9 (0 69999) } a\n(0 { > b) , (_1 { > b) , (0 { a) , _1 { a",
         [0, 69999, 9, 9]),
        # held by the name alone: amended in place, over and over
        ("a =. 1 * i. 70000\na =. 9 (0) } a\na =. 8 (1) } a\na =. 7 (_1) } a\n(3 {. a) , _1 {. a", [9, 8, 2, 7]),
    ],
)
def test_amend_of_a_name_in_place_and_shared(source, expected):
    assert run_j(source).tolist() == expected


def test_amend_in_place_leaves_a_value_returned_before():
    import ririvud

    k = ririvud.compile("j", "a =. {y}\na =. 9 (0) } a\na")
    first = k.run([np.arange(70000)], None, False)[0]
    again = ririvud.compile("j", "b =. {y}\nb =. 5 (0) } b\nb").run([first], None, False)[0]
    assert first.tolist()[:2] == [9, 1] and again.tolist()[:2] == [5, 1]


@pytest.mark.parametrize("count", [1, 32, 33, 5000])
def test_amend_of_a_large_array_at_many_places(count):
    # past a few MiB the scatter asks for lines ahead: every position, the last ones, negative
    # indices and repeats (the later value wins) must land as one store after another would
    rng = np.random.default_rng(count)
    y = rng.standard_normal(700_000)
    idx = rng.integers(-700_000, 700_000, count)
    idx[-3:] = idx[0]
    vals = rng.standard_normal(count)
    want = y.copy()
    want[idx] = vals
    same(run_j("a =. 1 * {y}\na =. {v} ({x}) } a\na", y, vals, idx), want)
    same(run_j("{v} ({x}) } {y}", vals, idx, y), want)
    same(run_apl("a←1×{y} ⋄ a[1+{x}]←{v} ⋄ a", y, np.where(idx < 0, idx + len(y), idx), vals), want)


# ---- integer minimum and maximum ----

FOLD_SCRIPT = r"""
import numpy as np, ririvud
lo, hi = np.iinfo(np.int64).min, np.iinfo(np.int64).max
mx, mn = ririvud.compile("j", ">./ {y}"), ririvud.compile("j", "<./ {y}")
ok = []
rng = np.random.default_rng(3)
for n in (64, 65, 95, 96, 97, 127, 128, 129, 1000, 300001):
    for at in (0, 31, 32, 33, n // 2, n - 33, n - 32, n - 1):
        y = rng.integers(-1000, 1000, n)
        y[at] = hi
        z = y.copy(); z[at] = lo
        w = np.full(n, lo); w[at] = lo + 1
        ok.append(mx.run([y], None, False)[0] == hi and mn.run([z], None, False)[0] == lo)
        ok.append(mx.run([w], None, False)[0] == lo + 1 and mn.run([-w - 1], None, False)[0] == -lo - 2)
print(all(ok), len(ok))
"""


@pytest.mark.parametrize("level, threads", [("baseline", "1"), ("v2", "1"), ("v3", "1"), ("max", "1"), ("v3", "3")])
def test_integer_minimum_and_maximum_at_block_edges(level, threads):
    env = dict(os.environ, REVERAR_ODURIZA=threads, ROZUZAZ_EDU_VUZEZ=level)
    out = subprocess.run([sys.executable, "-c", FOLD_SCRIPT], env=env, capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["True", "160"]


# ---- tables of tolerant equality ----

def near_floats(n, seed):
    """Floats of both signs with zeros of either sign, and values within and just beyond the
    tolerance of others, so that some pairs of a table match and most do not."""
    rng = np.random.default_rng(seed)
    v = np.round(rng.uniform(-50, 50, n), 1)
    v[::9] = -0.0
    v[4::9] = 0.0
    v[2::5] *= 1 + 1e-15  # equal within the tolerance
    v[3::7] *= 1 + 1e-9   # near, but not equal
    return v


@pytest.mark.parametrize("ny", [1, 63, 64, 65, 130])
@pytest.mark.parametrize("lang, table, atom", [("j", "{x} =/ {y}", "{x} = {y}"), ("j", "{x} ~:/ {y}", "{x} ~: {y}"),
                                               ("apl", "{x}∘.={y}", "{x}={y}"), ("apl", "{x}∘.≠{y}", "{x}≠{y}")])
def test_float_equality_table_matches_each_pair(ny, lang, table, atom):
    """A table of = or ~: on floats, whose rows skip blocks with nothing near, gives each pair's
    answer as the dyad on the two numbers alone does."""
    x, y = near_floats(12, 3), near_floats(ny, 4)
    run = run_j if lang == "j" else run_apl
    got = np.asarray(run(table, x, y).tolist(), dtype=bool)
    want = np.array([[bool(run(atom, float(a), float(b))) for b in y] for a in x])
    assert got.shape == (12, ny)
    assert np.array_equal(got, want)
    assert want.any() and not want.all()
