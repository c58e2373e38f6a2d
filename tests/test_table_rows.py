"""Function tables (J x u/ y, APL x∘.f y) of long rows, made one whole-array call per row: the
same values and kinds as each left atom applied to all of y."""
import numpy as np
import pytest

from conftest import run_apl, run_j

RNG = np.random.default_rng(6969)

OPERANDS = {
    "bool": lambda n: RNG.random(n) < 0.5,
    "small int": lambda n: RNG.integers(-3, 9, n),
    "float": lambda n: RNG.integers(-8, 8, n) * 0.5,
    # some rows overflow 64 bits and some do not: the whole table turns float together
    "wide int": lambda n: RNG.integers(1, 40, n) * 10**17,
}


def same(table, rows):
    assert table.dtype == rows.dtype
    assert np.array_equal(np.asarray(table.tolist()), np.asarray(rows.tolist()), equal_nan=True)


@pytest.mark.parametrize("verb", ["*.", "+.", "*", "<.", ">.", "^", "|", "!", "+", "-", "="])
@pytest.mark.parametrize("left, right", [("bool", "bool"), ("small int", "bool"), ("small int", "small int"),
                                         ("float", "small int"), ("wide int", "small int")])
@pytest.mark.parametrize("n", [(3, 256), (5, 1031)])
def test_j_table_rows_match_rank_zero(verb, left, right, n):
    x, y = OPERANDS[left](n[0]), OPERANDS[right](n[1])
    same(run_j("{x} " + verb + "/ {y}", x, y), run_j("{x} " + verb + '"0 _ {y}', x, y))


@pytest.mark.parametrize("fn", ["∧", "∨", "×", "⌊", "*", "|", "!", "+"])
@pytest.mark.parametrize("left", ["bool", "small int"])
def test_apl_table_rows_match_each_row(fn, left):
    x, y = OPERANDS[left](4), OPERANDS["bool"](300)
    table = run_apl("{x}∘." + fn + "{y}", x, y)
    rows = [run_apl("{x}" + fn + "{y}", a.item(), y) for a in x]
    assert all(table.dtype == r.dtype for r in rows)
    assert np.array_equal(np.asarray(table.tolist()), np.asarray([r.tolist() for r in rows]))


@pytest.mark.parametrize("lang, source", [("j", "{x} *./ {y}"), ("j", "{x} */ {y}"), ("j", "{x} >./ {y}"),
                                          ("apl", "{x}∘.∧{y}"), ("apl", "{x}∘.∨{y}")])
def test_boolean_table_stays_boolean(lang, source):
    x, y = OPERANDS["bool"](3), OPERANDS["bool"](1000)
    got = (run_j if lang == "j" else run_apl)(source, x, y)
    assert got.dtype == "boolean" and got.shape == (3, 1000)


@pytest.mark.parametrize("lang, source", [("j", "{x} =/ {y}"), ("j", "{x} ~:/ {y}"), ("apl", "{x}∘.={y}"),
                                          ("apl", "{x}∘.≠{y}"), ("j", "{x} +/ {y}")])
def test_character_table_rows(lang, source):
    # characters compare by code, row by row; an arithmetic table on them fails as each row would
    x, y = "abcA\u00e9", "".join(RNG.choice(list("abcdAé "), 300))
    run = run_j if lang == "j" else run_apl
    if "+" in source:
        with pytest.raises(Exception) as table_error:
            run(source, x, y)
        with pytest.raises(Exception) as row_error:
            run("{x} + {y}", x[0], y)
        assert str(table_error.value).split("\n")[0] == str(row_error.value).split("\n")[0]
        return
    table = run(source, x, y)
    eq = "=" in source
    want = [[(a == b) == eq for b in y] for a in x]
    assert table.dtype == "boolean" and table.tolist() == [[int(v) for v in row] for row in want]


# ---- comparison tables of every kind against NumPy ----

INT64_EDGES = np.array([-2**63, -2**63 + 1, -2**32, -2**32 + 1, -1, 0, 1, 2**32 - 1, 2**32, 2**63 - 2, 2**63 - 1])
# Floats with zeros of both signs, infinities, and pairs equal only within the tolerance.
FLOAT_VALUES = np.array([0.0, -0.0, 1.0, 1.0 + 1e-15, 1.0 + 1e-9, -2.5, 1e300, -1e300, np.inf, -np.inf, 5e-324])
CHARS = "abcA\u00e9\u4e2d\U0001f600 "

KIND_VALUES = {
    "bool": lambda n: RNG.random(n) < 0.5,
    "small int": lambda n: RNG.integers(-3, 9, n),
    "int64": lambda n: RNG.choice(INT64_EDGES, n),
    "float": lambda n: RNG.choice(FLOAT_VALUES, n),
    "char": lambda n: "".join(RNG.choice(list(CHARS), n)),
}
J_CT, APL_CT = 2.0**-44, 1e-13


def tolerant_table(op, x, y, ct, by_smaller):
    """op of each x against each y for floats, x and y equal when within ct of the smaller (J) or
    larger (APL) magnitude."""
    a, b = np.asarray(x, dtype=float)[:, None], np.asarray(y, dtype=float)[None, :]
    with np.errstate(invalid="ignore", over="ignore"):
        m = np.minimum(abs(a), abs(b)) if by_smaller else np.maximum(abs(a), abs(b))
        eq = (a == b) | (abs(a - b) < ct * m)
    return {"=": eq, "~:": ~eq, "<": (a < b) & ~eq, "<:": (a <= b) | eq, ">": (a > b) & ~eq, ">:": (a >= b) | eq}[op]


def exact_table(op, x, y):
    if isinstance(x, str):
        x, y = (np.array([ord(c) for c in s], dtype=np.int64) for s in (x, y))
    a, b = np.asarray(x)[:, None], np.asarray(y)[None, :]
    return {"=": a == b, "~:": a != b, "<": a < b, "<:": a <= b, ">": a > b, ">:": a >= b}[op]


J_COMPARISONS = ("=", "~:", "<", "<:", ">", ">:")
APL_SPELLING = {"=": "=", "~:": "≠", "<": "<", "<:": "≤", ">": ">", ">:": "≥"}


@pytest.mark.parametrize("kind", list(KIND_VALUES))
@pytest.mark.parametrize("nx, ny", [(0, 40), (40, 0), (1, 1), (1, 700), (700, 1), (33, 65), (9, 1031)])
@pytest.mark.parametrize("lang", ["j", "apl"])
def test_comparison_tables_of_every_kind(kind, nx, ny, lang):
    x, y = KIND_VALUES[kind](nx), KIND_VALUES[kind](ny)
    # Characters have no order in J.
    ops = ("=", "~:") if kind == "char" and lang == "j" else J_COMPARISONS
    # A string of one character comes in as an atom: raveled, it is a list again.
    a, b = ("(,{x})", "(,{y})") if kind == "char" else ("{x}", "{y}")
    for op in ops:
        if lang == "j":
            got = run_j(a + " " + op + "/ " + b, x, y)
        else:
            got = run_apl(a + "∘." + APL_SPELLING[op] + b, x, y)
        if kind == "float":
            want = tolerant_table(op, x, y, J_CT if lang == "j" else APL_CT, lang == "j")
        else:
            want = exact_table(op, x, y)
        assert tuple(got.shape) == (nx, ny), op
        if nx * ny == 0:
            continue  # an empty table's kind is the empty frame's, not the kernels'
        assert got.dtype == "boolean", (op, got.dtype)
        assert np.array_equal(np.asarray(got.tolist(), dtype=bool).reshape(nx, ny), want), op


@pytest.mark.parametrize("lang, source", [("j", "({x} =/ {y}) -: {z}"), ("apl", "({x}∘.={y})≡{z}"),
                                          ("j", "({x} </ {y}) -: {z}")])
def test_tables_larger_than_the_cache(lang, source):
    # 4100 by 4100 results: more bytes than a result that stays in the cache
    x, y = RNG.integers(0, 50, 4100), RNG.integers(0, 50, 4100)
    want = (x[:, None] < y[None, :]) if "<" in source else (x[:, None] == y[None, :])
    assert (run_j if lang == "j" else run_apl)(source, x, y, want) == 1


@pytest.mark.parametrize("lang, source, peer", [
    ("j", "({x} *. {y}) -: {z}", np.logical_and), ("j", "({x} ~: {y}) -: {z}", np.not_equal),
    ("j", "({x} 6 b. {y}) -: {z}", np.logical_xor), ("j", "({x} <: {y}) -: {z}", np.less_equal),
    ("apl", "({x}∨{y})≡{z}", np.logical_or), ("j", "(-. {x}) -: {z}", None), ("apl", "(~{x})≡{z}", None)])
def test_boolean_logic_larger_than_the_cache(lang, source, peer):
    n = 6_000_017  # odd, so every kernel meets a tail
    x, y = RNG.random(n) < 0.5, RNG.random(n) < 0.3
    if peer is None:
        got = (run_j if lang == "j" else run_apl)(source, x, ~x)
    else:
        got = (run_j if lang == "j" else run_apl)(source, x, y, peer(x, y))
    assert got == 1
