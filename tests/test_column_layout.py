"""Column-major imports (Fortran-order NumPy arrays, Arrow tables) give the same values as their
row-major twins under every scalar verb, fused or not, and the scalar verbs that can work in
storage order leave the layout alone."""
import numpy as np
import pyarrow as pa
import pytest

import ririvud


def run(lang, src, *args):
    v = ririvud.compile(lang, src).run(list(args), None, False)[0]
    return v.tolist() if hasattr(v, "tolist") else v


F = np.asfortranarray(np.arange(6, dtype=np.int64).reshape(2, 3))
F3 = np.asfortranarray(np.arange(24, dtype=np.int64).reshape(2, 3, 4) - 7)
FF = np.asfortranarray(np.array([[1.5, -2.0, 0.0], [4.25, -0.5, 3.0]]))
FB = np.asfortranarray(np.array([[True, False, True], [False, False, True]]))
TABLE = pa.table({"a": [1, 2, 3, 4, 5], "b": [10, 20, 30, 40, 50], "c": [-1, -2, -3, -4, -5]})
TABLE_ROWS = [list(r) for r in zip(*TABLE.to_pydict().values())]
CHUNKED = pa.concat_tables([pa.table({"a": [1.5, 2.5], "b": [3.0, 4.0]}), pa.table({"a": [5.5], "b": [6.0]})])


def numpy_of(x):
    return np.array(TABLE_ROWS) if x is TABLE else np.array(x)


@pytest.mark.parametrize(
    "src, want",
    [
        ("1 + {t}", lambda a: a + 1),
        ("{t} + 1", lambda a: a + 1),
        ("{t} = 1", lambda a: a == 1),
        ("1 = {t}", lambda a: a == 1),
        ("{t} - 2", lambda a: a - 2),
        ("10 * {t}", lambda a: a * 10),
        ("{t} <. 3", lambda a: np.minimum(a, 3)),
        ("2 < {t}", lambda a: 2 < a),
        ("+/ 1 + {t}", lambda a: (a + 1).sum(axis=0)),
        ('+/"1 ] 1 + {t}', lambda a: (a + 1).sum(axis=-1)),
        ("{t} + {t}", lambda a: a + a),
        ("- {t}", lambda a: -a),
        ("1 + 2 * {t}", lambda a: 1 + 2 * a),
        ("(3 * {t}) - {t} = 1", lambda a: 3 * a - (a == 1)),
        ("+/ 1 + 2 * {t}", lambda a: (1 + 2 * a).sum(axis=0)),
    ],
)
@pytest.mark.parametrize("t", [F, F3, FF, TABLE, CHUNKED], ids=["int", "int3", "float", "table", "chunked"])
def test_scalar_dyads_on_column_major_data_match_numpy(src, want, t):
    a = numpy_of(t) if t is not CHUNKED else np.array([[1.5, 3.0], [2.5, 4.0], [5.5, 6.0]])
    assert run("j", src, t) == want(a).tolist()


# Every scalar dyad, both operand orders, against the same program on a plain nested list.
J_DYADS = ["+", "-", "*", "%", "<.", ">.", "^", "|", "=", "~:", "<", "<:", ">", ">:", "*.", "+.",
           "^.", "%:", "!", "j.", "r.", "o."]


@pytest.mark.parametrize("op", J_DYADS)
@pytest.mark.parametrize("form", ["2 {op} {{t}}", "{{t}} {op} 2", "{{t}} {op} {{t}}", "{{t}} {op} {{r}}",
                                  "{{r}} {op} {{t}}", "1 2 {op} {{t}}", "2 {op} 1 + {{t}}"])
def test_every_scalar_dyad_agrees_with_row_major(op, form):
    src = form.format(op=op)
    t = np.asfortranarray(np.array([[1, 2, 3], [4, 5, 6]], dtype=np.int64) - 2)
    if op == "o.":
        t = np.asfortranarray(np.array([[1, 2, 3], [4, 5, 6]], dtype=np.int64) % 4)
    r = np.ascontiguousarray(t[::-1])
    args = {"t": t, "r": r}
    plain = {"t": t.tolist(), "r": r.tolist()}
    k = ririvud.compile("j", src)
    try:
        want = k.run([plain[p] for p in k.params], None, False)[0]
    except ririvud.VornError as e:
        with pytest.raises(ririvud.VornError) as got:
            k.run([args[p] for p in k.params], None, False)
        assert got.value.args == e.args
        return
    got = k.run([args[p] for p in k.params], None, False)[0]
    assert got.tolist() == want.tolist()


@pytest.mark.parametrize(
    "src, want",
    [
        ("1 + {t}", lambda a: a + 1),
        ("{t} = 1", lambda a: a == 1),
        ("{t} ÷ 2", lambda a: a / 2),
    ],
)
@pytest.mark.parametrize("t", [F, TABLE], ids=["int", "table"])
def test_apl_scalar_extension_on_column_major_data(src, want, t):
    a = numpy_of(t)
    assert run("apl", src, t) == want(a).tolist()


@pytest.mark.parametrize("src, want", [
    ("- {t}", lambda a: 0 - a.astype(np.int64) if a.dtype == bool else -a),
    ("%: {t}", lambda a: np.sqrt(a)),
    ("| {t}", lambda a: np.abs(a)),
    ("-. {t}", lambda a: 1 - a),
    ("<. {t}", lambda a: np.floor(a)),
])
@pytest.mark.parametrize("t", [FF, FB, F3], ids=["float", "bool", "int3"])
def test_scalar_monads_keep_the_column_layout(src, want, t):
    if src == "%: {t}":
        t = np.asfortranarray(np.abs(t))
    a = want(np.array(t))
    # Shape and the column folds read the layout as it is; only the result's own way out to
    # Python (a row-major Value) may convert it.
    before = ririvud.layouts_made()
    assert run("j", "$ " + src, t) == list(a.shape)
    assert np.allclose(run("j", "+/ +/ " + src, t), a.sum(axis=0).sum(axis=0), rtol=1e-15, atol=0)
    assert ririvud.layouts_made() == before
    assert run("j", src, t) == a.tolist()
