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
        ("a←1\na∘(+) 2", "not supported yet: ∘ with a value operand (the name a) is not supported yet"),
    ],
)
def test_parenthesised_operand_errors(source, message):
    assert first_line(error_of("apl", source)) == message


CLASS = "parse error: {} names a function, and a function's name takes no array"


@pytest.mark.parametrize(
    "source, name",
    [
        ("g←{⍵+1}\ng←5\ng×2", "g"),
        ("g←{⍵+1}\n(g k)←2 3\ng×k", "g"),
        ("g←+/\nx←g←3", "g"),
        ("g←{⍵+1}\ng←{⍵+2}\ng←5", "g"),
        ("∇r←F x\nr←x\n∇\nF←3", "F"),
        ("⎕FX 'R←F X' 'R←X'\nF←1", "F"),
    ],
)
def test_a_top_level_function_name_takes_no_array(source, name):
    assert first_line(error_of("apl", source)) == CLASS.format(name)


@pytest.mark.parametrize(
    "source, display",
    [
        # a function given to a function's name, many times
        ("g←+\ng←-\ng 2", "¯2"),
        ("g←{⍵+1}\ng←{⍵+2}\ng←{⍵+3}\ng 0", "3"),
        # a dfn's locals shadow the program's function freely
        ("g←{⍵+1}\n{g←2 ⋄ g}0", "2"),
        ("g←{⍵+1}\nh←{(g k)←2 3 ⋄ g×k×⍵}\nh 3", "18"),
        # executed text may give a function's name a value
        ("f←{⍵+1}\n⍎'f←3'\n⍎'f+1'", "4"),
    ],
)
def test_names_that_keep_or_may_change_class(source, display):
    assert shown(source) == display


@pytest.mark.parametrize(
    "source, display",
    [
        # a ∇ body names a function and applies it, directly, through ¨, and as a primitive
        ("∇R←F X\nG←{⍵×2}\nR←G X\n∇\nF 4", "8"),
        ("∇R←F X;G\nG←{⍵×2}\nR←G X\n∇\nF 4", "8"),
        ("∇R←F X\nG←×\nR←G X\n∇\nF 4", "1"),
        ("∇R←F X\nG←{⍵×2}\nR←G¨X\n∇\nF 1 2", "2 4"),
        ("∇R←F X\nG←+/\nR←G X\n∇\nF 1 2 3", "6"),
        # the function it holds is the one the line that ran gave it
        ("∇R←F X\n:If X>0\nG←+\n:Else\nG←-\n:EndIf\nR←G 5\n∇\n(F 1),F ¯1", "5 ¯5"),
        ("∇R←F X\nG←+\nR←G X\nG←-\nR←R,G X\n∇\nF 2", "2 ¯2"),
        # ;G gives the program's G back when the call ends; without it G is the program's
        ("G←{⍵+100}\n∇R←F X;G\nG←{⍵×2}\nR←G X\n∇\na←F 4\na,G 1", "8 101"),
        ("G←{⍵+100}\n∇R←F X\nG←{⍵×2}\nR←G X\n∇\na←F 4\na,G 1", "8 2"),
        ("G←{⍵+100}\n∇R←F X;G\n⍎'G←{⍵×3}'\nR←⍎'G X'\n∇\na←F 4\na,G 1", "12 101"),
        # a dfn in a ∇ body in a dfn
        ("H←{F ⍵}\n∇R←F X;G\nG←{⍵+⍵}\nR←{G ⍵} X\n∇\nH 5", "10"),
        # executed text gives a dfn's own function another meaning
        ("H←{G←{⍵-1} ⋄ ⍎'G←{⍵+1}' ⋄ G ⍵}\nH 1", "2"),
        ("H←{G←{⍵-1} ⋄ a←G ⍵ ⋄ ⍎'G←{⍵+1}' ⋄ a,G ⍵}\nH 1", "0 2"),
        ("G←{⍵×100}\nH←{G←{⍵-1} ⋄ ⍎'G←{⍵+1}' ⋄ G ⍵}\na←H 1\na,G 1", "2 100"),
        ("g←{⍵+1}\nh←{g←{⍵×10} ⋄ ⍎'g ⍵'}\na←h 3\na,g 3", "30 4"),
        # a dfn's own function in a recursion is each call's own
        ("H←{⍵=0:0 ⋄ G←{⍵+⍺} ⋄ a←H ⍵-1 ⋄ ⍵ G a}\nH 4", "10"),
    ],
)
def test_functions_named_inside_definitions(source, display):
    assert shown(source) == display
