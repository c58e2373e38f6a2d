"""Recursive definitions applied to atoms: a body of guards, if. blocks and sentences of scalar
steps and calls runs on plain values. Each program here is run twice, as written and with a
first line that assigns a local (which keeps the body on the general call), and the two must
answer alike: the same value and kind, or the same error."""
import numpy as np
import pytest

import ririvud
from conftest import SANITIZED, stack_ran_out_first

from test_hostile import interrupt_in_child

# The arguments, one of each real kind.
KINDS = [np.bool_(False), np.bool_(True), np.int64(0), np.int64(7), np.int64(-3), np.float64(6.5), np.float64(-0.5)]


def j_def(name, valence, lines, general):
    body = (["t =. 0"] if general else []) + lines
    return f"{name} =: {valence} : 0\n" + "\n".join(body) + "\n)"


def apl_def(name, lines, general):
    body = (["t←0"] if general else []) + lines
    return f"{name}←{{\n" + "\n".join(body) + "\n}"


def outcome(lang, source, args):
    """The value (with its kind) or the error message a run gives."""
    try:
        v = ririvud.compile(lang, source).run(list(args), None, False)[0]
    except ririvud.VornError as e:
        (msg,) = e.args
        return ("error", msg)
    if isinstance(v, (bool, int, float, complex)):
        return ("atom", type(v).__name__, v)
    return ("array", str(v.dtype), v.shape, v.tolist())


# (language, definitions: (name, valence, lines), the sentence run on {y}). J definitions take
# the valence 3 (monad) or 4 (dyad); APL's are dfns.
J, APL = "j", "apl"
CASES = [
    # doubly recursive Fibonacci, by name and by self-reference
    (J, [("f", 3, ["if. y<:1 do. y else. (f y-1)+f y-2 end."])], "f {y}"),
    (J, [("f", 3, ["if. y<:1 do. y else. ($: y-1)+$: y-2 end."])], "f {y}"),
    (APL, [("F", 0, ["⍵≤1:⍵", "(∇ ⍵-1)+∇ ⍵-2"])], "F {y}"),
    (APL, [("F", 0, ["⍵≤1:⍵", "(F ⍵-1)+F ⍵-2"])], "F {y}"),
    # Ackermann, dyadic, with elseif.
    (J, [("a", 4, ["if. x<:0 do. y+1 elseif. y<:0 do. (x-1) a 1 else. (x-1) a x a y-1 end."])], "2 a {y}"),
    (APL, [("A", 0, ["⍺≤0:⍵+1", "⍵≤0:(⍺-1)∇ 1", "(⍺-1)∇ ⍺ ∇ ⍵-1"])], "2 A {y}"),
    # a left argument of every kind, carried down the calls
    (J, [("w", 4, ["if. y<:0 do. x else. (x*2) w y-1 end."])], "{y} w 5"),
    (APL, [("W", 0, ["⍵≤0:⍺", "(⍺×2)∇ ⍵-1"])], "{y} W 5"),
    # a dyadic definition called with one argument deep inside
    (J, [("c", 3, ["if. y<:0 do. 0 else. a y-1 end."]), ("a", 4, ["x + y"])], "c 3 + {y}"),
    # mutual recursion, the helper defined after its caller
    (J, [("ev", 3, ["if. y<:0 do. 1 else. od y-1 end."]), ("od", 3, ["if. y<:0 do. 0 else. ev y-1 end."])],
     "ev 9 + {y}"),
    (APL, [("E", 0, ["⍵≤0:1", "O ⍵-1"]), ("O", 0, ["⍵≤0:0", "E ⍵-1"])], "E 9+{y}"),
    # sentences before the value, tests on floats and integers
    (J, [("g", 3, ["y * 2", "if. y do. y - 1 else. 2.5 end."])], "g {y}"),
    (J, [("g", 3, ["if. y - 1 do. 10 + g y - 1 else. 100 end."])], "g 5 <. {y}"),
    # integers overflowing to float deep inside; the float then carried up
    (J, [("p", 3, ["if. y<:0 do. 1 else. 3 * p y-1 end."])], "p 40 + {y}"),
    (APL, [("P", 0, ["⍵≤0:1", "3×P ⍵-1"])], "P 40+{y}"),
    (J, [("s", 3, ["if. y<:0 do. 9223372036854775800 else. 1 + s y-1 end."])], "s 5 + {y}"),
    # a value no plain atom holds: complex, then carried through the calls above
    (J, [("q", 3, ["if. y<:0 do. %: y-1 else. 1 + q y-1 end."])], "q 4 + {y}"),
    # a domain error deep inside, from a step and from a guard's condition
    (J, [("d", 3, ["if. y<:0 do. 20 o. 1 else. 1 + d y-1 end."])], "d 6 + {y}"),
    (APL, [("D", 0, ["⍵≤0:20○1", "1+D ⍵-1"])], "D 6+{y}"),
    (APL, [("G", 0, ["(⍵-3):0", "1+G ⍵-1"])], "G 6+{y}"),
    # the callee a noun, undefined, or a verb that is no such definition
    (J, [("c", 3, ["1 + h y"])], "h =: 3 : 'y'\nc 1\n\". 'h =: 5'\nc {y}"),
    (J, [("c", 3, ["1 + zz y"])], "c {y}"),
    (J, [("c", 3, ["if. y<:0 do. 0 else. 1 + h y-1 end."])], "h =: c@<:\nc 6 + {y}"),
    (APL, [("C", 0, ["1+ZZ ⍵"])], "C {y}"),
    # a roll in a body whose callee is no definition: drawn once, as in the general call
    (APL, [("R", 0, ["⍵≤0:?1000", "(?1000)+R H ⍵-1"])], "H←⊢\n⎕RL←7\nR {y}"),
    # recursion past the frame bound, and past the nesting bound first
    (J, [("r", 3, ["r y"])], "r {y}"),
    (J, [("r", 3, ["1 + r y"])], "r {y}"),
    (J, [("r", 3, ["1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1 + r y"])], "r {y}"),
    (APL, [("R", 0, ["∇⍵"])], "R {y}"),
    (APL, [("R", 0, ["1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+∇⍵"])], "R {y}"),
    # a countdown within the bound, and one just past it
    (J, [("k", 3, ["if. y<:0 do. 0 else. 1 + k y-1 end."])], "k 40 + {y}"),
    (J, [("k", 3, ["if. y<:0 do. 0 else. 1 + k y-1 end."])], "k 47 <. 40 + {y}"),
    (APL, [("K", 0, ["⍵≤0:0", "1+K ⍵-1"])], "K 40+{y}"),
    (APL, [("K", 0, ["⍵≤0:0", "1+K ⍵-1"])], "K 47+{y}"),
    # compounds with atom steps inside the body
    (J, [("h", 3, ["if. y<:1 do. >: y else. (h <: y) + -:@+: h y-2 end."])], "h 9 + {y}"),
]


def program(lang, defs, run, general):
    if lang == J:
        made = [j_def(n, v, lines, general) for n, v, lines in defs]
    else:
        made = [apl_def(n, lines, general) for n, _, lines in defs]
    return "\n".join(made) + "\n" + run


def agrees(lang, defs, run, y):
    plain = outcome(lang, program(lang, defs, run, False), [y])
    general = outcome(lang, program(lang, defs, run, True), [y])
    if plain[0] == "error" and general[0] == "error":
        # The sources differ by the general one's first line: the message and the line shown agree.
        assert plain[1].split("\n")[0] == general[1].split("\n")[0], (plain, general)
        if stack_ran_out_first(general[1].split("\n")[0]):
            return plain
        assert plain[1].split("\n")[1:] == general[1].split("\n")[1:] or lang == APL, (plain, general)
    else:
        assert plain == general
    return plain


@pytest.mark.parametrize("lang, defs, run", CASES, ids=[f"{c[0]}:{c[1][0][2][-1][:40]}" for c in CASES])
def test_plain_recursion_agrees_with_the_general_call(lang, defs, run):
    for y in KINDS:
        agrees(lang, defs, run, y)


@pytest.mark.parametrize(
    "lang, source, expected",
    [
        # the values themselves, for the cases above that answer
        ("j", "f =: 3 : 'if. y<:1 do. y else. (f y-1)+f y-2 end.'\nf 20", 6765),
        ("apl", "{⍵≤1:⍵ ⋄ (∇ ⍵-1)+∇ ⍵-2} 20", 6765),
        ("j", "a =: 4 : 'if. x<:0 do. y+1 elseif. y<:0 do. (x-1) a 1 else. (x-1) a x a y-1 end.'\n2 a 3", 9),
        ("apl", "A←{⍺≤0:⍵+1 ⋄ ⍵≤0:(⍺-1)∇ 1 ⋄ (⍺-1)∇ ⍺ ∇ ⍵-1} ⋄ 2 A 3", 9),
        ("j", "p =: 3 : 'if. y<:0 do. 1 else. 3 * p y-1 end.'\np 45", float(3**39) * 3 * 3 * 3 * 3 * 3 * 3),
        ("j", "k =: 3 : 'if. y<:0 do. 0 else. 1 + k y-1 end.'\nk 47", 47),
    ],
)
def test_plain_recursion_values(lang, source, expected):
    got = ririvud.compile(lang, source).run([], None, False)[0]
    assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize(
    "source, expected",
    [
        # the callee defined again between two calls: each call sees the definition of its time
        ("g =: 3 : 'y + 1'\nf =: 3 : 'g y'\na =: f 5\ng =: 3 : 'y * 10'\na , f 5", [6, 50]),
        # rebound by executed text, then a noun, then erased
        ("g =: 3 : 'y + 1'\nf =: 3 : 'g y'\na =: f 3\n\". 'g =: 3 : ''y * 10'''\na , f 3", [4, 30]),
        ("g =: 3 : 'y + 1'\nf =: 3 : 'g y'\na =: f 3\n\". 'g =: 7'\nf 3", "value error: g is a noun now"),
        ("g =: 3 : 'y + 1'\nf =: 3 : 'g y'\na =: f 3\n4!:55 <'g'\nf 3", "value error: undefined"),
        # a definition that was plain, then called from a name that is a tacit verb
        ("g =: 3 : 'y + 1'\nf =: 3 : 'g y'\na =: f 3\ng =: >:@+:\na , f 3", [4, 7]),
        # redefining itself from outside between runs of a recursion
        ("f =: 3 : 'if. y<:0 do. 0 else. 1 + f y-1 end.'\na =: f 5\nf =: 3 : 'if. y<:0 do. 0 else. 2 + f y-1 end.'\na , f 5",
         [5, 10]),
    ],
)
def test_names_are_read_when_called(source, expected):
    try:
        got = ririvud.compile("j", source).run([], None, False)[0]
    except ririvud.VornError as e:
        assert isinstance(expected, str) and str(e.args[0]).startswith(expected), e.args[0]
        return
    assert got.tolist() == expected


@pytest.mark.parametrize("lang, defs, run", [
    # many cells, on the pool where it takes them: the first cells run on plain values, the
    # cells past zero take the square root of a negative number and leave the definition to the
    # general call from then on
    (J, [("q", 3, ["if. y<:1 do. %: y else. (q y-1) + q y-2 end."])], 'q"0 (|. i. 3000) - {y}'),
    (APL, [("Q", 0, ["⍵≤1:⍵*0.5", "(Q ⍵-1)+Q ⍵-2"])], "Q¨(⌽⍳3000)-{y}"),
])
def test_cells_agree_when_some_decline(lang, defs, run):
    for y in [np.int64(2990), np.int64(3000), np.float64(2990.5)]:
        got = agrees(lang, defs, run, y)
        assert got[0] == "array"


def test_a_decline_deep_inside_is_not_exponential():
    # Every level's value turns complex: each call runs in general at most once more, so this
    # answers at once (a retry from every level would take 2^25 calls more).
    src = "q =: 3 : 'if. y<:1 do. %: y-5 else. (q y-1) + q y-2 end.'\nq 25"
    got = ririvud.compile("j", src).run([], None, False)[0]
    assert type(got) is complex


def test_interrupt_ends_a_long_plain_recursion():
    interrupt_in_child(
        "k = ririvud.compile('j', \"f =: 3 : 'if. y<:1 do. y else. (f y-1)+f y-2 end.'\\nf 45\")",
        "k.run([], None, False)", delay=1.0, bound=30)
    interrupt_in_child("k = ririvud.compile('apl', '{⍵≤1:⍵ ⋄ (∇ ⍵-1)+∇ ⍵-2} 45')", "k.run([], None, False)",
                       delay=1.0, bound=30)
