"""J insert of + - * <. >. over boolean, integer, float and complex data: values and kinds,
identities of empty inserts, inserts at rank 1, long arguments folded on the pool, the
float re-run after an integer overflow, column-layout imports, and agreement across
thread counts and CPU levels."""
import json
import math
import os
import random
import subprocess
import sys

import pytest

import ririvud
from conftest import display_of, error_of, first_line, run_j

INF = math.inf


def as_list(v):
    return v.tolist() if hasattr(v, "tolist") else v


@pytest.mark.parametrize(
    "source, expected",
    [
        ("+/ 1 2 3", 6),
        ("-/ 1 2 3 4", -2),
        ("*/ 1 2 3 4", 24),
        ("<./ 3 1 2", 1),
        (">./ 3 1 2", 3),
        # booleans: sums and differences count, the others stay boolean
        ("+/ 1 0 1", 2),
        ("-/ 1 0 1", 2),
        ("*/ 1 1 0", False),
        ("<./ 1 1 0", False),
        (">./ 0 0 1", True),
        ("+/ 1.5 2.25", 3.75),
        ("-/ 1.5 2 4", 3.5),
        ("*/ 0.5 4 3", 6.0),
        ("<./ 1 _. 3", 1.0),  # NaN items are passed over
        (">./ 1 _. 3", 3.0),
        ("<./ _ __ 2", -INF),
        ("+/ 1j1 2j_1", 3 + 0j),
        ("-/ 1j1 2j2 4j0", 3 - 1j),
        ("*/ 1j1 1j1", 2j),
        # overflow leaves 64 bits: the items are added again in floats
        ("+/ 9223372036854775807 1", 9.223372036854776e18),
        ("*/ 4294967296 4294967296", 1.8446744073709552e19),
        ("-/ 9223372036854775807 _1", 9.223372036854776e18),
        # one item is that item; a scalar is itself
        ("+/ , 5", 5),
        ("+/ 7", 7),
    ],
)
def test_values_and_kinds(source, expected):
    got = run_j(source)
    assert got == expected
    assert type(got) is type(expected)


def test_complex_product_counts_zero_times_infinity_as_zero():
    assert run_j("*/ 0j0 _ 2j1") == 0


@pytest.mark.parametrize(
    "source, expected",
    [
        ("+/ i. 0", False),
        ("-/ ''", False),
        ("*/ ''", True),
        ("%/ ''", True),
        ("=/ ''", True),
        ("</ ''", False),
        ("j./ ''", False),
        ("<./ ''", INF),
        (">./ i. 0", -INF),
    ],
)
def test_identities(source, expected):
    got = run_j(source)
    assert got == expected
    assert type(got) is type(expected)


def test_identities_over_items():
    assert as_list(run_j("+/ 0 3 $ 0")) == [False, False, False]
    assert as_list(run_j("<./ 0 2 $ 0")) == [INF, INF]
    assert as_list(run_j("$ */ 0 2 3 $ 0")) == [2, 3]
    # Appending no items gives an empty array of the argument's own shape and kind.
    assert as_list(run_j("$ ,/ 0 3 $ 0")) == [0, 3]
    assert as_list(run_j("$ ,./ 0 2 3 $ 'a'")) == [0, 2, 3]
    assert run_j("3!:0 ,/ 0 3 $ 'a'") == 2


@pytest.mark.parametrize("verb", ["^.", "o."])
def test_no_identity(verb):
    assert first_line(error_of("j", verb + "/ ''")) == "domain error: empty reduction has no identity for " + verb


@pytest.mark.parametrize(
    "source, expected",
    [
        ("+/ 2 3 $ i. 6", [3, 5, 7]),
        ("-/ 3 2 $ i. 6", [2, 3]),
        ("*/ 2 3 $ 1 0 1 1 1 1", [True, False, True]),
        ("+/ 5 0 $ 0", []),
        ("+/\"1 ] 2 3 $ i. 6", [3, 12]),
        ("-/\"1 ] 1 4 $ 1 2 3 4", [-2]),
        ("*/\"1 ] 2 2 $ 1 0 1 1", [False, True]),
        ("+/\"1 ] 0 5 $ 0", []),
        ("+/\"1 ] 2 1 $ 4 5", [4, 5]),
        ("*/\"1 ] 1 2 $ 0j0 _", [0j]),
    ],
)
def test_tables_and_rows(source, expected):
    assert as_list(run_j(source)) == expected


def test_nan_in_rows():
    lo = as_list(run_j('<./"1 ] 2 3 $ _. 3 1 _. _. _.'))
    assert lo[0] == 1.0 and math.isnan(lo[1])
    # 0 times infinity is a NaN in floats: the typed fold declines and the general path gives 0
    assert as_list(run_j('*/"1 ] 1 2 $ 0 _')) == [0]
    assert run_j("*/ 0 _") == 0


def test_wide_and_narrow_items_match_python():
    for width in (255, 256, 300):
        rows = [[random.Random(width * 7 + r).randrange(-1000, 1000) for _ in range(width)] for r in range(4)]
        cols = list(zip(*rows))
        flat = [v for r in rows for v in r]
        shape = f"4 {width}"
        assert as_list(run_j(f"+/ ({shape}) $ {{x}}", flat)) == [sum(c) for c in cols]
        assert as_list(run_j(f"-/ ({shape}) $ {{x}}", flat)) == [c[0] - (c[1] - (c[2] - c[3])) for c in cols]
        assert as_list(run_j(f">./ ({shape}) $ {{x}}", flat)) == [max(c) for c in cols]


def strict_minus(xs):
    acc = xs[-1]
    for x in reversed(xs[:-1]):
        acc = x - acc
    return acc


def test_long_vectors_above_the_parallel_threshold():
    rnd = random.Random(5)
    ints = [rnd.randrange(-(10**12), 10**12) for _ in range(300_000)]
    floats = [rnd.uniform(-1, 1) for _ in range(300_000)]
    assert run_j("+/ {x}", ints) == sum(ints)
    assert run_j("-/ {x}", ints) == strict_minus(ints)
    assert run_j("<./ {x}", ints) == min(ints)
    assert run_j(">./ {x}", floats) == max(floats)
    assert run_j("-/ {x}", floats) == strict_minus(floats)  # minus is never regrouped: exact bits
    assert run_j("+/ {x}", floats) == pytest.approx(math.fsum(floats), rel=1e-12, abs=1e-9)
    assert run_j("+/ {x}", floats) == run_j("+/ {x}", floats)  # repeats exactly
    assert run_j("+/ 1 = 2 | {x}", ints) == sum(1 for v in ints if v % 2 == 1)


def test_long_overflow_falls_back_to_floats():
    xs = [2**62] * 100_000
    got = run_j("+/ {x}", xs)
    assert type(got) is float and got == pytest.approx(2**62 * 100_000)
    rows = run_j("+/ 100000 3 $ {x}", [2**62, 1, -1] * 100_000)
    assert rows.dtype == "float"
    assert as_list(rows) == pytest.approx([2**62 * 100_000, 100_000, -100_000])


def test_long_rows_at_rank_one():
    rnd = random.Random(8)
    data = [rnd.randrange(-50, 50) for _ in range(20_000 * 17)]
    got = as_list(run_j('+/"1 ] 20000 17 $ {x}', data))
    assert got == [sum(data[i * 17:(i + 1) * 17]) for i in range(20_000)]
    got = as_list(run_j('-/"1 ] 20000 17 $ {x}', data))
    assert got == [strict_minus(data[i * 17:(i + 1) * 17]) for i in range(20_000)]


def test_column_layout_imports_keep_their_layout():
    np = pytest.importorskip("numpy")
    m = np.asfortranarray(np.arange(12, dtype=np.int64).reshape(3, 4))
    f = np.asfortranarray(np.arange(12, dtype=np.float64).reshape(3, 4) * 0.5)
    before = ririvud.layouts_made()
    assert as_list(run_j("+/ {x}", m)) == m.sum(axis=0).tolist()
    assert as_list(run_j("-/ {x}", m)) == (m[0] - (m[1] - m[2])).tolist()
    assert as_list(run_j('+/"1 {x}', m)) == m.sum(axis=1).tolist()
    assert as_list(run_j('>./"1 {x}', f)) == f.max(axis=1).tolist()
    assert as_list(run_j("$ {x}", m)) == [3, 4]
    assert ririvud.layouts_made() == before
    # An empty leading axis is converted, and the row path gives the identity.
    e = np.asfortranarray(np.zeros((0, 3), dtype=np.int64))
    assert as_list(run_j("+/ {x}", e)) == [0, 0, 0]


PROGRAM = """
a =. (_1 ^ i. 300001) * i. 300001
f =. %: 1 + i. 300001
m =. 1000 70 $ 0.5 * i. 7
r =. (+/ a) , (-/ a) , (<./ a) , (>./ a) , (+/ f) , (>./ f) , (-/ f)
r =. r , (+/ 3 200000 $ i. 5) , (*/ 3 200000 $ 1 + 0.000001 * i. 5)
r =. r , (+/"1 m) , (-/"1 m) , -/ 400 600 $ 0.25 * i. 11
r , */ 1 + 0j0.00001 * 1 o. i. 70000
"""


def _run_with(env_extra):
    code = (
        "import ririvud\n"
        f"print(repr(ririvud.compile('j', {PROGRAM!r}).run([], None, False)[0].tolist()))\n"
    )
    env = dict(os.environ, **env_extra)
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    return out.stdout


def test_levels_agree_bit_for_bit():
    base = _run_with({"REVERAR_ODURIZA": "4", "ROZUZAZ_EDU_VUZEZ": "baseline"})
    for level in ("v2", "v3", "max"):
        assert _run_with({"REVERAR_ODURIZA": "4", "ROZUZAZ_EDU_VUZEZ": level}) == base


# Integer minimum and maximum take their own forward walk over blocks of vectors: lengths
# around the vector and block widths and the one-thread stop-check blocks of 2^20, with the
# 64-bit extremes planted first, last, in the middle and in the unvectorised tail.
EXTREMES_PROGRAM = r"""
import json
import numpy as np, ririvud
k = ririvud.compile("j", "(>./ {y}) , <./ {y}")
lo, hi = np.iinfo(np.int64).min, np.iinfo(np.int64).max
rng = np.random.default_rng(7)
rows = [k.run([np.zeros(0, dtype=np.int64)], None, False)[0].tolist()]
for n in (1, 2, 7, 8, 9, 31, 32, 33, 63, 64, 65, 95, 96, 97, 127, 128, 129, 1000, 2**20 - 1, 2**20, 2**20 + 1,
          2**20 + 37, 3 * 2**20 + 5):
    for plant in ("none", "first", "last", "middle", "tail", "all low", "all high"):
        x = rng.integers(-1000, 1000, n, dtype=np.int64)
        at = {"first": 0, "last": n - 1, "middle": n // 2, "tail": n - 1 - (n % 32) // 2}.get(plant)
        if at is not None:
            x[at] = hi
            x[n - 1 - at] = lo
        elif plant != "none":
            x[:] = lo if plant == "all low" else hi
        got = k.run([x], None, False)[0].tolist()
        rows.append([n, plant, got, [int(x.max()), int(x.min())]])
print(json.dumps(rows))
"""


def _extremes_with(env_extra):
    env = dict(os.environ, **env_extra)
    out = subprocess.run([sys.executable, "-c", EXTREMES_PROGRAM], env=env, capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


@pytest.mark.parametrize("threads", ["1", "4"])
@pytest.mark.parametrize("level", ["baseline", "v2", "v3", "max"])
def test_integer_minimum_and_maximum_at_every_level(level, threads):
    rows = _extremes_with({"REVERAR_ODURIZA": threads, "ROZUZAZ_EDU_VUZEZ": level})
    assert rows[0] == [-INF, INF]  # the identities of an empty list
    for n, plant, got, expected in rows[1:]:
        assert got == expected, (n, plant)


def test_integer_results_do_not_depend_on_threads():
    source = "a =. (_1 ^ i. 300001) * i. 300001\n(+/ a) , (-/ a) , (<./ a) , (>./ a) , */ 1 = 7 | a"
    runs = set()
    for threads in ("1", "3", "8"):
        code = "import ririvud\n" f"print(ririvud.compile('j', {source!r}).run([], None, True)[1])\n"
        env = dict(os.environ, REVERAR_ODURIZA=threads)
        runs.add(subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True).stdout)
    assert len(runs) == 1


@pytest.mark.parametrize(
    "x, verb, y",
    [
        ("i. 3", "+", "i. 4"),
        ("2 3 $ 1.5 _2 0 7 _ 3", "*", "i. 2 2"),
        ("9223372036854775807 1", "+", "1 2"),
        ("1 2 3x", "%", "4 5r3"),
        ("0 1 0 1", ">.", "1 0"),
        ("1j1 2", "-", "3 4j_1"),
        ("5", "|", "i. 3 2"),
        ("i. 2 3", "=", "4"),
    ],
)
def test_scalar_tables_agree_with_cells(x, verb, y):
    # The whole-array table of a scalar dyad must equal the cell-by-cell one.
    table = run_j(f"({x}) {verb}/ {y}")
    cells = run_j(f"({x}) ({verb}\"0 _) {y}")
    assert display_of("j", f"({x}) {verb}/ {y}") == display_of("j", f"({x}) ({verb}\"0 _) {y}")
    assert repr(table) == repr(cells)


def test_large_scalar_table_holds_no_array_per_cell():
    # 25 3 25 3 25 3 25 3 cells: one float array, not 3*10^7 cell arrays.
    assert run_j("+/ , a +/ a =. 25 3 25 3 $ 0.5") == 25.0 * 3 * 25 * 3 * 25 * 3 * 25 * 3



MAX = 2**63 - 1


def ends_past_max(n):
    """n - 2 minus ones, then the largest integer and 1: past 64 bits only when folded strictly from the right."""
    return [-1] * (n - 2) + [MAX, 1]


def float_order(n):
    """A sum that shows the order of the float additions."""
    return [1e16] + [1.0] * (n - 2) + [-1e16]


@pytest.mark.parametrize(
    "source, arg, expected",
    [
        ("+/ 9223372036854775807 1 _5", None, MAX - 4),
        ("+/ _5 9223372036854775807 1", None, 9.223372036854776e18),  # max + 1 comes first
        ("+/ 9223372036854775806 1", None, MAX),
        ("+/ _9223372036854775807 _1", None, -(2**63)),
        ("+/ _9223372036854775807 _2", None, -9.223372036854776e18),
        ("-/ _9223372036854775807 1 0", None, -(2**63)),
        ("-/ 9223372036854775807 _1 _1", None, MAX),
        ("*/ 3037000499 3037000499", None, 3037000499**2),
        ("*/ 3037000500 3037000500", None, 9.22337203700025e18),
        ("*/ _1 3037000500 3037000500 _1", None, 9.22337203700025e18),
        ("<./ 9223372036854775807 _9223372036854775807", None, -MAX),
        ("+/ 1e16 1 _1e16", None, 0.0),
        ("+/ 1 1e16 _1e16", None, 1.0),
        ("+/ 0.1 0.2 0.3", None, 0.6),
        ("+/ 1e308 1e308 _1e308", None, 1e308),
        ("*/ 1e200 1e200 0", None, 0.0),
        # the kind and value of the strict fold from the right, whatever the length
        ("+/ {x}", ends_past_max(31), 9.223372036854776e18),
        ("+/ {x}", ends_past_max(32)[::-1], MAX - 29),
        ("+/ {x}", float_order(31), 0.0),
        ("+/ {x}", float_order(33), 0.0),
        ("*/ {x}", [-1] * 30 + [3037000500, 3037000500], 9.22337203700025e18),
        ("+/ {x}", ends_past_max(63), 9.223372036854776e18),
        ("+/ {x}", ends_past_max(63)[::-1], MAX - 60),
        ("+/ {x}", ends_past_max(64), 9.223372036854776e18),
        ("+/ {x}", ends_past_max(72), 9.223372036854776e18),
        ("+/ {x}", ends_past_max(72)[::-1], MAX - 69),
        ("+/ {x}", float_order(63), 0.0),
        ("+/ {x}", float_order(64), 56.0),
        ("+/ {x}", float_order(72), 56.0),
    ],
)
def test_list_folds_at_the_overflow_edge(source, arg, expected):
    got = run_j(source) if arg is None else run_j(source, arg)
    assert got == expected
    assert type(got) is type(expected)


@pytest.mark.parametrize(
    "source, expected, dtype",
    [
        ("+/ 3 1 $ 9223372036854775807 1 _5", [MAX - 4], "integer"),
        ("+/ 3 1 $ _5 9223372036854775807 1", [9.223372036854776e18], "float"),
        ("+/ 3 1 $ 1e16 1 _1e16", [0.0], "float"),
    ],
)
def test_columns_of_one_atom_fold_as_lists(source, expected, dtype):
    got = run_j(source)
    assert got.dtype == dtype
    assert as_list(got) == expected
