"""Scalar functions on arguments nothing else holds: a temporary of the sentence may take the
result in its storage, an opened box is read where it lies. Answers, kinds and errors are those
of the same function on a value a name still holds; values held elsewhere never change."""
import numpy as np
import pyarrow as pa
import pytest

import ririvud
from conftest import run_apl, run_j

BLOCK = 2048  # elements a thread computes at once over a spare argument
SIZES = (0, 1, 5, BLOCK + 3, 300_001)  # the last one goes to the pool


def floats(n, seed=0):
    v = np.random.default_rng(seed).normal(size=n) * 100
    special = [np.inf, -np.inf, 0.0, -0.0, 1e308, -1e-320]
    v[: min(n, len(special))] = special[: min(n, len(special))]
    return v


def outcome(lang, source, y, z=None):
    """The value as an array of its kind, or the error's first line; the program reads y as Y
    and z as Z."""
    args = [y] if z is None else [y, z]
    prelude = {"j": "Y =. {y}\n", "apl": "Y←{y}\n"}[lang] + ("" if z is None else {"j": "Z =. {z}\n", "apl": "Z←{z}\n"}[lang])
    try:
        r = ririvud.compile(lang, prelude + source).run(list(args), None, False)[0]
    except ririvud.VornError as e:
        return "error", str(e).split("\n", 1)[0]
    if isinstance(r, (bool, int, float)):
        return type(r).__name__, np.asarray(r)
    return r.dtype, np.asarray(r.tolist())


def same(a, b):
    assert a[0] == b[0]
    if a[0] == "error":
        assert a[1] == b[1]
    else:
        assert a[1].shape == b[1].shape
        assert np.array_equal(a[1].view(np.uint64) if a[1].dtype == np.float64 else a[1],
                              b[1].view(np.uint64) if b[1].dtype == np.float64 else b[1])


# (left operand spelt over the temporary t, the same over the name a): each dyad with the other
# side an atom, a list of each kind, or a table the temporary extends along its frame.
J_DYADS = ["+", "-", "*", "%", "<.", ">.", "=", "^", "|"]
OTHERS = {
    "float atom": "2.5",
    "int atom": "3",
    "bool atom": "1",
    "float list": "(|. Z)",
    "int list": "<. (|. Z)",
    "bool list": "0 < (|. Z)",
}


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("op", J_DYADS)
@pytest.mark.parametrize("other", OTHERS)
def test_j_dyads_on_a_temporary_answer_as_on_a_name(n, op, other):
    y, z = floats(n, 1), floats(n, 2)
    o = OTHERS[other]
    for left, right in ((f"({o})", "(|. Y)"), ("(|. Y)", f"({o})")):
        temp = outcome("j", f"{left} {op} {right}", y, z)
        named = outcome("j", f"a =. |. Y\n{left.replace('(|. Y)', 'a')} {op} {right.replace('(|. Y)', 'a')}", y, z)
        same(temp, named)


@pytest.mark.parametrize("op", ["+", "-", "×", "÷", "⌊", "⌈", "*"])
@pytest.mark.parametrize("n", SIZES)
def test_apl_dyads_on_a_temporary_answer_as_on_a_name(op, n):
    y, z = floats(n, 3), floats(n, 4)
    for o in ("2.5", "⌽Z", "⌊⌽Z"):
        temp = outcome("apl", f"(⌽Y) {op} {o}", y, z)
        named = outcome("apl", f"a←⌽Y\na {op} {o}", y, z)
        same(temp, named)
        same(outcome("apl", f"{o} {op} ⌽Y", y, z), outcome("apl", f"a←⌽Y\n{o} {op} a", y, z))


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("lang, ops", [
    ("j", ["-", "|", "*:", "^", ">:", "<:", "+:", "-:", "-.", "%", "%:", "<.", "*"]),
    ("apl", ["-", "|", "*", "÷", "⌊", "×"]),
])
def test_monads_on_a_temporary_answer_as_on_a_name(n, lang, ops):
    y = floats(n, 5) / 50
    rev = "|." if lang == "j" else "⌽"
    assign = "=." if lang == "j" else "←"
    for op in ops:
        same(outcome(lang, f"{op} {rev} Y", y), outcome(lang, f"a {assign} {rev} Y\n{op} a", y))


def test_a_table_and_its_frame():
    # A temporary table against a list along its frame is written over; a temporary list that
    # the frame repeats is not, and both answer as the general path does.
    t = floats(6 * 400, 6).reshape(6, 400)
    v = floats(6, 7)
    same(outcome("j", "Z * |. Y", t, v), outcome("j", "a =. |. Y\nZ * a", t, v))
    same(outcome("j", "(|. Z) * Y", t, v), outcome("j", "a =. |. Z\na * Y", t, v))
    same(outcome("j", "|: 2 * |: Y", t), outcome("j", "|: 2 * a =. |: Y", t))


def test_j_nan_rules_hold_over_a_temporary():
    # Infinity times zero is 0 in J and infinity minus infinity has no value: the chunk that
    # met the NaN is judged again on the operands as they were.
    y = np.zeros(BLOCK * 3)
    y[BLOCK + 5] = np.inf
    got = run_j("0 * |. {y}", y)
    assert np.array_equal(np.asarray(got.tolist()), np.zeros(BLOCK * 3))
    assert outcome("j", "_ - |. Y", y)[0] == "error"
    same(outcome("j", "_ - |. Y", y), outcome("j", "a =. |. Y\n_ - a", y))


REV = lambda y: y[::-1]


@pytest.mark.parametrize("lang, source, want", [
    ("j", "b =. 2 * a =. 1.5 + |. {y}\na", lambda y: 1.5 + y[::-1]),
    ("j", "a =. 1.5 + |. {y}\nb =. - a\nc =. a * 3\na", lambda y: 1.5 + y[::-1]),
    ("j", "f =: 3 : 0\na =. |. y\nb =. 2 * a\nc =. - a\na\n)\nf 0.5 + {y}", lambda y: (0.5 + y)[::-1]),
    ("j", "f =: 3 : 0\nb =. 2 * y\nc =. - y\ny\n)\nf |. {y}", REV),
    ("j", "f =: 3 : 'y + 2 * y'\n(f |. {y}) - 3 * |. {y}", lambda y: y[::-1] + 2 * y[::-1] - 3 * y[::-1]),
    ("j", "(2 * ] a) ] a =. |. {y}", REV),
    ("j", "b =. < |. {y}\nc =. 2 * > b\n> b", REV),
    ("apl", "a←⌽{y} ⋄ b←2×a ⋄ c←-a ⋄ a", REV),
    ("apl", "{b←2×⍵ ⋄ c←-⍵ ⋄ ⍵} ⌽{y}", REV),
])
def test_values_held_by_a_name_never_change(lang, source, want):
    y = np.random.default_rng(8).normal(size=BLOCK * 2 + 1)
    got = np.asarray(ririvud.compile(lang, source).run([y], None, False)[0].tolist())
    assert np.array_equal(got, want(y))


@pytest.mark.parametrize("source", ["2 * , {x}", "- , {x}", "2 * + {x}", "2 * ] {x}", "- {x}", "2 * {x}"])
def test_numpy_and_arrow_arguments_never_change(source):
    x = floats(BLOCK * 2 + 1, 9)
    keep = x.copy()
    got = run_j(source, x)
    assert np.array_equal(x, keep)
    arrow = pa.array(keep)
    got_arrow = run_j(source, arrow)
    assert np.array_equal(arrow.to_numpy(), keep)
    assert np.array_equal(np.asarray(got.tolist()), np.asarray(got_arrow.tolist()))


def test_results_held_by_python_never_change():
    y = floats(BLOCK * 2 + 1, 10)
    first = ririvud.compile("j", "|. {y}").run([y], None, False)[0]
    kept = np.asarray(first.tolist())
    for source in ("2 * ] {y}", "- ] {y}", "2 * {y}", "- + {y}", "(] {y}) - 1"):
        ririvud.compile("j", source).run([first], None, False)
        ririvud.compile("apl", "2×⊢{y}").run([first], None, False)
        assert np.array_equal(np.asarray(first.tolist()), kept)
    k = ririvud.compile("j", "2 * |. {y}")
    a = k.run([y], None, False)[0]
    a_kept = np.asarray(a.tolist())
    k.run([y], None, False)
    assert np.array_equal(np.asarray(a.tolist()), a_kept)


def test_an_opened_box_reads_its_content_where_it_lies():
    a = np.arange(10**5, dtype=np.int64) % 7
    one_box = ririvud.compile("j", ", < {y}").run([a], None, False)[0]
    for lang, source in (("j", "(>{x}) = >{y}"), ("apl", "(⊃{x}) = ⊃{y}"), ("j", "(>{x}) + >{y}")):
        got = np.asarray(ririvud.compile(lang, source).run([one_box, one_box], None, False)[0].tolist())
        want = (a == a) if "=" in source else a + a
        assert np.array_equal(got.ravel(), want)
    # Opened and then written over as a temporary: the box keeps its content.
    f = np.random.default_rng(11).normal(size=5000)
    got = run_j("b =. < |. {y}\nc =. 2 * > b\n(> b) ,: c", f)
    assert np.array_equal(np.asarray(got.tolist()), np.stack([f[::-1], 2 * f[::-1]]))
    assert np.array_equal(np.asarray(run_j("2 * > < |. {y}", f).tolist()), 2 * f[::-1])


@pytest.mark.parametrize("lang, source", [
    ("j", "> {y}"), ("j", '>"1 {y}'), ("j", "> 2 3 $ {y}"), ("j", "> 0 { {y}"),
    ("apl", "⊃{y}"), ("apl", "⊃2 3⍴{y}"), ("apl", "⊃1⌷{y}"),
])
@pytest.mark.parametrize("y", [
    np.array([True, False, True]), np.arange(5), np.linspace(0, 1, 7), "abcdef", np.array([1 + 2j, 3j]),
])
def test_an_array_with_nothing_boxed_opens_to_itself(lang, source, y):
    # Open is the identity there, whole, not one atom at a time.
    want = ririvud.compile(lang, source.replace("> ", "").replace(">\"1 ", "").replace("⊃", "")).run([y], None, True)
    got = ririvud.compile(lang, source).run([y], None, True)
    assert got[1] == want[1]
    assert type(got[0]) is type(want[0])


def late(values, position, value):
    """The values with one changed where `|.` puts it in the last block of a kernel's pass."""
    v = values.copy()
    v[position] = value
    return v


BIG = 300_001  # a fused kernel writes over an input it made from 2^16 elements
FLOATS = floats(BIG, 12)
INTS = (np.arange(BIG, dtype=np.int64) - BIG // 2) * 1000


@pytest.mark.parametrize("source", ["1 + 2 * |. {y}", "(|. {y}) - 3 * |. {y}", "- 1.5 * |. {y}", "2 ^ |. {y}",
                                    "(_ - |. {y}) * 2", "3 + 4611686018427387904 * |. {y}",
                                    "0 * _ * |. {y}", "2 * 1 + |. {y}"])
@pytest.mark.parametrize("y", [FLOATS, late(FLOATS, 3, np.inf), late(FLOATS, 3, 0.0), INTS,
                               late(INTS, 3, 2**62 + 1), late(INTS, 3, -(2**62) - 1)],
                         ids=["floats", "late inf", "late zero", "ints", "late big", "late small"])
def test_a_fused_chain_over_its_temporary_answers_as_over_a_name(source, y):
    # The chain's kernel writes over the list |. made; where it declines part way (an overflow,
    # a NaN the rules judge), the list is made again for the way back.
    keep = y.copy()
    same(outcome("j", source, y), outcome("j", "a =. |. Y\n" + source.replace("|. {y}", "a"), y))
    assert np.array_equal(y, keep)
