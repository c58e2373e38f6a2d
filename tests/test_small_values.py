"""Scalars and short data live inside the array value: copies are independent values, whatever
the size on either side of the few elements held in place, every kind, boxed or not, made on
pool threads or read through Arrow and NumPy."""
import gc
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pyarrow as pa
import pytest

import ririvud
from conftest import run_apl, run_j

# (kind, an element, another element, sizes: in place, just over, well over)
KINDS = [
    ("boolean", "1", "0", (1, 32, 33, 100)),
    ("integer", "7", "_3", (1, 4, 5, 100)),
    ("float", "2.5", "_1.5", (1, 4, 5, 100)),
    ("complex", "1j2", "3j_4", (1, 2, 3, 100)),
    ("character", "'q'", "'z'", (1, 8, 9, 100)),
    ("symbol", "s:<'ab'", "s:<'cd'", (1, 8, 9, 100)),
    ("extended", "12x", "_5x", (1, 2, 3, 100)),
    ("rational", "1r3", "2r7", (1, 2, 3, 100)),
    ("boxed", "<1 2", "<'ab'", (1, 2, 3, 100)),
]


def sized(kinds):
    return [(k, a, b, n) for k, a, b, ns in kinds for n in ns]


@pytest.mark.parametrize("kind,a,b,n", sized(KINDS))
def test_a_changed_copy_leaves_the_original(kind, a, b, n):
    # The amend of a copy, the same copy amended in place in a loop, and an append to a copy
    # all leave the first name's value as it was.
    src = f"""f =: 3 : 0
v =. {n} $ {a}
c =. v
c =. ({b}) 0}} c
d =. v
for_i. i. # d do. d =. ({b}) i}} d end.
e =. v , {b}
(v -: {n} $ {a}) , (c -: ({b}) 0}} {n} $ {a}) , (d -: {n} $ {b}) , (e -: ({n} $ {a}) , {b})
)
f 0"""
    assert run_j(src).tolist() == [1, 1, 1, 1], kind


@pytest.mark.parametrize("n", [1, 3, 4, 5, 8, 9, 33, 200])
def test_appending_grows_from_small_to_large_and_keeps_earlier_copies(n):
    src = f"""f =: 3 : 0
a =. 0 $ 0
c =. a
for_i. i. {n} do.
  a =. a , i
  if. i = 2 do. c =. a end.
end.
b =. a
a =. 99 (0}}) a
(a -: 99 , }}. i. {n}) , (b -: i. {n}) , (c -: {'i. 3' if n >= 3 else '0 $ 0'})
)
f 0"""
    assert run_j(src).tolist() == [1, 1, 1]


def test_in_place_amend_writes_only_the_amended_name():
    # An atom's own storage may be written in place; a name holding the same atom must not see it.
    src = """f =: 3 : 0
s =. 5
t =. s
for_i. i. 10 do. s =. s + i end.
u =. 1.5
w =. u
for_i. i. 3 do. u =. u * 2 end.
s , t , u , w
)
f 0"""
    assert run_j(src).tolist() == [50, 5, 12.0, 1.5]


@pytest.mark.parametrize(
    "lang,src,expected",
    [
        ("j", '<"0 i. 5', [(0,), (1,), (2,), (3,), (4,)]),
        ("j", "< < 5", None),
        ("j", '(<"0 i. 3) , <"0 (2.5 3.5)', [(0,), (1,), (2,), (2.5,), (3.5,)]),
        ("apl", "⊂¨⍳5", [(1,), (2,), (3,), (4,), (5,)]),
    ],
)
def test_small_values_in_boxes(lang, src, expected):
    run = run_j if lang == "j" else run_apl
    got = run(src)
    if expected is not None:
        assert [tuple(np.atleast_1d(b).tolist()) for b in got.tolist()] == expected


@pytest.mark.parametrize(
    "src,expected",
    [
        # Boxes made from a value, then the value amended: the boxes keep what they were made of.
        ("a =. 1 2 3\nb =. <\"0 a\na =. 9 (1}) a\n(>b) , a", [1, 2, 3, 1, 9, 3]),
        ("a =. 2.5\nb =. < < a\na =. a + 1\n(> > b) , a", [2.5, 3.5]),
        ("a =. <\"0 i. 4\nb =. a\na =. (<7) 0} a\n(> b) , > a", [0, 1, 2, 3, 7, 1, 2, 3]),
        ("> {. > {. < < <\"0 i. 3", [0, 1, 2]),
    ],
)
def test_boxed_small_values_are_independent(src, expected):
    assert np.atleast_1d(run_j(src).tolist()).tolist() == expected


def test_small_values_made_on_pool_threads_are_read_whole():
    # Each row's boxes and sums are made on the pool's workers and read here.
    y = np.arange(200_000, dtype=np.int64)
    got = run_j('+/ > <@(+/)"1 ({x} $ {y})', np.array([100_000, 2]), y)
    assert np.asarray(got).item() == int(y.sum())
    boxes = run_j('<"0 (2 * {y})', y).tolist()
    assert len(boxes) == y.size and all(np.asarray(b).item() == 2 * i for i, b in enumerate(boxes[:1000]))
    sums = run_apl("{a←⍵×2 ⋄ b←a+1 ⋄ a×b}¨{y}", y[:50_000])
    assert np.array_equal(np.asarray(sums.tolist()), (2 * y[:50_000]) * (2 * y[:50_000] + 1))


def test_small_values_from_many_python_threads():
    k = ririvud.compile("j", "(+/ % #)@i.\"0 {y}")
    ns = [np.arange(1, 1 + m, dtype=np.int64) for m in range(1, 40)]

    def one(v):
        return k.run([v], None, False)[0].tolist()

    with ThreadPoolExecutor(8) as pool:
        for v, got in zip(ns, pool.map(one, ns * 4)):
            assert got == [sum(range(n)) / n for n in v.tolist()]


@pytest.mark.parametrize(
    "src,arrow_type,values",
    [
        ("2 3", pa.int64(), [2, 3]),
        ("4 $ 9", pa.int64(), [9, 9, 9, 9]),
        ("5 $ 9", pa.int64(), [9] * 5),
        ("1 $ 0.5", pa.float64(), [0.5]),
        ("0.5 1.5 2.5 3.5 4.5", pa.float64(), [0.5, 1.5, 2.5, 3.5, 4.5]),
        ("1 0 1 = 1", pa.bool_(), [True, False, True]),
    ],
)
def test_small_results_export_through_arrow_and_numpy(src, arrow_type, values):
    v = run_j(src)
    out = pa.array(v)
    del v
    gc.collect()
    # The export holds its own copy of the value, so the memory it lends outlives the result.
    assert out.type == arrow_type and out.to_pylist() == values
    if arrow_type != pa.bool_():
        view = out.to_numpy(zero_copy_only=True)
        assert view.tolist() == values
        assert not view.flags.writeable


def test_small_results_round_trip_through_arrow():
    for src in ("2 3", "1 $ 1.5", "i. 5"):
        v = run_j(src)
        back = ririvud.compile("j", "{y}").run([pa.array(v)], None, False)[0]
        assert back == v


# ---- function tables of scalar functions --------------------------------------------------

TABLE_ARGS = [
    ("1 2 3", "4 5"),
    ("0 1 1 0", "1 0"),
    ("2.5 ¯1 0", "3 0.5"),
    ("1 1.00000000000001 2", "1 2.0000000001"),
    ("4611686018427387904 3", "2 ¯3"),
    ("2 3⍴⍳6", "¯1 0.5"),
    ("7", "1 2 3"),
    ("⍬", "1 2"),
    ("1J2 3", "2 0J1"),
    ("1 0 2", "0 2"),
]
APL_FNS = "×+-⌈⌊=≠<≤>≥÷|"


@pytest.mark.parametrize("x,y", TABLE_ARGS)
def test_apl_outer_product_of_a_scalar_function_is_the_item_by_item_table(x, y):
    # A dfn operand takes the item-by-item way: a primitive must give the same display or error.
    for f in APL_FNS:
        prim, dfn = f"({x})∘.{f}({y})", f"({x})∘.{{⍺{f}⍵}}({y})"
        try:
            want = ("ok", ririvud.compile("apl", dfn).run([], None, True)[1])
        except ririvud.VornError as e:
            want = ("error", str(e).split("\n", 1)[0])
        try:
            got = ("ok", ririvud.compile("apl", prim).run([], None, True)[1])
        except ririvud.VornError as e:
            got = ("error", str(e).split("\n", 1)[0])
        assert got == want, prim


J_TABLE_ARGS = [
    ("1 2 3", "4 5"),
    ("0 1 1 0", "1 0"),
    ("2.5 _1 0", "3 0.5"),
    ("1 1.00000000000001 2", "1 2.0000000001"),
    ("4611686018427387904 3", "2 _3"),
    ("i. 2 3", "_1 0.5"),
    ("1j2 3", "2 0j1"),
    ("1 0 2", "0 2"),
]


@pytest.mark.parametrize("x,y", J_TABLE_ARGS)
def test_j_table_of_a_scalar_verb_is_each_atom_against_all(x, y):
    for f in ["*", "+", "-", ">.", "<.", "=", "~:", "<", "<:", ">", ">:", "%", "|"]:
        try:
            want = ("ok", ririvud.compile("j", f'({x}) {f}"0 _ ({y})').run([], None, True)[1])
        except ririvud.VornError as e:
            want = ("error", str(e).split("\n", 1)[0])
        try:
            got = ("ok", ririvud.compile("j", f"({x}) {f}/ ({y})").run([], None, True)[1])
        except ririvud.VornError as e:
            got = ("error", str(e).split("\n", 1)[0])
        assert got == want, f


def test_large_tables_are_written_whole():
    x = np.arange(-300, 300, dtype=np.int64)
    y = np.linspace(-2, 2, 700)
    assert np.array_equal(np.asarray(run_apl("{x}∘.×{y}", x, x).tolist()), np.multiply.outer(x, x))
    assert np.array_equal(np.asarray(run_j("{x} =/ {y}", x, np.round(y * 100)).tolist()),
                          np.equal.outer(x, np.round(y * 100)))
    assert np.array_equal(np.asarray(run_j("{x} - / {y}", x, y).tolist()), np.subtract.outer(x, y))
