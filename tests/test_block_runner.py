"""A definition's body and the blocks its if. statements and guards choose run by one block runner:
what a call answers when the chosen block keeps a value, keeps none, returns, or none is chosen;
branches landing on later lines; errors inside a chosen block keep their messages."""
import pytest

from conftest import display_of, error_of

F = "f =: 3 : 0\n"


@pytest.mark.parametrize(
    "lang, source, display",
    [
        # a chosen block of one sentence, of one sentence and return., of return. alone, none chosen
        ("j", F + "5\nif. y do. 6 end.\n)\n(f 1) ; f 0", "+-++\n|6||\n+-++"),
        ("j", F + "5\nif. y do. 6 return. end.\n7\n)\n(f 1) ; f 0", "+-+-+\n|6|7|\n+-+-+"),
        ("j", F + "5\nif. y do. return. end.\n7\n)\n(f 1) ; f 0", "+-+-+\n|5|7|\n+-+-+"),
        ("j", F + "5\nif. y do. a =. 6 else. a =. 8 end.\n)\n(f 1) ; f 0", "+-+-+\n|6|8|\n+-+-+"),
        ("j", F + "5\nif. y = 1 do. 6 elseif. y = 2 do. 7 end.\n)\n(f 1) ; (f 2) ; f 3", "+-+-++\n|6|7||\n+-+-++"),
        ("j", F + "if. y do. 6 end.\n)\n(f 1) ; $ f 0", "+-+---+\n|6|0 0|\n+-+---+"),
        ("j", F + "5\nif. y do. 6 [ 7 end.\n8 [ y\n)\n(f 1) ; f 0", "+-+-+\n|8|8|\n+-+-+"),
        ("j", F + "r =. 5\nif. y do. r =. 6 end.\n)\n(f 1) ; f 0", "+-++\n|6||\n+-++"),
        ("j", F + "if. y do. 6 end.\n)\nf 'a'", "6"),
        ("j", F + "if. y < 2 do. y return. end.\n(f y - 1) + f y - 2\n)\nf 10", "55"),
        ("j", F + "5\ngoto_x.\n6\nlabel_x.\n)\nf 0", "5"),
        # guards: the sentence after a failed guard, a guard that ends the body, an assignment chosen
        ("apl", "f←{⍵≤1:⍵ ⋄ (∇ ⍵-1)+∇ ⍵-2}\nf 10", "55"),
        ("apl", "f←{⍵:5 ⋄ 6}\n(f 1),f 0", "5 6"),
        ("apl", "f←{a←⍵ ⋄ ⍵:a+1}\nf 1", "2"),
        ("apl", "f←{a←⍵ ⋄ ⍵:a+1}\nf 0", "0"),
        ("apl", "f←{⍵>0:a←⍵ ⋄ 6}\nf 1", "1"),
        # ∇ functions: :If choosing an assignment, branches landing on lines, :Return
        ("apl", "∇r←F n\nr←5\n:If n ⋄ r←6 ⋄ :EndIf\n∇\n(F 1),F 0", "6 5"),
        ("apl", "∇F n\n5\n:If n ⋄ a←6 ⋄ :EndIf\n∇\nF 1", "6"),
        ("apl", "∇r←F n\nr←1\n→(n=0)/4\nr←2\nr←r+10\n∇\n(F 0),F 1", "11 12"),
        ("apl", "∇r←F n\nr←1\n:If n ⋄ :Return ⋄ :EndIf\nr←2\n∇\n(F 1),F 0", "1 2"),
    ],
)
def test_value_a_call_answers(lang, source, display):
    assert display_of(lang, source) == display


@pytest.mark.parametrize(
    "lang, source, message",
    [
        ("j", F + "5\nif. y do. 'a' , 6 end.\n)\nf 1",
         "type error: cannot catenate character and numeric data\n  if. y do. 'a' , 6 end.\n            ^^^^^^^"),
        ("j", F + "5\nif. y do. 1 + 'a' end.\n)\nf 1",
         "type error: cannot mix character and numeric data\n  if. y do. 1 + 'a' end.\n            ^^^^^^^"),
        ("apl", "f←{⍵=1:1+'a' ⋄ 6}\nf 1",
         "type error: cannot mix character and numeric data\n  f←{⍵=1:1+'a' ⋄ 6}\n         ^^^^^"),
        ("apl", "f←{⍵:5 ⋄ 6}\nf 2",
         "domain error: a guard's condition must be a single 0 or 1\n  f←{⍵:5 ⋄ 6}\n     ^^^"),
        ("apl", "f←{⍵:5 ⋄ 6}\nf 1 0",
         "domain error: a guard's condition must be a single 0 or 1\n  f←{⍵:5 ⋄ 6}\n     ^^^"),
        ("apl", "∇r←F n\n:If n ⋄ r←3 ⋄ :EndIf\n∇\nF 0", "value error: ∇F did not set its result r\n  F 0\n  ^^^"),
        ("apl", "∇F n\n:If n ⋄ 3 ⋄ :EndIf\n∇\nF 0", "value error: ∇F produced no result\n  F 0\n  ^^^"),
    ],
)
def test_errors_inside_chosen_blocks(lang, source, message):
    assert error_of(lang, source) == message
