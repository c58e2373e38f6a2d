"""One element of a list indexed at an atom inside a loop (J i { y, APL Y[I] and I⊃Y) is read where the
list lies, the step a plain atom: its value and kind, and its errors (an index past either end, a float
index, a list of boxes or characters, a table) are those of the same selection made in general, which
the list read through a verb (] y, ⊢Y) takes."""
import numpy as np
import pytest

import ririvud
from conftest import bits_of


LISTS = {
    "booleans": np.array([True, False, True, True]),
    "integers": np.array([5, -7, 2**62, 0, 11]),
    "floats": np.array([0.5, -0.0, np.inf, 1e300, -2.25]),
    "one item": np.array([3.5]),
    "no items": np.zeros(0),
    "big integers": "x: 1 2 3",
    "boxes": "1 2 ; 3",
    "characters": "'abc'",
    "table": "i. 3 2",
}

J_LOOP = """f =: 3 : 0
s =. 0
for_i. i. # y do.
  s =. s + INDEX { Y
end.
s
)
f ARG"""

J_INDICES = ["i", "-1-i", "-i+1", "i+1", "i-#y", "(#y)+i", "i*1.0", "1=1", "_9223372036854775808"]


def outcome(lang, source, args, **kw):
    try:
        v = ririvud.compile(lang, source, **kw).run(args, None, False)[0]
    except ririvud.VornError as e:
        return "error: " + e.args[0].split("\n", 1)[0]
    return bits_of(v)


def arg(lang, name):
    """The list as the program's argument: Python's, or made by a sentence."""
    v = LISTS[name]
    return ("{y}", [v]) if isinstance(v, np.ndarray) else (v, [])


@pytest.mark.parametrize("name", list(LISTS))
def test_j_loop_index_as_general(name):
    text, args = arg("j", name)
    for index in J_INDICES:
        src = J_LOOP.replace("INDEX", f"({index})").replace("ARG", text)
        fast, general = src.replace("Y", "y"), src.replace("Y", "(] y)")
        assert outcome("j", fast, args) == outcome("j", general, args), (name, index)


APL_LOOP = """∇r←f y;s;i
s←0
:For i :In ⍳≢y
  s←s+STEP
:EndFor
r←s
∇"""

APL_STEPS = ["Y[i]", "i⊃Y", "Y[i+1]", "Y[i-1]", "Y[-i]", "Y[i×1.0]", "(i-⎕IO)⊃Y"]


@pytest.mark.parametrize("origin", [0, 1])
@pytest.mark.parametrize("name", list(LISTS))
def test_apl_loop_index_as_general(name, origin):
    v = LISTS[name]
    text = "{y}" if isinstance(v, np.ndarray) else {"big integers": "1 2 3", "boxes": "(1 2)3",
                                                      "characters": "'abc'", "table": "3 2⍴⍳6"}[name]
    args = [v] if isinstance(v, np.ndarray) else []
    for step in APL_STEPS:
        fn = APL_LOOP.replace("STEP", step)
        fast, general = fn.replace("Y", "y"), fn.replace("Y", "(⊢y)")
        runs = [f"{src}\nf {text}" for src in (fast, general)]
        got = [outcome("apl", s, args, index_origin=origin) for s in runs]
        assert got[0] == got[1], (name, step, origin)


def test_loop_sums_every_item():
    y = np.random.default_rng(1).random(1000)
    src = J_LOOP.replace("INDEX", "i").replace("Y", "y").replace("ARG", "{y}")
    s = 0.0
    for v in y:
        s += v
    assert ririvud.compile("j", src).run([y], None, False)[0] == s
