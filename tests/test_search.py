"""Self-classification, the nub sieve, set verbs, find, index of last, indices, steps and
interval index, from J and APL."""
import math
import random

import numpy as np
import pytest

import ririvud
from conftest import error_of, first_line, run_apl as _run_apl, run_j as _run_j


def plain(v):
    return v.tolist() if hasattr(v, "tolist") else v


def run_j(source, *args, **kw):
    return plain(_run_j(source, *args, **kw))


def run_apl(source, *args, **kw):
    return plain(_run_apl(source, *args, **kw))


# ---- self-classify and the nub sieve ----

@pytest.mark.parametrize(
    "source, expected",
    [
        ("= 5", [[1]]),
        ("$ = ''", [0, 0]),
        ("= 'abcab'", [[1, 0, 0, 1, 0], [0, 1, 0, 0, 1], [0, 0, 1, 0, 0]]),
        ("= 3 2 $ 1 2 3 4 1 2", [[1, 0, 1], [0, 1, 0]]),
        ("= 1 ; 'a' ; 1", [[1, 0, 1], [0, 1, 0]]),
        ("~: 5", [1]),
        ("~: 3 1 3 3 2", [1, 1, 0, 0, 1]),
        ("~: 3 2 $ 1 2 3 4 1 2", [1, 1, 0]),
        ("~: 1 1.00000000000001", [1, 0]),
        ("~: 1 ; 1.0 ; 'a' ; (,1) ; 1", [1, 0, 1, 1, 0]),
        ("~: 2 0 $ 0", [1, 0]),
        ("~: 1 2 1x", [1, 1, 0]),
        ("~: 1r2 0.5 1r2", [1, 0, 0]),
        ("~: 1j1 1j1 1", [1, 0, 1]),
        # tolerant equality does not chain: the third matches the second, not the kept first
        ("~: 1 + 0 4e_14 8e_14", [1, 0, 1]),
        ("= 1 + 0 4e_14 8e_14", [[1, 1, 0], [0, 1, 1]]),
        ("~:!.0 ] 1 1.00000000000001", [1, 1]),
    ],
)
def test_classify_j(source, expected):
    assert run_j(source) == expected


def test_classify_nan_path():
    nan = float("nan")
    # an item holding a NaN matches nothing, not even itself: no row and an empty column
    assert run_j("= {y}", [1.0, nan, 1.0]) == [[1, 0, 1]]
    assert run_j("~: {y}", [nan, nan, 2.0]) == [1, 1, 1]


@pytest.mark.parametrize(
    "source, mask, expected",
    [
        ("≠2 3⍴1 2 3 3 4 1", "elements", [[1, 1, 1], [0, 1, 0]]),
        ("≠2 3⍴1 2 3 3 4 1", "major-cells", [1, 1]),
        ("≠3 2⍴1 2 3 4 1 2", "major-cells", [1, 1, 0]),
        ("≠5", "elements", 1),
        ("≠5", "major-cells", [1]),
        ("≠'abca'", "elements", [1, 1, 1, 0]),
    ],
)
def test_nub_sieve_apl(source, mask, expected):
    assert run_apl(source, unique_mask=mask) == expected


def pairwise_sieve(values, ct):
    kept, out = [], []
    for v in values:
        hit = any(v == k or abs(v - k) < ct * min(abs(v), abs(k)) for k in kept if not math.isnan(v))
        out.append(0 if hit else 1)
        if not hit:
            kept.append(v)
    return out


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_tolerant_sieve_matches_pairwise(seed):
    # values crowded within a few tolerances of each other, where hashing must still agree
    rng = random.Random(seed)
    ct = 2.0**-44
    values = [c * (1 + rng.randint(-6, 6) * ct * 0.6) for c in (1.0, -3.5, 1e300, 7e-300) for _ in range(60)]
    rng.shuffle(values)
    values += [0.0, -0.0, float("inf"), float("-inf"), float("inf")]
    assert run_j("~: {y}", values) == pairwise_sieve(values, ct)


def test_sieve_of_many_items():
    n = 10**6
    assert _run_j("+/ ~: 1000003 | 7919 * i. {n}", n) == n
    assert _run_j("+/ ~: 500 | i. {n}", n) == 500
    assert _run_j("+/ ~: 0.5 * 1000 | i. {n}", n) == 1000


def first_seen(values):
    seen, out = set(), []
    for v in values:
        out.append(int(v not in seen))
        seen.add(v)
    return out


@pytest.mark.parametrize(
    "y",
    [
        # every code of the range met early, then repeats only: the table stops reading there
        np.arange(10**5) % 1000 - 500,
        # one code of the range met only at the end
        np.concatenate([np.arange(10**5) % 999, [999]]),
        np.array([2**62 + 5, 2**62, 2**62 + 5, 2**62 + 1] * 3000, dtype=np.int64),
        np.random.default_rng(3).integers(0, 2, 50_000).astype(bool),
        np.ones(50_000, dtype=bool),
        # a range short for the first blocks, too wide for a table only at the last atom
        np.concatenate([np.arange(10**5) % 1000, [2**40]]),
    ],
    ids=["all codes early", "last code last", "near 2^62", "booleans", "one boolean", "wide at the end"],
)
def test_sieve_of_codes_over_a_short_range(y):
    want = first_seen(y.tolist())
    assert run_j("~: {y}", y) == want
    assert run_apl("≠{y}", y) == want
    first = {}
    assert run_j("{y} i. {y}", y) == [first.setdefault(v, i) for i, v in enumerate(y.tolist())]
    assert run_j("~: {y}", "".join(chr(97 + int(v) % 26) for v in y[:3000])) == first_seen(
        [int(v) % 26 for v in y[:3000]])


def test_sieve_of_code_elements_apl():
    y = np.arange(6000).reshape(3, 2000) % 700
    assert run_apl("≠{y}", y, unique_mask="elements") == np.array(first_seen(y.ravel().tolist())).reshape(3, 2000).tolist()


# ---- set verbs ----

@pytest.mark.parametrize(
    "source, expected",
    [
        ("3 1 4 1 5 -. 1 5", [3, 4]),
        ("5 -. 3", [5]),
        ("$ 5 -. 5", [0]),
        ("'abc' -. 'b'", "ac"),
        ("(3 2 $ 1 2 3 4 1 2) -. 1 2", [[3, 4]]),
        ("(3 2 $ 1 2 3 4 1 2) -. 2 2 $ 1 2 7 7", [[3, 4]]),
        ("1 2 -. 1.00000000000001", [2]),
        ("1 2 3 -. 2.5 3", [1, 2]),
        ("1 2 3x -. 2", [1, 3]),
        ("(1;'a';2) -. <'a'", [1, 2]),
    ],
)
def test_less_j(source, expected):
    got = _run_j(source)
    if hasattr(got, "depth") and got.depth > 1:
        got = [plain(b) for b in got.tolist()]
    assert plain(got) == expected


@pytest.mark.parametrize(
    "source, expected",
    [
        ("1 2 2 3 ∩ 2 4", [2, 2]),
        ("1 2 2 ∪ 3 3 2 4", [1, 2, 2, 3, 4]),
        ("3 1 4 ~ 1", [3, 4]),
        ("'abc' ∩ 'cb'", "bc"),
        ("1 2 ∪ 2.5 1", [1, 2, 2.5]),
        ("⍬ ∪ 1 1 2", [1, 2]),
        ("1 2 ∩ ⍬", []),
    ],
)
def test_sets_apl(source, expected):
    assert run_apl(source) == expected


def test_sets_apl_mixed():
    assert display_apl("1 'a' 2 ~ 2") == display_apl("1 'a'")


def display_apl(source):
    return ririvud.compile("apl", source).run([], None, True)[1]


@pytest.mark.parametrize(
    "source, message",
    [
        ("(2 2⍴⍳4) ∪ 1 2", "rank error: union takes vectors, not rank 2 and rank 1"),
        ("1 2 ∩ 2 2⍴⍳4", "rank error: intersection takes vectors, not rank 1 and rank 2"),
        ("(2 2⍴⍳4) ~ 1", "rank error: without takes vectors, not rank 2 and rank 0"),
    ],
)
def test_sets_apl_rank(source, message):
    assert first_line(error_of("apl", source)) == message


def test_sets_match_numpy():
    n = 10**6
    x = (7919 * np.arange(n, dtype=np.int64)) % 1000003
    y = (104729 * np.arange(n // 2, dtype=np.int64)) % 1000003
    got = _run_j("{x} -. {y}", x, y).tolist()
    assert got == x[~np.isin(x, y)].tolist()


def test_union_keeps_first_new():
    rng = random.Random(5)
    x = [rng.randint(0, 50) for _ in range(40)]
    y = [rng.randint(0, 80) for _ in range(60)]
    expected = x + [v for i, v in enumerate(y) if v not in x and v not in y[:i]]
    assert run_apl("{x} ∪ {y}", x, y) == expected


# ---- find ----

@pytest.mark.parametrize(
    "source, expected",
    [
        ("'an' E. 'banana'", [0, 1, 0, 1, 0, 0]),
        ("'' E. 'abc'", [1, 1, 1]),
        ("'a' E. 'banana'", [0, 1, 0, 1, 0, 1]),
        ("'ana' E. 'banana'", [0, 1, 0, 1, 0, 0]),
        ("5 E. 5", 1),
        ("1 2 E. 1.00000000000001 2 3", [1, 0, 0]),
        ("1 2 E. 1 2 1 2x", [1, 0, 1, 0]),
        ("(2 2 $ 1 2 4 5) E. 3 3 $ 1 2 3 4 5 6 7 8 9", [[1, 0, 0], [0, 0, 0], [0, 0, 0]]),
        ("(1 2 $ 5 6) E. 2 3 $ 5 6 5 6 5 6", [[1, 0, 0], [0, 1, 0]]),
        ("'abcd' E. 'abc'", [0, 0, 0]),
        ("$ 'ab' E. ''", [0]),
        ("(<'a') E. 'a' ; 'b' ; 'a'", [1, 0, 1]),
    ],
)
def test_find_j(source, expected):
    assert run_j(source) == expected


@pytest.mark.parametrize(
    "source, expected",
    [
        ("(2 2⍴1) ⍷ 1 1 1", [0, 0, 0]),
        ("'b' ⍷ 'abc'", [0, 1, 0]),
        ("5 ⍷ 5", 1),
        ("(1 2) ⍷ 2 3⍴1 2 1 2 1 2", [[1, 0, 0], [0, 1, 0]]),
    ],
)
def test_find_apl(source, expected):
    assert run_apl(source) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        ("(1 2,:3 4) E. 1 2 3", "rank error: a rank-2 pattern in a rank-1 argument"),
        ("1 2 E. 5", "rank error: a rank-1 pattern in a rank-0 argument"),
    ],
)
def test_find_errors(source, message):
    assert first_line(error_of("j", source)) == message


@pytest.mark.parametrize("pattern", ["a", "ab", "abc", "abca"])
def test_find_long_text(pattern):
    rng = np.random.default_rng(7)
    text = "".join(rng.choice(list("abc"), 200_003))
    got = np.array(_run_j("{p} E. {t}", pattern, text).tolist(), dtype=bool)
    t = np.frombuffer(text.encode(), dtype=np.uint8)
    m = len(pattern)
    want = np.zeros(len(text), dtype=bool)
    hit = np.ones(len(text) - m + 1, dtype=bool)
    for k, ch in enumerate(pattern.encode()):
        hit &= t[k:len(text) - m + 1 + k] == ch
    want[: len(hit)] = hit
    assert (got == want).all()



def _find_reference(pattern, text):
    """Every start of y in row-major order where the pattern, padded to y's rank, lies inside y and equals it."""
    x, y = np.asarray(pattern), np.asarray(text)
    if x.ndim > y.ndim:
        return np.zeros(y.shape, dtype=bool)
    P = (1,) * (y.ndim - x.ndim) + x.shape
    out = np.zeros(y.shape, dtype=bool)
    for p in np.ndindex(*y.shape):
        if all(a + b <= n for a, b, n in zip(p, P, y.shape)):
            out[p] = (y[tuple(slice(a, a + b) for a, b in zip(p, P))] == x.reshape(P)).all()
    return out


def _repetitive(n, alphabet, rng):
    """Mostly the first symbol, now and then another: most starts are candidates."""
    return [alphabet[0] if rng.random() < 0.97 else rng.choice(alphabet[1:]) for _ in range(n)]


# Exact data takes the fast paths (and the linear search on repetitive data); each case is
# checked against a direct reference and against the same search over boxed elements, which
# compares element by element.
FIND_EDGE = [
    ("empty text", [], [1]),
    ("empty both", [], []),
    ("one item", [7], [7]),
    ("one item, no match", [7], [8]),
    ("longer pattern", [1, 1, 1, 1, 1], [1, 1, 1, 1]),
    ("empty pattern", [1, 1, 2], []),
    ("four of a kind", [1] * 40, [1] * 4),
    ("period two", [1, 2] * 30 + [1], [1, 2, 1, 2, 1]),
    ("borders", [1, 1, 2, 1, 1, 1, 2, 1, 1, 2] * 7, [1, 1, 2, 1, 1]),
    ("matrix in matrix", [[1, 1, 1, 1]] * 5, [[1, 1, 1]] * 3),
    ("matrix pattern, zero rows", [[0, 0, 0, 0]] * 3, np.zeros((0, 2), dtype=int)),
    ("matrix pattern, zero columns", [[0, 0, 0, 0]] * 3, np.zeros((2, 0), dtype=int)),
    ("list in matrix", [[1, 2, 1, 2, 1], [2, 1, 2, 1, 2]], [1, 2, 1]),
    ("pattern wider than rows", [[1, 1], [1, 1]], [[1, 1, 1]]),
    ("pattern taller than rows", [[1, 1, 1], [1, 1, 1]], [[1, 1]] * 3),
]


@pytest.mark.parametrize("text, pattern", [c[1:] for c in FIND_EDGE], ids=[c[0] for c in FIND_EDGE])
@pytest.mark.parametrize("kind", ["int", "char", "bool"])
def test_find_exact_edges(text, pattern, kind):
    def cast(v):
        a = np.asarray(v, dtype=int)
        if kind == "char":
            return np.vectorize(lambda k: "ab"[k % 2], otypes=[str])(a) if a.size else a.astype(str)
        if kind == "bool":
            return (a % 2).astype(bool)
        return a

    x, y = cast(pattern), cast(text)
    want = _find_reference(x, y).astype(int).tolist()
    if x.ndim < y.ndim:  # J wants the ranks equal: the same pattern with leading axes of 1
        x = x.reshape((1,) * (y.ndim - x.ndim) + x.shape)
    if kind == "char":
        xs = "".join(x.ravel())
        ys = "".join(y.ravel())
        src_x = f"({' '.join(map(str, x.shape))} $ '{xs}')" if x.ndim != 1 else f"(,'{xs}')"
        src_y = f"({' '.join(map(str, y.shape))} $ '{ys}')" if y.ndim != 1 else f"(,'{ys}')"
        got = run_j(f"{src_x} E. {src_y}")
        boxed = run_j(f'(<"0 {src_x}) E. <"0 {src_y}')
    else:
        got = run_j("{x} E. {y}", x.astype(int if kind == "int" else bool), y.astype(int if kind == "int" else bool))
        boxed = run_j('(<"0 {x}) E. <"0 {y}', x.astype(int if kind == "int" else bool), y.astype(int if kind == "int" else bool))
    assert got == want
    assert boxed == want


@pytest.mark.parametrize("rows", [1, 3])
@pytest.mark.parametrize("m", [4, 5, 9, 40])
def test_find_repetitive_matches_reference(rows, m):
    rng = random.Random(m * 10 + rows)
    text = np.array(_repetitive(rows * 300, "abc", rng)).reshape(rows, 300)
    pattern = np.array(["a"] * m)
    pattern[rng.randrange(m)] = rng.choice("ab")
    got = run_apl("{p} ⍷ {t}", "".join(pattern), "".join(text[0]) if rows == 1 else ["".join(r) for r in text])
    want = _find_reference(pattern, text[0] if rows == 1 else text)
    assert np.array(got, dtype=bool).tolist() == want.tolist()


def test_find_repetitive_rank_two_pattern():
    rng = random.Random(11)
    text = np.array(_repetitive(40 * 60, [0, 1], rng)).reshape(40, 60)
    pattern = np.zeros((3, 7), dtype=int)
    got = run_apl("{p} ⍷ {t}", pattern, text)
    assert np.array(got, dtype=bool).tolist() == _find_reference(pattern, text).tolist()


def test_find_long_repetitive_is_linear():
    # 'a' * n searched for 'a' * (n // 100): quadratic work would take minutes.
    n = 2_000_000
    got = run_j("+/ {p} E. {t}", "a" * (n // 100), "a" * n)
    assert got == n - n // 100 + 1

# ---- index of last occurrence ----

@pytest.mark.parametrize(
    "source, expected",
    [
        ("1 2 3 2 i: 2", 3),
        ("1 2 3 i: 4", 3),
        ("1 2 3 2 i: 2 5", [3, 4]),
        ("(3 2 $ 1 2 3 4 1 2) i: 1 2", 2),
        ("(3 2 $ 1 2 3 4 1 2) i: 1 2 3", 3),
        ("5 i: 4 5 6", [1, 0, 1]),
        ("(i. 0) i: 3 4", [0, 0]),
        ("$ 1 2 i: 0 $ 0", [0]),
        ("(2 3 $ 0) i: 7", 2),
        ("1 2 1.00000000000001 i: 1", 2),
        ("'abcab' i: 'ba'", [4, 3]),
    ],
)
def test_index_of_last(source, expected):
    assert run_j(source) == expected


def test_index_of_last_matches_pairwise():
    rng = random.Random(11)
    ct = 2.0**-44
    hay = [c * (1 + rng.randint(-4, 4) * ct * 0.6) for c in (2.0, -1.0, 5e10) for _ in range(30)]
    keys = [c * (1 + rng.randint(-8, 8) * ct * 0.6) for c in (2.0, -1.0, 5e10, 3.0) for _ in range(10)]
    want = []
    for k in keys:
        hits = [u for u, h in enumerate(hay) if h == k or abs(h - k) < ct * min(abs(h), abs(k))]
        want.append(max(hits) if hits else len(hay))
    assert run_j("{x} i: {y}", hay, keys) == want


# ---- indices and steps ----

@pytest.mark.parametrize(
    "source, expected",
    [
        ("I. 1 0 2", [0, 2, 2]),
        ("I. 3", [0, 0, 0]),
        ("I. 0 0", []),
        ("I. 1.00000000000001", [0]),
        ("I. 0 1 0 1 1", [1, 3, 4]),
        ("i: 3", [-3, -2, -1, 0, 1, 2, 3]),
        ("i: _3", [3, 2, 1, 0, -1, -2, -3]),
        ("i: 2.5", [-2.5, -1.5, -0.5, 0.5, 1.5, 2.5]),
        ("i: 0", [0]),
        ("i: 0.25", [-0.25]),
        ("i: 0.5", [-0.5, 0.5]),
        ("# i: 5000000", 10000001),
    ],
)
def test_indices_steps_j(source, expected):
    assert run_j(source) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        ("I. 1.0000000000001", "indices needs non-negative integers"),
        ("I. 1.5", "indices needs non-negative integers"),
        ("I. _1 2", "indices needs non-negative integers"),
        ("I. 'ab'", "indices needs non-negative integers"),
        ("i: 5000000.5", "steps would produce too many items"),
        ("i: _", "steps needs a finite number"),
        ("i: 'a'", "steps needs a number"),
    ],
)
def test_indices_steps_errors(source, message):
    assert first_line(error_of("j", source)) == "domain error: " + message


@pytest.mark.parametrize(
    "source, where, expected",
    [
        ("⍸1 0 2", "flattened", [1, 3, 3]),
        ("⍸2 2⍴1 0 0 2", "flattened", [[1, 1], [2, 2], [2, 2]]),
        ("⍸3", "by-rank", [[], [], []]),
        ("⍸3", "flattened", [1, 1, 1]),
    ],
)
def test_where_apl(source, where, expected):
    got = _run_apl(source, where_rank=where)
    got = [plain(b) for b in got.tolist()] if got.depth > 1 else plain(got)
    assert got == expected


# ---- interval index ----

@pytest.mark.parametrize(
    "source, expected",
    [
        ("1 2 2 3 I. 2", 1),
        ("1 2 2 3 I. 2.5", 3),
        ("3 2 2 1 I. 2", 1),
        ("5 I. 3 7", [0, 1]),
        ("1j2 1j5 I. 1j3", 1),
        ("'aceg' I. 'bdh'", [1, 2, 4]),
        ("(2 2 $ 1 2 3 4) I. 3 4", 1),
        ("$ (2 2 $ 1 2 3 4) I. 5 2 $ 0", [5]),
        ("(i. 0) I. 1 2", [0, 0]),
        ("$ 1 2 I. i. 0", [0]),
        ("1 2 3 I. 1.00000000000001", 1),
        ("(1;2;3) I. <2", 1),
    ],
)
def test_interval_j(source, expected):
    assert run_j(source) == expected


def test_interval_nan():
    assert run_j("1 2 3 I. {y}", float("nan")) == 0
    assert run_apl("1 2 3 ⍸ {y}", float("nan")) == 3


@pytest.mark.parametrize(
    "source, io, expected",
    [
        ("1 2 2 3⍸2", 1, 3),
        ("1 2 3⍸0", 1, 0),
        ("1 2 2 3⍸2", 0, 2),
        ("1 2 3⍸0", 0, -1),
        ("3 2 1⍸2", 1, 2),
        ("1 2 3⍸2.00000000000001", 1, 2),
    ],
)
def test_interval_apl(source, io, expected):
    assert run_apl(source, index_origin=io) == expected


@pytest.mark.parametrize(
    "source, lookup, expected",
    [
        ("(2 2⍴1 2 3 4)⍸3 4", "major-cells", "2"),
        ("(2 2⍴1 2 3 4)⍸3 4", "any-rank", "2 2\n1 2"),
        ("5⍸3", "major-cells", "rank error: ⍸ searches the major cells of its left argument, and a scalar has none"),
        ("(2 3⍴⍳6)⍸3 4", "major-cells", "length error: ⍸ searches cells of shape [3] among cells of shape [2]"),
        ("'ace'⍸'bd'", "any-rank", "1 2"),
    ],
)
def test_interval_apl_lookup(source, lookup, expected):
    try:
        got = ririvud.compile("apl", source, lookup_left=lookup).run([], None, True)[1]
    except ririvud.VornError as e:
        got = first_line(e.args[0])
    assert got == expected


def test_interval_kind_error():
    msg = first_line(error_of("j", "'abc' I. 1 2"))
    assert msg == "domain error: interval index compares character bounds with integer values"


def test_interval_matches_searchsorted():
    rng = np.random.default_rng(3)
    for bounds, values in (
        (np.sort(rng.integers(-1000, 1000, 5000)), rng.integers(-1100, 1100, 100_000)),
        (np.sort(rng.normal(size=5000)), rng.normal(size=100_000)),
    ):
        got = np.array(_run_j("{x} I. {y}", bounds, values).tolist())
        assert (got == np.searchsorted(bounds, values, side="left")).all()


def spec_bisect(bounds, v, down):
    lo, hi = 0, len(bounds)
    while lo < hi:
        mid = (lo + hi - 1) // 2
        b = bounds[mid]
        if (b <= v) if down else (v <= b):
            hi = mid
        else:
            lo = mid + 1
    return lo


@pytest.mark.parametrize("seed", [1, 2])
def test_interval_unordered_bounds_follow_the_bisection(seed):
    # bounds out of order answer whatever the bisection's own probes find
    rng = random.Random(seed)
    for size in (1, 2, 7, 100, 5000):
        bounds = [rng.randint(0, 50) for _ in range(size)]
        values = [rng.randint(-5, 55) for _ in range(300)]
        down = size >= 2 and bounds[-1] < bounds[0]
        want = [spec_bisect(bounds, v, down) for v in values]
        assert run_j("{x} I. {y}", bounds, values) == want
        fb = [b + 0.5 for b in bounds]
        assert run_j("{x} I. {y}", fb, [v + 0.25 for v in values]) == [
            spec_bisect(fb, v + 0.25, down) for v in values
        ]


def test_interval_apl_tolerant_counts():
    # many bounds go through the sorted copy; the counts must equal the direct ones
    rng = random.Random(9)
    ct = 1e-13
    bounds = [c * (1 + rng.randint(-5, 5) * ct * 0.6) for c in (1.0, 2.0, -3.0) for _ in range(40)]
    values = [c * (1 + rng.randint(-9, 9) * ct * 0.6) for c in (1.0, 2.0, -3.0, 0.5) for _ in range(10)]

    def near(a, b):
        return abs(a - b) < ct * max(abs(a), abs(b))

    want = [sum(1 for b in bounds if b <= v or near(b, v)) for v in values]
    assert run_apl("{x} ⍸ {y}", bounds, values, index_origin=1) == want


# ---- index-of and membership over integers: value tables, hashing, the pool ----

def _first_positions(x, y):
    first = {}
    for i, v in enumerate(x):
        first.setdefault(v, i)
    return [first.get(v, len(x)) for v in y]


_rng = np.random.default_rng(7)
_BIG = 70000  # past the size where the probes go to the pool


@pytest.mark.parametrize(
    "x, y",
    [
        # a short range: the value table
        (_rng.integers(-500, 500, _BIG), _rng.integers(-600, 600, _BIG)),
        ([5, 3, 5, 3, 9], [3, 5, 9, 4, -1, 10]),
        ([-2**63, 2**63 - 1], [2**63 - 1, -2**63, 0]),
        # a wide range: hashing
        (_rng.integers(-(2**62), 2**62, _BIG) // 7 * 7, None),
        ([True, False, True], [1, 0, 2]),
        ([0, 1, 1], [True, False]),
    ],
)
def test_index_of_and_membership_of_integers(x, y):
    x = np.asarray(x)
    y = np.concatenate([x[::3], x[:50] + 1]) if y is None else np.asarray(y)
    xs, ys = x.tolist(), y.tolist()
    want = _first_positions(xs, ys)
    got_i = ririvud.compile("j", "{a} i. {b}").run([x, y], None, False)[0].tolist()
    got_e = ririvud.compile("j", "{b} e. {a}").run([y, x], None, False)[0].tolist()
    got_apl = ririvud.compile("apl", "{b}∊{a}").run([y, x], None, False)[0].tolist()
    assert got_i == want
    assert got_e == got_apl == [w < len(xs) for w in want]


def _first_positions_np(x, y):
    values, first = np.unique(x, return_index=True)
    at = np.minimum(np.searchsorted(values, y), len(values) - 1)
    return np.where(values[at] == y, first[at], len(x))


@pytest.mark.parametrize("n", [1, 15, 16, 17, 40, 2**20 + 40])
def test_index_of_a_short_range_keeps_the_first_of_repeats(n):
    # Repeats everywhere, including on both sides of the step where the table is filled in
    # blocks, and needles below, inside and above the range.
    rng = np.random.default_rng(n)
    x = rng.integers(-20, max(n // 3, 2), n)
    x[-1] = x[0]
    y = np.concatenate([rng.integers(-40, n // 3 + 20, 3 * n + 5), x[::-7], [x.min() - 1, x.max() + 1]])
    want = _first_positions_np(x, y).tolist()
    assert ririvud.compile("j", "{a} i. {b}").run([x, y], None, False)[0].tolist() == want
    got = ririvud.compile("apl", "{a}⍳{b}", index_origin=0).run([x, y], None, False)[0].tolist()
    assert got == want
    got = ririvud.compile("apl", "{a}⍳{b}").run([x, y], None, False)[0].tolist()
    assert got == [w + 1 for w in want]


@pytest.mark.parametrize(
    "source, x, y, expected",
    [
        ("{a} i. {b}", [5, 3, 5, 9], [[9, 5], [4, 3]], [[3, 0], [4, 1]]),
        ("{a} i. {b}", [5, 3, 5, 9], 3, 1),
        ("{a} i. {b}", 3, [5, 3, 3], [1, 0, 0]),
        ("{a} i. {b}", [True, False, True], [False, True, True], [1, 0, 0]),
        ("{a} i. {b}", [7, 1, 0], [True, False], [1, 2]),
        ("{a}⍳{b}", [5, 3, 5, 9], [[9, 5], [4, 3]], [[4, 1], [5, 2]]),
    ],
)
def test_index_of_a_short_range_keeps_the_shape_of_the_needles(source, x, y, expected):
    lang = "apl" if "⍳" in source else "j"
    got = ririvud.compile(lang, source).run([x, y], None, False)[0]
    assert plain(got) == expected


def test_index_of_integer_rows_keeps_the_first_row():
    x = np.array([[1, 2], [3, 4], [1, 2], [5, 6]])
    y = np.array([[1, 2], [5, 6], [2, 1]])
    assert run_j("{a} i. {b}", x, y) == [0, 3, 4]
    assert run_j("{b} e. {a}", y, x) == [True, True, False]


@pytest.mark.parametrize(
    "x",
    [
        _rng.integers(0, 1000, 5000),  # a short range: counted
        _rng.integers(-(2**63), 2**63 - 1, 5000, dtype=np.int64),  # a wide one: radix passes
        np.array([2**63 - 1, -(2**63)] * 40),
        np.arange(100)[::-1] - 50,
    ],
)
def test_sort_of_integers_up_and_down(x):
    assert ririvud.compile("j", "/:~ {y}").run([x], None, False)[0].tolist() == sorted(x.tolist())
    assert ririvud.compile("j", "\\:~ {y}").run([x], None, False)[0].tolist() == sorted(x.tolist(), reverse=True)
