"""A scalar dyad whose two sides are leaves (arguments, constants, locals) is applied straight to
them. Each case is run as written and again with its right side passed through an identity, which
takes the general way through the verb's machinery: the answers, kinds and messages must agree."""
import numpy as np
import pytest

import ririvud

F = np.array([0.5, -1.5, 2.0])
I = np.array([3, -4, 5], dtype=np.int64)
BIG = np.array([9223372036854775807, 1], dtype=np.int64)
B = np.array([True, False, True])
INF = np.array([np.inf, 1.0])
M = np.arange(6, dtype=np.int64).reshape(2, 3)
MF = np.asfortranarray(np.arange(6, dtype=np.float64).reshape(2, 3))
EMPTY = np.zeros(0)

J_IDENTITY = "] "
APL_IDENTITY = "⊢"


def outcome(lang, source, args):
    try:
        value, display = ririvud.compile(lang, source).run(list(args), None, True)
    except ririvud.VornError as e:
        (msg,) = e.args
        return ("error", msg.split("\n", 1)[0])
    return ("value", display, value.tolist() if hasattr(value, "tolist") else value)


@pytest.mark.parametrize(
    "lang, x, verb, y, args",
    [
        ("j", "{x}", "+", "{y}", (F, F)),
        ("j", "{x}", "+", "{y}", (BIG, I[:2])),  # overflow turns the answer float
        ("j", "{x}", "*", "{y}", (B, B)),  # two booleans give booleans back
        ("j", "{x}", "%", "{y}", (F, np.zeros(3))),
        ("j", "{x}", "-", "{y}", (INF, INF)),  # _ - _ has no value
        ("j", "{x}", "+", "{y}", (F, I[:2])),  # length
        ("j", "{x}", "+", "1", (I,)),
        ("j", "2.5", "*", "{y}", (I,)),
        ("j", "{x}", "+", "{y}", (M, I[:2])),  # a frame against a longer one
        ("j", "{x}", "+", "{y}", (MF, MF)),  # column-major sides
        ("j", "{x}", "+", "{y}", (EMPTY, EMPTY)),
        ("j", "{x}", "=", "{y}", (F, F + 1e-15)),  # tolerant comparison
        ("j", "{x}", "^", "{y}", (np.array([-8.0, 4.0]), np.array([0.5, 0.5]))),  # complex answers
        ("j", "{x}", "!", "{y}", (I, I)),
        ("j", "{x}", "<.", "{y}", (F, I)),
        ("j", "'ab'", "+", "{y}", (I[:2],)),
        ("j", "(<1 2)", "+", "{y}", (I[:2],)),
        ("j", "{x}", "+", "{y}", (np.float64(1.5), np.int64(2))),  # two atoms
        ("apl", "{x}", "+", "{y}", (F, F)),
        ("apl", "{x}", "÷", "{y}", (np.zeros(2), np.array([0.0, 2.0]))),
        ("apl", "{x}", "×", "{y}", (F, I[:2])),  # length
        ("apl", "{x}", "⌈", "{y}", (M, np.int64(2))),
        ("apl", "(1 (2 3))", "+", "{y}", (I[:2],)),  # nested sides pervade
        ("apl", "{x}", "*", "{y}", (np.array([-8.0]), np.array([0.5]))),
    ],
)
def test_leaf_dyad_as_the_general_way(lang, x, verb, y, args):
    identity = J_IDENTITY if lang == "j" else APL_IDENTITY
    assert outcome(lang, f"{x} {verb} {y}", args) == outcome(lang, f"{x} {verb} {identity}{y}", args)


@pytest.mark.parametrize(
    "source, display",
    [
        # locals of a definition are leaves too; rebinding one afterwards leaves the answer alone
        ("f =: 3 : 0\na =. y\nb =. a * 2\nc =. a + b\na =. 0\nc , a\n)\nf 1 2", "3 6 0"),
        ("f =: 3 : 0\na =. y\na + a\n)\n(f 1.5) , f 2", "3 4"),
    ],
)
def test_leaf_dyads_of_locals(source, display):
    assert ririvud.compile("j", source).run([], None, True)[1] == display


def test_leaf_dyad_in_apl_is_not_quiet():
    # the assignment before it is quiet; the dyad's value is shown
    display = ririvud.compile("apl", "a←1 ⋄ {x}+{y}").run([F, F], None, True)[1]
    assert display == ririvud.compile("apl", "a←1 ⋄ {x}+⊢{y}").run([F, F], None, True)[1]
    assert display == "1 ¯3 4"


def test_leaf_dyad_arguments_are_left_as_they_were():
    x, y = F.copy(), F.copy()
    k = ririvud.compile("j", "{x} + {y}")
    for _ in range(3):
        r, _ = k.run([x, y], None, False)
    assert np.array_equal(np.asarray(r.tolist()), F + F)
    assert np.array_equal(x, F) and np.array_equal(y, F)


ATOM_VALUES = [np.float64(v) for v in (1.0, 1 + 1e-15, 1 + 1e-13, -2.5, 0.0, -0.0, 3.0, 7.5, 1e300, 0.1 * 3)] + [
    np.int64(v) for v in (0, 1, -3, 7, 2**53 + 1)
]


@pytest.mark.parametrize(
    "lang, verbs, copies",
    [
        ("j", ["=", "~:", "<", "<:", ">", ">:", "%", "|", "<.", ">.", "+", "-", "*"], "2 #"),
        ("apl", ["=", "≠", "<", "≤", ">", "≥", "÷", "|", "⌊", "⌈", "+", "-", "×"], "2/"),
    ],
)
def test_atom_dyads_agree_with_the_list_kernels(lang, verbs, copies):
    # Two atoms take a short way; the same dyad on two-item lists goes through the kernels: the
    # value, its kind and any message must be the same.
    for verb in verbs:
        for x in ATOM_VALUES:
            for y in ATOM_VALUES:
                atom = outcome(lang, f"{{x}} {verb} {{y}}", (x, y))
                listed = outcome(lang, f"({copies} {{x}}) {verb} {copies} {{y}}", (x, y))
                if listed[0] == "value":
                    assert atom[0] == "value" and atom[2] == listed[2][0], (verb, x, y)
                    assert type(atom[2]) is type(listed[2][0]), (verb, x, y)
                else:
                    assert atom == listed, (verb, x, y)


@pytest.mark.parametrize(
    "lang, body",
    [
        # nested scalar dyads on atoms: the inner answer feeds the outer without an array between
        ("j", "f =: 3 : 0\nn =. 0\nwhile. y > 1 do.\nif. 0 = 2 | y do. y =. y % 2 else. y =. 1 + 3 * y end.\nn =. n + 1\nend.\nn , y\n)\nf\"0 {y}"),
        ("j", "f =: 3 : 0\na =. 9223372036854775807\nb =. 1 + a - 1\nc =. (a + 1) - 1\nb ; c ; (1 = 1 + 1e_15 * y) ; y % 0\n)\nf\"0 {y}"),
        ("j", "f =: 3 : '(y * 2) * 1 + y * 2'\nf\"0 {y}"),
        ("j", "f =: 3 : '(2.5 | y) + (y <. 0.5) - y >. _0.5'\nf\"0 {y}"),
        ("apl", "{a←⍵×2 ⋄ b←a+1 ⋄ (a×b),(a÷3)=(a÷3)+1e¯15}¨{y}"),
        ("apl", "{(2|⍵)+(⍵⌊0.5)-⍵⌈¯0.5}¨{y}"),
        ("apl", "{(⍵÷0)+1}¨{y}"),
    ],
)
def test_atom_trees_as_the_general_way(lang, body):
    # The same program with every dyad's right side passed through an identity takes the general
    # way through the verb's machinery: answers, kinds and messages agree.
    identity = "] " if lang == "j" else "⊢"
    general = body
    if lang == "j":
        for verb in ("* ", "+ ", "- ", "% ", "| ", "= ", "<. ", ">. "):
            general = general.replace(" " + verb, " " + verb + identity)
    else:
        for verb in "×÷⌊⌈|+-=":
            general = general.replace(verb, verb + identity)
    assert general != body
    args = (np.array([0, 1, 6, 7, 27, 97], dtype=np.int64), np.array([7.5, -2.25, 0.0, 3.0]))
    for y in args:
        got, want = outcome(lang, body, (y,)), outcome(lang, general, (y,))
        assert got == want, (body, y)


# A scalar monad on an atom takes a short way past the application's dispatch; the same monad on a
# two-item list goes through the whole path: values, kinds and messages must agree.
MONAD_VALUES = [np.int64(v) for v in (0, 1, -3, 7, 2**53 + 1, -(2**63), 2**63 - 1)] + [
    np.float64(v) for v in (0.0, -0.0, 2.5, -1.5, 1e300, 0.1 * 3, -7.0)
] + [np.bool_(True), np.bool_(False)]


@pytest.mark.parametrize(
    "lang, verbs, atom, listed",
    [
        ("j", ["-", "|", "*", "%", "%:", "^", "<.", ">.", "-.", ">:", "<:", "+:", "-:", "*:", "^.", "o.", "!", "+"],
         "{v} {{y}}", "{v} 2 # {{y}}"),
        # a local of a definition; in APL the right argument of a dfn
        ("j", ["-", "|", "*", "-.", ">:", "*:"], "f =: 3 : 0\na =. y\n{v} a\n)\nf {{y}}", "{v} 2 # {{y}}"),
        ("apl", ["-", "|", "×", "÷", "*", "⌊", "⌈", "~", "!", "○", "⍟", "+"], "{{{v}⍵}} {{y}}", "{v} 2/{{y}}"),
    ],
)
def test_atom_monads_agree_with_the_list_kernels(lang, verbs, atom, listed):
    for verb in verbs:
        for y in MONAD_VALUES:
            got = outcome(lang, atom.format(v=verb), (y,))
            want = outcome(lang, listed.format(v=verb), (y,))
            if want[0] == "value":
                assert got[0] == "value" and got[2] == want[2][0], (verb, y, got, want)
                assert type(got[2]) is type(want[2][0]), (verb, y, got, want)
                if isinstance(got[2], float) and got[2] == 0:
                    assert np.signbit(got[2]) == np.signbit(want[2][0]), (verb, y)
            else:
                assert got == want, (verb, y)


GUARDED = np.array([-3, 2, 0, -(2**63 - 1)], dtype=np.int64)


@pytest.mark.parametrize(
    "lang, source, y, want",
    [
        ("apl", "{⍵<0:-⍵ ⋄ ⍵×2}¨{y}", GUARDED, [3, 4, 0, 2**63 - 1]),
        # the smallest integer negates to a float, and so does the whole list
        ("apl", "{⍵<0:-⍵ ⋄ ⍵×2}¨{y}", np.array([-(2**63), 1], dtype=np.int64), [2.0**63, 2.0]),
        ("j", "(3 : 'if. y < 0 do. - y else. y * 2 end.')\"0 {y}", GUARDED, [3, 4, 0, 2**63 - 1]),
    ],
)
def test_guarded_negation_each(lang, source, y, want):
    got = outcome(lang, source, (y,))
    assert got[0] == "value" and got[2] == want and type(got[2][0]) is type(want[0])


def test_atom_monad_errors_name_the_monad():
    # a character atom: the short way declines and the whole path gives the message
    assert outcome("apl", "{-⍵}'a'", ()) == outcome("apl", "-'ab'", ())
    assert outcome("j", "- 'a'", ())[0] == "error"
