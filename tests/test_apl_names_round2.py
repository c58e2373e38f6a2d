"""APL names as programs use them: operators that call themselves, functions named inside ∇
bodies, executed text that defines a dfn's function again, and a function's name kept a function."""
import pytest

from conftest import display_of, error_of, first_line


def shown(source):
    return display_of("apl", source)


@pytest.mark.parametrize(
    "source, display",
    [
        ("op←{⍵=0:⍺⍺ 0 ⋄ (⍺⍺ op) ⍵-1}\n({⍵+7} op) 3", "7"),
        ("op←{⍵=0:⍺⍺ 0 ⋄ (⍺⍺ op) ⍵-1}\n{⍵+7} op 3", "7"),
        ("op←{⍵≤0:⍺⍺ ⍵ ⋄ ⍵+(⍺⍺ op) ⍵-1}\n(-op) 4", "10"),
        # two operands, and a left argument carried down
        ("op←{⍵=0:⍺⍺ ⍺ ⋄ (⍺ ⍵⍵ 1) (⍺⍺ op ⍵⍵) ⍵-1}\n5 (- op +) 3", "¯8"),
        # each over the derived function, and the derived function named
        ("op←{⍵=0:⍺⍺ 0 ⋄ (⍺⍺ op) ⍵-1}\n({⍵+7} op)¨ 0 1 2", "7 7 7"),
        ("op←{⍵=0:⍺⍺ 0 ⋄ (⍺⍺ op) ⍵-1}\nf←{⍵+7} op\nf 3", "7"),
        # one recursing through another defined after it
        ("ev←{⍵=0:⍺⍺ 1 ⋄ (⍺⍺ od) ⍵-1}\nod←{⍵=0:⍺⍺ 0 ⋄ (⍺⍺ ev) ⍵-1}\n(×ev) 3", "0"),
    ],
)
def test_dfn_operators_recurse_by_name(source, display):
    assert shown(source) == display


@pytest.mark.parametrize(
    "source, display",
    [
        # a parenthesised function right of ∘ is that function, bonded or composed
        ("1∘(+)¨ 1 2 3", "2 3 4"),
        ("1∘((+))¨ 1 2", "2 3"),
        ("1∘(+/) 1 2", "1 2"),
        ("2∘(+/⍤1) 2 2⍴1 2 3 4", "3\n7"),
        ("1∘(-⍨)¨ 1 2", "0 1"),
        ("1∘(+ -)¨ 1 2", "0 ¯1"),
        ("+∘(×) 1 ¯2", "1 ¯1"),
        ("f←×∘(-) ⋄ f 2", "¯1"),
        ("f←{⍵}∘(+/) ⋄ f 1 2", "3"),
        ("g←{⍺+⍵×10}\n1∘(g)¨ 1 2", "11 21"),
        ("1 2∘.(+) 3 4", "4 5\n5 6"),
        ("-⍥(|) ¯3", "¯3"),
        # a parenthesised value stays a value: two values around ∘ are their matrix product
        ("1 2∘(3) 4", "11"),
        ("1∘(2 3)", "2 3"),
    ],
)
def test_parenthesised_function_operands(source, display):
    assert shown(source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("1∘(", "parse error: unmatched ("),
        ("a←1\na∘(+) 2", "not supported yet: ∘ with a value operand is not supported yet"),
    ],
)
def test_parenthesised_operand_errors(source, message):
    assert first_line(error_of("apl", source)) == message
