"""Compound verbs applied to one boolean, integer or float atom step on plain values (trains,
bonds, agenda, powers, p. with a list bound). Each case runs twice: as written, and with every
primitive wrapped in M., which no atom step covers, so that the general application answers.
Values, kinds and error messages must be the same."""
import re

import pytest

from conftest import display_of, error_of, first_line, run_apl, run_j

HAILSEQ = "-:`(1 3&p.)@.(2&|) ^:(1 ~: ]) ^:a:"

# (x or None, verb, y): x verb y, or verb y.
CASES = [
    # the hailstone sequence: agenda in a power with a verb count, its values traced
    (None, HAILSEQ, "7"),
    (None, HAILSEQ, "27"),
    (None, HAILSEQ, "1"),
    (None, HAILSEQ + '"0', "1 2 3 6 7 9"),
    (None, "-:`(1 3&p.)@.(2&|) ^:(1 ~: ]) ^:_", "27"),
    # integer steps that overflow turn float where the general path does
    (None, ">:@+:", "4611686018427387903"),
    (None, ">:@+:", "4611686018427387904"),
    (None, "(2&*)^:3", "4611686018427387903"),
    (None, "1 3&p.", "3074457345618258602"),
    (None, "1e308 1e308&p.", "10"),
    (None, "_ 1&p.", "2"),
    (None, "1 2.5 0.5&p.", "2"),
    # halving odd integers and booleans gives floats
    (None, "-:@>:", "4"),
    (None, "-: + 1:", "3"),
    (None, "-:@>:", "1=1"),
    (None, "+: - ]", "5"),
    # booleans: their own rules for the kind of an answer
    (None, "2&|", "1=1"),
    (None, "1&+", "1=1"),
    (None, "1 ~: ]", "1=1"),
    (None, "1 2&p.", "1=1"),
    (None, "] * [", "1=1"),
    (None, "-.@(1 = ])", "1"),
    # extended and rational atoms take the general path
    (None, "-:`>:@.(2&|)", "7x"),
    (None, "-:^:2", "7x"),
    (None, ">:^:(2&|)", "3x"),
    (None, "1 3&p.", "5x"),
    # counts and indices read from atoms: negative, float, boolean
    (None, "-:`>:@.(2&|)", "_1"),
    (None, "-:`>:@.(_1 + 0 * ])", "5"),
    (None, ">:^:(2.0 + 0 * ])", "5"),
    # (an inverse is known of the primitive alone: only the count is wrapped)
    (None, ">:^:(_1 + 0 * ])", "5", ">:^:(_1 + 0 * ] M.)"),
    (None, ">:^:(_2 + 0 * ])", "5", ">:^:(_2 + 0 * ] M.)"),
    (None, ">:^:_1", "5", ">:^:_1"),
    (None, ">:^:(1 = ])", "1"),
    (None, ">:^:(1 = ])", "2"),
    (None, ">:^:0", "2.5"),
    # convergence under the tolerance, and traces of mixed kinds
    (None, "-:^:_", "1"),
    (None, "(0.5&*)^:_", "1"),
    (None, "(1e_15&+)^:_", "1"),
    (None, "(2&|)^:a:", "5"),
    (None, "(0&+)^:a:", "0.1"),
    (None, "-:^:a:", "1"),
    (None, "(1 = ])^:a:", "3"),
    # dyads: x u^:n y applies x&u, agenda by both arguments
    ("3", "+^:2", "4"),
    ("3", "+^:(>:@])", "4"),
    ("3", "-`+@.<", "4"),
    ("4", "-`+@.<", "3"),
    ("2.5", "* - +", "4"),
    ("3", "+ >:", "4"),
    ("3", "[ - ]", "4"),
    # other trains and compositions
    (None, "4&+@:*:", "3"),
    (None, "[: >: *:", "3"),
    (None, ">:&*:", "3"),
    (None, "5 - ]", "2"),
    (None, "(3&-)^:(0 < ])", "_2"),
    (None, "%^:(_1 + 0 * ])", "0", "%^:(_1 + 0 * ] M.)"),
    # which operand goes to which argument, and in which order, for each form with two
    ("3", "-&*:", "4"),
    ("3", "(- -:)", "4"),
    ("3", "-:@-", "4"),
    ("3", '-"0', "4"),
    ("3", '(- -:)"0 0', "4"),
    ("3", "-~", "4"),
    (None, "-~", "4"),
    ("3", "*: : -", "4"),
    (None, "*: : -", "4"),
    ("3", "- :. +", "4"),
    (None, ">: :. <:", "4"),
    (None, "4&-", "3"),
    (None, "-&4", "3"),
    (None, "5 - -:", "3"),
    ("3", "5 - -", "4"),
    # deeper than the atom steps go: the general application throughout
    (None, "@".join([">:"] * 40), "1"),
    (None, "(0 <. " + "@".join([">:"] * 40) + ")^:a:", "_50"),
]

ERRORS = [
    (None, "-:`>:@.(2&|)", "7r2"),
    (None, "-:`>:@.(2&|)", "2.5"),
    (None, "-:`>:@.(3&|)", "5"),
    (None, "-:`>:@.(2&%)", "5"),
    (None, "-:`>:@.(2&|)", "'a'"),
    (None, "1 3&p.", "'a'"),
    (None, ">:^:(1.5 + 0 * ])", "5"),
    (None, "-:`3 @. (2&|)", "5"),
    # no fixed point: cycles and values that keep growing
    (None, "(0 = 2&|)^:a:", "3"),
    (None, "(1&+)^:_", "0"),
    (None, "(1 - ])^:a:", "1=1"),
    (None, HAILSEQ, "_3"),
]

PRIMITIVES = ["-:", "+:", ">:", "-.", "*:", "~:", "p.", "|", "+", "-", "*", "%", "=", "<", "]", "["]


def general(verb):
    """The verb with each primitive wrapped in M.: the same values by the general application."""
    spelled = "|".join(re.escape(p) for p in sorted(PRIMITIVES, key=len, reverse=True))
    return re.sub(rf"(?<![\w.:])({spelled})(?![.:])", r"(\1 M.)", verb)


def sentence(x, verb, y, *_):
    return f"{x + ' ' if x else ''}({verb}) {y}"


def both(x, verb, y, slow=None):
    """The sentence as written and as the general application runs it."""
    return sentence(x, verb, y), sentence(x, slow or general(verb), y)


def test_the_wrapping_reaches_every_primitive():
    assert general("-:`(1 3&p.)@.(2&|)") == "(-: M.)`(1 3&(p. M.))@.(2&(| M.))"
    assert general("1 ~: ]") == "1 (~: M.) (] M.)"


@pytest.mark.parametrize("case", CASES, ids=[sentence(*c) for c in CASES])
def test_atom_steps_answer_as_the_general_application(case):
    fast, slow = both(*case)
    assert display_of("j", fast) == display_of("j", slow)
    assert run_j(f"3!:0 ({fast})") == run_j(f"3!:0 ({slow})")


@pytest.mark.parametrize("case", ERRORS, ids=[sentence(*c) for c in ERRORS])
def test_atom_steps_fail_as_the_general_application(case):
    fast, slow = both(*case)
    assert first_line(error_of("j", fast)) == first_line(error_of("j", slow))


def hailstone(n):
    out = [n]
    while n != 1:
        n = n // 2 if n % 2 == 0 else 3 * n + 1
        out.append(n)
    return out


def test_hailstone_lengths_and_values():
    got = run_j("hailseq =: " + HAILSEQ + '"0\n#@hailseq }. i. 300').tolist()
    assert got == [len(hailstone(n)) for n in range(1, 300)]
    assert run_j(HAILSEQ + " 97").tolist() == hailstone(97)


def test_exact_values_past_the_integers():
    # 2^62 - 1 doubled and one added is the largest integer; one more step is a float
    assert run_j(">:@+: 4611686018427387903") == 2**63 - 1
    assert run_j("3!:0 >:@+: 4611686018427387903") == 4
    assert run_j(">:@+: 4611686018427387904") == float(2**63 + 1)
    assert run_j("3!:0 -:@>: 4") == 8 and run_j("-:@>: 4") == 2.5


# APL's compositions on atoms: x f⍛g y is (f x) g y, x f∘g y is x f (g y), x f⍥g y is (g x) f (g y).
APL_FORMS = [
    ("3 -⍛÷ 4", -0.75),
    ("-⍛÷ 4", -1.0),
    ("3 ÷∘- 4", -0.75),
    ("÷∘- 4", -0.25),
    ("3 -⍥÷ 4", 1 / 3 - 1 / 4),
    ("-⍥÷ 4", -0.25),
    ("3 (- - ÷) 4", -1.75),
    ("3 ÷⍨ 4", 4 / 3),
    ("3 (÷⍨)⍤0 ⊢ 4", 4 / 3),
]


@pytest.mark.parametrize("source, want", APL_FORMS)
def test_apl_compositions_on_atoms(source, want):
    assert run_apl(source) == pytest.approx(want, rel=1e-15)
