"""APL names meeting operators: a derived function keeps the functions it was made from, a
strand is one operand, names holding primitives have their identities and fits, functions named
in ∇ bodies and executed text, and a name keeps its class. J's verb names stay late."""
import pytest

from conftest import display_of, error_of, first_line


def shown(source):
    return display_of("apl", source)


# Each program assigns f, derives g from it, gives f another function, then applies g.
@pytest.mark.parametrize(
    "source, display",
    [
        ("f←{⍵+1}\ng←f¨\nf←{⍵+2}\ng 1", "2"),
        ("f←+\ng←f/\nf←×\ng 2 3", "5"),
        ("f←+\ng←f⌿\nf←×\ng 2 3", "5"),
        ("f←+\ng←f\\\nf←-\ng 1 2 3", "1 3 6"),
        ("f←-\ng←f⍨\nf←+\n3 g 1", "¯2"),
        ("f←-\ng←f,f\nf←+\ng 1", "¯1 ¯1"),
        ("f←{⍵+1}\ng←(f f)\nf←{⍵+2}\ng 0", "2"),
        ("f←{⍵+1}\ng←f∘f\nf←{⍵+2}\ng 0", "2"),
        ("f←{⍵+1}\ng←f⍣2\nf←{⍵+2}\ng 0", "2"),
        ("f←{⍵+1}\ng←f⍤0\nf←{⍵+2}\ng 0", "1"),
        ("f←{⍵+1}\ng←f@1\nf←{⍵+2}\ng 0 0", "1 0"),
        ("f←+\ng←f.×\nf←-\n1 2 g 3 4", "11"),
        ("f←+\ng←∘.f\nf←-\n1 g 1", "2"),
        ("f←-\ng←f⍥|\nf←+\n1 g ¯1", "0"),
        ("f←,\ng←f[1]\nf←+\n(2 2⍴1 2 3 4) g 5 6", "1 2\n3 4\n5 6"),
        # dfn operators, with one operand and with two
        ("op←{⍺⍺ ⍵}\nf←{⍵+1}\ng←f op\nf←{⍵+2}\ng 0", "1"),
        ("op←{⍺⍺ ⍵⍵ ⍵}\nf←{⍵+1}\ng←f op f\nf←{⍵+2}\ng 0", "2"),
        # derived from a derived function, and g named again from itself
        ("f←{⍵+1}\ng←(f⍣2)¨\nf←{⍵+2}\ng 0 0", "2 2"),
        ("f←{⍵+1}\ng←f¨\nf←{⍵+2}\ng←g¨\ng 1", "2"),
        # made before and after: each keeps its own
        ("f←{⍵+1}\ng←f¨\nf←{⍵+2}\nh←f¨\n(g 1),h 1", "2 3"),
        # F←G copies, as before; a dfn reads the name when it runs
        ("f←{⍵+1}\ng←f\nf←{⍵+2}\ng 1", "2"),
        ("f←{⍵+1}\ng←{f ⍵}\nf←{⍵+2}\ng 1", "3"),
        # a name used before anything assigns it is read when applied
        ("g←f¨\nf←{⍵+1}\ng 1 2", "2 3"),
        # inside a dfn, a ∇ body with and without localisation, and executed text
        ("{f←{⍵+1} ⋄ g←f¨ ⋄ f←{⍵+2} ⋄ g ⍵} 1", "2"),
        ("{f←+ ⋄ g←f/ ⋄ f←× ⋄ g ⍵} 2 3", "5"),
        ("∇R←F X\nf←{⍵+1}\ng←f¨\nf←{⍵+2}\nR←g X\n∇\nF 1", "2"),
        ("∇R←F X;f;g\nf←{⍵+1}\ng←f¨\nf←{⍵+2}\nR←g X\n∇\nF 1", "2"),
        ("f←{⍵+1}\n⍎'g←f¨'\nf←{⍵+2}\ng 1", "2"),
        ("f←{⍵+1}\ng←f¨\n⍎'f←{⍵+2}'\ng 1", "2"),
        # an operator the program defines again stays read by name; its operand is kept
        ("op←{⍺⍺ ⍵}\nf←{⍵+1}\ng←f op\nf←{⍵+2}\nop←{⍺⍺ ⍺⍺ ⍵}\ng 0", "2"),
        ("op←{⍺⍺+⍵}\nn←5\ng←(n+1) op\nn←7\nop←{⍺⍺×⍵}\ng 3", "18"),
    ],
)
def test_a_derived_function_keeps_its_operands(source, display):
    assert shown(source) == display


@pytest.mark.parametrize(
    "source, display",
    [
        ("f =: >:\ng =: f\"0\nf =: +:\ng 1", "2"),
        ("f =: +\ng =: f/\nf =: *\ng 2 3", "6"),
        ("f =: >:\ng =: f@f\nf =: +:\ng 1", "4"),
    ],
)
def test_j_verb_names_stay_late(source, display):
    assert display_of("j", source) == display


@pytest.mark.parametrize(
    "source, display",
    [
        ("'red' 'ylo' 'grn'{⍺⍺⍳⍵}'grn' 'red'", "3 1"),
        ("(1 2)(3 4){⍺⍺}0", " 1 2  3 4 "),
        ("a←1 2\nb←3 4\na b{⍺⍺}0", " 1 2  3 4 "),
        ("a←1 2\n(a)(3 4){≢⍺⍺}0", "2"),
        ("a←3\n1 a 'x'{≢⍺⍺}0", "3"),
        # one token is the whole operand, as before
        ("1 2 {⍺⍺+⍵} 3", "4 5"),
        ("a←1 2\na {⍺⍺+⍵} 3", "4 5"),
        ("(1 2) {⍺⍺+⍵} 3", "4 5"),
        # a function ends the strand, and the derived function takes a left argument
        ("10 + 1 2 {⍺⍺+⍵} 3", "14 15"),
        ("10 (1 2 {⍺⍺+⍺+⍵}) 3", "14 15"),
        ("op←{⍺⍺⍳⍵}\n'red' 'ylo' 'grn' op ⊂'ylo'", "2"),
    ],
)
def test_a_strand_is_one_operand(source, display):
    assert shown(source) == display


@pytest.mark.parametrize(
    "lang, source, display",
    [
        # the identity of the primitive a name holds
        ("j", "g =: +\ng =: *\ng/ 0$0", "1"),
        ("j", "g =: +\ng =: *\n(g/ 0$0) , g/ 2 3", "1 6"),
        ("apl", "{g←+ ⋄ g/⍵} ⍬", "0"),
        ("apl", "{g←× ⋄ g/⍵} ⍬", "1"),
        ("apl", "{g←+ ⋄ g⌿⍵} 0 3⍴0", "0 0 0"),
        ("apl", "op←{⍺⍺/⍵}\n+ op ⍬", "0"),
        ("apl", "op←{⍺⍺/⍵}\n× op ⍬", "1"),
        ("apl", "∇R←F X;G\nG←+\nR←G/X\n∇\nF ⍬", "0"),
        ("apl", "∇R←F X\nG←+\nR←G/X\n∇\nF ⍬", "0"),
        ("apl", "G←×\nG←+\nG/⍬", "0"),
        # the fit of the primitive a name holds
        ("j", "g =: <\ng =: <\n1 2 (g!.0) 2 1", "1 0"),
        ("j", "g =: =\ng =: =\n1 (g!.0) 1.00000000001", "0"),
        # a function a ∇ body names without localising it is the program's
        ("apl", "∇F\nG←{⍵×2}\n∇\nF\nG 3", "6"),
        ("apl", "∇F\n:If 1\nG←{⍵×2}\n:EndIf\n∇\nF\nG 3", "6"),
        ("apl", "∇F\nop←{⍺⍺ ⍺⍺ ⍵}\n∇\nF\n{⍵+1} op 3", "5"),
        ("apl", "∇F\nG←{⍵×2}\n∇\n⎕FX 'H' 'K←{⍵+1}'\nF\nH\n(G 3),K 3", "6 4"),
        ("apl", "G←7\n∇F\nG←{⍵×2}\n∇\nG+1", "8"),
        # recursion by name with a computed array operand
        ("apl", "op←{⍵=0:⍺⍺ ⋄ (⍺⍺+1) op ⍵-1}\n5 op 3", "8"),
        ("apl", "op←{⍵=0:⍺⍺ ⋄ n←⍺⍺+1 ⋄ n op ⍵-1}\n5 op 3", "8"),
        ("apl", "op←{⍵=0:⍺⍺ ⋄ (⍺⍺+1) op ⍵-1}\nn←5\ng←n op\nn←7\ng 3", "8"),
        # executed text defines a function
        ("apl", "⍎'f←{⍵×3}'\nf 2", "6"),
        ("apl", "⍎'f←+/'\nf 1 2 3", "6"),
        ("apl", "⍎'f←{⍵×3} ⋄ h←-'\n(f 2),h 1", "6 ¯1"),
        ("apl", "{⍎'g←{⍵+1}' ⋄ g ⍵} 5", "6"),
        ("apl", "∇R←F X\n⍎'G←{⍵×3}'\nR←G X\n∇\nF 4", "12"),
        ("apl", "⍎'a←3'\na+1", "4"),
        # a bond on a named noun in a gerund is made with the gerund
        ("j", "n =: 2\ng =: (n&+)`-@.(0&<)\ng _5", "_3"),
        ("j", "n =: 2\ng =: (n&+)`-@.(0&<)\ng 5", "_5"),
        ("j", "n =: 2\ng =: (+&n)`-\n5!:5 <'g'", "+&2`-"),
        # a hook over a name only a later line makes a noun is refused only when applied
        ("j", "h =: (f +)\nf =: 2\n1", "1"),
        ("j", "h =: (f +)\nf =: -\nh 1", "0"),
    ],
)
def test_valid_programs_run(lang, source, display):
    assert display_of(lang, source) == display


@pytest.mark.parametrize(
    "lang, source, message",
    [
        # an array's name given a function, as the reverse is refused
        ("apl", "a←5\na←{⍵×2}\na 3", "parse error: a names an array, and an array's name takes no function"),
        ("apl", "g←5\ng←{⍵+1}\ng 2", "parse error: g names an array, and an array's name takes no function"),
        ("apl", "h←{g ⍵}\ng←5\ng←{⍵+1}\nh 2", "parse error: g names an array, and an array's name takes no function"),
        ("apl", "(a b)←5 6\na←+/\na 3", "parse error: a names an array, and an array's name takes no function"),
        # a name with no identity, or that no longer holds a fit-taking verb, fails when applied
        ("apl", "{g←{⍺+⍵} ⋄ g/⍵} ⍬", "domain error: empty reduction has no identity for g"),
        ("j", "g =: +\ng =: +\n1 (g!.0) 2", "domain error: + takes no fit (u!.n)"),
        ("j", "h =: (f +)\nf =: 2\nh 1",
         "not supported yet: a train over a name that held a noun where it was written is not supported yet"),
        ("j", "f =: 2\nh =: (f +)\n1", "parse error: syntax error"),
        # a ∇ local stays the call's own
        ("apl", "∇F;G\nG←{⍵×2}\n∇\nF\nG 3", "value error: undefined name: G"),
    ],
)
def test_refusals(lang, source, message):
    assert first_line(error_of(lang, source)) == message
