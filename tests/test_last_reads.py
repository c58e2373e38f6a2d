"""A local a definition reads for the last time (not read again before it is assigned or the call
ends) is handed to a scalar function as a temporary, which may write its result over it. The
answers are those of the same function on a value still held; whatever may still read the name
(the loop's next pass, executed text, a catch block, a nested definition, a caller, Python)
sees it unchanged, and a failed application leaves it as it was."""
import numpy as np
import pyarrow as pa
import pytest

import ririvud
from conftest import first_line

BLOCK = 2048  # elements a thread computes at once over a spare argument
SIZES = (0, 1, 5, BLOCK * 2 + 1, 300_001)  # the last one goes to the pool


def floats(n, seed=0):
    v = np.random.default_rng(seed).normal(size=n) * 100
    special = [0.0, -0.0, 1e308, -1e-320]
    v[: min(n, len(special))] = special[: min(n, len(special))]
    return v


def run(lang, source, *args):
    got = ririvud.compile(lang, source).run(list(args), None, False)[0]
    return np.asarray(got.tolist()) if hasattr(got, "tolist") else np.asarray(got)


def error_line(lang, source, *args):
    with pytest.raises(ririvud.VornError) as e:
        ririvud.compile(lang, source).run(list(args), None, False)
    return first_line(str(e.value))


R = lambda y: y[::-1]

# (language, program of one argument {y}, the answer from y): each reads locals for the last time
# in scalar functions, floats the engine made.
LAST_READS = [
    ("j", "f =: 3 : 0\na =. 2 * y\nb =. a + 1\n- b\n)\nf |. {y}", lambda y: -(2 * R(y) + 1)),
    ("j", "f =: 3 : 0\nfor. i. 3 do. y =. 1.5 * y + 1 end.\ny\n)\nf |. {y}",
     lambda y: 1.5 * (1.5 * (1.5 * (R(y) + 1) + 1) + 1)),
    ("j", "f =: 3 : 0\nn =. 0\nwhile. n < 3 do. y =. -: y\nn =. n + 1 end.\ny\n)\nf |. {y}", lambda y: R(y) / 8),
    ("j", "f =: 3 : 0\na =. - |. y\nb =. | a\n*: b\n)\nf {y}", lambda y: R(y) ** 2),
    ("j", "f =: 3 : 0\na =. |. y\nb =. - y\na * b\n)\nf {y}", lambda y: R(y) * -y),
    ("j", "f =: 3 : 0\na =. |. y\na * a\n)\nf {y}", lambda y: R(y) * R(y)),
    ("j", "f =: 3 : 0\na =. |. y\n(a - 1) + 2 * a\n)\nf {y}", lambda y: (R(y) - 1) + 2 * R(y)),
    ("j", "f =: 4 : 0\nx - 2 * y\n)\n(|. {y}) f 1 + {y}", lambda y: R(y) - 2 * (1 + y)),
    ("j", "g =: 4 : 0\nif. x = 0 do. y return. end.\n(x - 1) g -: y\n)\n3 g |. {y}", lambda y: R(y) / 8),
    ("j", "f =: 3 : 0\na =. 2 * y\na + 1\n)\nf\"0 |. {y}", lambda y: 2 * R(y) + 1),
    ("j", "f =: 3 : 'a =. 2 * y'\nb =. f |. {y}\nf =: 3 : 0\na =. 3 * y\na - 1\n)\nb + f |. {y}",
     lambda y: 2 * R(y) + (3 * R(y) - 1)),
    ("apl", "{a←2×⍵ ⋄ b←a+1 ⋄ -b} ⌽{y}", lambda y: -(2 * R(y) + 1)),
    ("apl", "{1E308<⌈/⍵: 0×⍵ ⋄ a←-⍵ ⋄ 3×a} ⌽{y}", lambda y: -3 * R(y)),
    ("apl", "∇r←f y\nr←⌽y\nr←2×r\nr←r-1\n∇\nf {y}", lambda y: 2 * R(y) - 1),
    # The result's name is read when the call ends.
    ("apl", "∇r←f y\nr←2×y\nz←-r\n∇\nf ⌽{y}", lambda y: 2 * R(y)),
    # Read again: on the loop's next pass, by executed text (directly or through a name), by a
    # definition written in the body, by the caller that passed it, as a global.
    ("j", "f =: 3 : 0\nz =. 0\nfor. i. 3 do. z =. z + 2 * y end.\nz\n)\nf |. {y}", lambda y: 6 * R(y)),
    ("j", "f =: 3 : 0\nz =. 2 * y\nz + \". 'y'\n)\nf |. {y}", lambda y: 3 * R(y)),
    ("j", "ex =: \".\nf =: 3 : 0\nz =. 2 * y\nz + ex 'y'\n)\nf |. {y}", lambda y: 3 * R(y)),
    ("apl", "{z←2×⍵ ⋄ z+⍎'⍵'} ⌽{y}", lambda y: 3 * R(y)),
    ("apl", "{a←⌽⍵ ⋄ b←2×a ⋄ b+{⍵+a}0} {y}", lambda y: 3 * R(y)),
    ("j", "g =: 3 : 'y =. 2 * y'\nf =: 3 : 0\na =. |. y\nb =. g a\na + b\n)\nf {y}", lambda y: 3 * R(y)),
    ("j", "g =: 3 : 'y =. 2 * y'\na =. |. {y}\nb =. g a\na", R),
    ("j", "a =: |. {y}\nf =: 3 : '2 * a'\nb =. f 0\na", R),
    ("apl", "∇z←f y\nz←2×g\n∇\ng←⌽{y}\nq←f 0\ng+q", lambda y: 3 * R(y)),
]


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("lang, source, want", LAST_READS)
def test_last_reads_answer_as_held_values(lang, source, want, n):
    y = floats(n, n)
    keep = y.copy()
    got = run(lang, source, y)
    with np.errstate(over="ignore"):
        assert np.array_equal(got.ravel(), want(y).ravel())
    assert np.array_equal(y, keep)


def inf_last(n):
    """Floats with an infinity where `|.` puts it last, in the last block a thread computes."""
    y = floats(n, 7)
    y[0] = np.inf
    return y


@pytest.mark.parametrize("source", [
    # The catch block, or the sentence after the try., reads the name the failed application had.
    # (The sentence before a control word keeps its value, so a name assigned there is held.)
    "a =. |. y\nn =. 0\ntry. z =. _ - a catch. z =. a end.\nz",
    "a =. |. y\nn =. 0\ntry. z =. _ - a catch. z =. 0 end.\na",
    "a =. |. y\nn =. 0\ntry. a =. _ - a catch. end.\na",
    "a =. |. y\nn =. 0\ntry. b =. - a\nc =. _ + b catch. c =. a end.\nc",
])
def test_a_failed_application_leaves_the_name_as_it_was(source):
    y = inf_last(BLOCK * 3)
    assert np.array_equal(run("j", f"f =: 3 : 0\n{source}\n)\nf {{y}}", y), R(y))


@pytest.mark.parametrize("lang, dead, held", [
    ("j", "f =: 3 : 0\nz =. _ - y\n)\nf |. {y}", "f =: 3 : 0\nz =. _ - y\ny\n)\nf |. {y}"),
    ("j", "f =: 3 : 0\na =. |. y\n_ + - a\n)\nf {y}", "f =: 3 : 0\na =. |. y\nz =. _ + - a\na\n)\nf {y}"),
    ("apl", "{a←⌽⍵-⍵ ⋄ 1÷a} {y}", "{a←⌽⍵-⍵ ⋄ z←1÷a ⋄ a} {y}"),
])
def test_errors_are_those_of_a_held_name(lang, dead, held):
    y = inf_last(BLOCK * 3)
    assert error_line(lang, dead, y) == error_line(lang, held, y)


@pytest.mark.parametrize("lang, source", [
    ("j", "f =: 3 : 0\ny =. 2 * y\n- y\n)\nf {y}"),
    ("j", "f =: 3 : 0\na =. y\n- a\n)\nf {y}"),
    ("apl", "{a←⍵ ⋄ b←2×a ⋄ -b} {y}"),
])
def test_numpy_arrow_and_python_values_never_change(lang, source):
    y = floats(BLOCK * 2 + 1, 3)
    keep = y.copy()
    want = run(lang, source, y)
    assert np.array_equal(y, keep)
    arrow = pa.array(keep)
    assert np.array_equal(run(lang, source, arrow), want)
    assert np.array_equal(arrow.to_numpy(), keep)
    held = ririvud.compile("j", "1 * {y}").run([y], None, False)[0]
    assert np.array_equal(run(lang, source, held), want)
    assert np.array_equal(np.asarray(held.tolist()), keep)


def outcome(lang, source, y):
    try:
        got = ririvud.compile(lang, source).run([y], None, False)[0]
    except ririvud.VornError as e:
        return "error", first_line(str(e))
    return got.dtype, np.asarray(got.tolist())


INT_OTHERS = {"int atom": "3", "int list": "{y}", "bool list": "(0 < {y})", "huge atom": "9223372036854775000"}


@pytest.mark.parametrize("n", (1, 5, BLOCK * 3 + 1))
@pytest.mark.parametrize("lang, ops", [("j", ["+", "-", "<.", ">."]), ("apl", ["+", "-", "⌊", "⌈"])])
@pytest.mark.parametrize("other", INT_OTHERS)
def test_integers_written_over_answer_as_held_values(lang, ops, other, n):
    # Sums and differences that leave 64 bits (the huge atom's) answer in floats, as on a value a
    # name holds: the integers written over are made what they were first.
    y = (np.arange(n, dtype=np.int64) - n // 2) * 7
    rev, assign = ("|.", "=.") if lang == "j" else ("⌽", "←")
    for op in ops:
        for left, right in ((f"({rev} {{y}})", INT_OTHERS[other]), (INT_OTHERS[other], f"({rev} {{y}})")):
            held = outcome(lang, f"a {assign} {rev} {{y}}\n" + f"{left} {op} {right}".replace(f"({rev} {{y}})", "a"), y)
            temp = outcome(lang, f"{left} {op} {right}", y)
            body = f"{left} {op} {right}".replace(f"({rev} {{y}})", "a").replace("{y}", "y")
            named = outcome(lang, f"f =: 3 : 0\na =. |. y\n{body}\n)\nf {{y}}" if lang == "j"
                            else f"{{a←⌽⍵ ⋄ {body.replace('y', '⍵')}}} {{y}}", y)
            for got in (temp, named):
                assert got[0] == held[0], (op, left, right)
                assert np.array_equal(got[1], held[1]), (op, left, right)
