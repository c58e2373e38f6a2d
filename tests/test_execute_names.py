"""Executed text knows the verbs, modifiers and nouns the running program has bound by name."""
import pytest

from conftest import display_of, error_of, first_line

NESTED = "in the executed string: "


@pytest.mark.parametrize(
    "source, display",
    [
        # verbs and trains of the caller
        ("g =: +/\n\". 'g 1 2 3'", "6"),
        ("t =: +/ % #\n\". 't 1 2 3 4'", "2.5"),
        ("g =: +/\n\". '(g % #) 1 2 3 4'", "2.5"),
        ("k =: 3 : '+/ y'\n\". '2 * k 1 2 3'", "12"),
        # primitive and explicit modifiers of the caller
        ("av =: /\n\". '+ av 1 2 3'", "6"),
        ("c =: @\n\". '- c + 1 2'", "_1 _2"),
        ("ea =: 1 : 'u/'\n\". '+ ea 1 2 3'", "6"),
        ("cc =: 2 : 0\nu@v\n)\n\". '(- cc +) 1 2'", "_1 _2"),
        ("dd =: {{ u/ }}\n\". '* dd 1 2 3 4'", "24"),
        ("ea =: 1 : 'u/'\n\". '+ ea'", "+/"),
        # a noun of the caller as the left tine of a train
        ("a =: 2\n\". '(a + -) 5'", "_3"),
        # definitions made inside executed text, used by later executed text
        ("\". 'h =: *:'\n\". 'h 3'", "9"),
        ("\". 'ea =: 1 : ''u/'''\n\". '+ ea 4 5'", "9"),
        ("\". 'k =: 3 : ''2 * y'''\n\". 'k 4'", "8"),
        ("\". 'h =: *:'\n4!:0 <'h'", "3"),
        ("\". 'ea =: 1 : ''u/'''\n4!:0 ;: 'ea'", "1"),
        # a caller's verb the text turns into a noun is a noun for the rest of the text
        ("g =: +/\n\". 'g =: 5', (10{a.), 'g + 1'", "6"),
        ("g =: +/\n\". 'g =: 5'\n\". 'g + 1'", "6"),
        # a verb used inside a definition made by the text
        ("g =: +/\n\". 'k =: 3 : ''g y'''\n\". 'k 1 2 3'", "6"),
        # the locals of an explicit definition, nouns and verbs alike
        ("f =: 3 : 0\ng =. *:\nz =. 5\n\". '(g z) + y'\n)\nf 2", "27"),
        ("f =: 3 : 0\ng =. +/\n\". '(g % #) y'\n)\nf 1 2 3 4", "2.5"),
        ("f =: 4 : '\". ''x + y'''\n3 f 4", "7"),
        # a character matrix: each row sees the verb
        ("g =: +/\n\". 2 7 $ 'g 1 2  g 3 4  '", "3 7"),
    ],
)
def test_j_names_in_executed_text(source, display):
    assert display_of("j", source) == display


@pytest.mark.parametrize(
    "source, display",
    [
        ("f←{⍵+1}\n⍎'f 2'", "3"),
        ("f←{⍺×⍵}\n⍎'3 f 4'", "12"),
        ("t←+/÷≢\n⍎'t 1 2 3 4'", "2.5"),
        ("s←+/\n⍎'s ⍳4'", "10"),
        ("op←{⍺⍺ ⍵}\n⍎'- op 3'", "¯3"),
        ("∇r←g x\nr←x×2\n∇\n⍎'g 5'", "10"),
        ("⍎'f←{⍵+1}'\n⍎'f 2'", "3"),
        ("⍎'f←{⍵+1}'\n⎕NC 'f'", "3"),
        ("⍎'f←{⍵+1} ⋄ f 2'", "3"),
        # a dfn's and a ∇ function's locals
        ("{a←5 ⋄ ⍎'a+⍵'} 2", "7"),
        ("{g←{⍵×2} ⋄ ⍎'g ⍵'} 3", "6"),
        ("∇r←f x\ng←{⍵×3}\nr←⍎'g x'\n∇\nf 2", "6"),
        # the text's own definitions win over the caller's function of that name
        ("g←{⍵+1}\nL←⎕UCS 10\n⍎'∇r←g x',L,'r←x×10',L,'∇',L,'g 1'", "10"),
        ("g←{⍵+1}\n⍎'g←{⍵×10} ⋄ g 1'", "10"),
        ("g←{⍵+1}\n⍎'g←{⍵×10}'\n⍎'g 1'", "10"),
        # a value given to the name since shadows the function
        ("f←{⍵+1}\n⍎'f←3'\n⍎'f+1'", "4"),
    ],
)
def test_apl_names_in_executed_text(source, display):
    assert display_of("apl", source) == display


@pytest.mark.parametrize(
    "lang, source, message",
    [
        # an erased verb is gone for executed text too
        ("j", "g =: +/\n4!:55 <'g'\n\". 'g 1 2'", "value error: " + NESTED + "undefined name: g"),
        ("j", "\". 'nosuch 1'", "value error: " + NESTED + "undefined name: nosuch"),
        # a failure inside the caller's verb keeps its kind behind the nesting note
        ("j", "g =: 3 : 'y + ''a'''\n\". 'g 1'", "type error: " + NESTED),
        ("apl", "f←{⍵+1}\n⍎'f ''a'''", "type error: " + NESTED),
        ("apl", "⍎'nosuch 2'", "value error: " + NESTED + "undefined name: nosuch"),
    ],
)
def test_names_in_executed_text_errors(lang, source, message):
    assert first_line(error_of(lang, source)).startswith(message)
