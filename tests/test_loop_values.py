"""The value a loop leaves as a definition's last statement: its body's last sentence's value on
the step that ended it (after break./:Leave, continue./:Continue, return./:Return, or the test),
the kind that step gave it, and nothing of its own when it ran no step; errors inside loops keep
their messages."""
import pytest

from conftest import display_of, error_of

F = "f =: 3 : 0\n"


@pytest.mark.parametrize(
    "lang, source, display",
    [
        # the last step's assignment; a loop that runs no step has no value of its own
        ("j", F + "s =. 0\nfor_i. i. y do. s =. s + i end.\n)\n(f 4) ; f 0", "+-++\n|6||\n+-++"),
        ("j", F + "s =. 0\nfor_i. i. y do. s =. s + i end.\n)\n$ f 0", "0 0"),
        ("j", F + "for_i. i. y do. end.\n)\n$ f 4", "0 0"),
        ("j", F + "i =. 0\nwhile. i < y do. i =. i + 1 end.\n)\n(f 3) ; f 0", "+-++\n|3||\n+-++"),
        ("j", F + "i =. 0\nwhilst. i < y do. i =. i + 2 end.\n)\n(f 3) ; f 0", "+-+-+\n|4|2|\n+-+-+"),
        ("j", "3 : 0 ] 4\ns =. 0\nfor_i. i. y do. s =. s + i end.\n)", "6"),
        ("j", F + "s =. 0\nfor_i. i. y do. s =. s + i end.\n)\n<\"0 f\"0 i. 4",
         "+-+\n|0|\n+-+\n\n+-+\n|0|\n+-+\n\n+-+\n|1|\n+-+\n\n+-+\n|3|\n+-+"),
        # break., continue. and return. before and after the step's assignment
        ("j", F + "s =. 0\nfor_i. i. 10 do. s =. s + i\nif. i = 3 do. break. end. end.\n)\nf 0", "6"),
        ("j", F + "s =. 0\nfor_i. i. 10 do. if. i = 3 do. break. end.\ns =. s + i end.\n)\nf 0", "3"),
        ("j", F + "s =. 0\nfor_i. i. 5 do. if. i = 4 do. continue. end.\ns =. s + i end.\n)\nf 0", "6"),
        ("j", F + "s =. 0\nfor_i. i. 5 do. s =. s + i\nif. i = 4 do. continue. end. end.\n)\nf 0", "10"),
        ("j", F + "s =. 0\nfor_i. i. y do. s =. s + i\nreturn. end.\n)\nf 3", "0"),
        ("j", F + "s =. 0\nfor_i. i. y do. s =. s + i\nif. i = 1 do. return. end. end.\n)\nf 3", "1"),
        # a later statement of the body that gives the empty result, or rebinds the name
        ("j", F + "s =. 0\nfor_i. i. y do. s =. s + i\nif. 0 do. 5 end. end.\n)\n$ f 3", "0 0"),
        ("j", F + "s =. 0\nfor_i. i. y do. s =. s + i\n\". 's =. 100' end.\n)\nf 3", "100"),
        ("j", F + "s =. 0\nfor_i. i. y do. s =. s + i\nselect. i case. 1 do. s =. s + 100 end. end.\n)\n(f 2) ; $ f 3",
         "+---+---+\n|101|0 0|\n+---+---+"),
        # a last sentence that is not an assignment, and a loop inside another or inside an if.
        ("j", F + "for_i. i. y do. i * 2 end.\n)\n(f 3) ; f 0", "+-++\n|4||\n+-++"),
        ("j", F + "s =. 0\nfor_i. i. y do. for_j. i. i do. s =. s + j end. end.\n)\nf 4", "4"),
        ("j", F + "s =. 0\nif. y do. for_i. i. 3 do. s =. s + i end. end.\n)\n(f 1) ; f 0", "+-++\n|3||\n+-++"),
        # the kind of the last step: integers that overflow, floats, booleans
        ("j", F + "s =. 9223372036854775800\nfor_i. i. y do. s =. s + i end.\n)\n(3!:0 f 10) ; f 10",
         "+-+----------+\n|8|9.22337e18|\n+-+----------+"),
        ("j", F + "s =. 1\nfor_i. i. y do. s =. s * 2 end.\n)\n(3!:0 f 70) ; (f 70) ; 3!:0 f 3",
         "+-+----------+-+\n|8|1.18059e21|4|\n+-+----------+-+"),
        ("j", F + "s =. 0.5\nfor_i. i. y do. s =. s * 3 end.\n)\nf 4", "40.5"),
        ("j", F + "for_i. i. y do. b =. i < 1 end.\n)\n(f 3) ; 3!:0 f 3", "+-+-+\n|0|1|\n+-+-+"),
        # APL: a ∇ function without a result name returns the last value too
        ("apl", "∇F n;i;r\nr←0 ⋄ i←0\n:While i<n ⋄ i←i+1 ⋄ r←r+i ⋄ :EndWhile\n∇\n(F 4),F 0", "10 0"),
        ("apl", "∇F n;i;r\nr←0\n:For i :In ⍳n ⋄ r←r+i ⋄ :If i=3 ⋄ :Leave ⋄ :EndIf ⋄ :EndFor\n∇\nF 10", "6"),
        ("apl", "∇F n;i;r\nr←0\n:For i :In ⍳n ⋄ :If i=3 ⋄ :Continue ⋄ :EndIf ⋄ r←r+i ⋄ :EndFor\n∇\nF 4", "7"),
        ("apl", "∇F n;i;r\nr←0\n:For i :In ⍳n ⋄ r←r+i ⋄ :If i=2 ⋄ :Return ⋄ :EndIf ⋄ :EndFor\n∇\nF 5", "3"),
        ("apl", "∇F n;i;r\nr←1 ⋄ i←0\n:Repeat ⋄ i←i+1 ⋄ r←r×3 ⋄ :Until i≥n\n∇\nF 45", "2.95431e21"),
        ("apl", "∇F n;i;r\nr←0.5\n:For i :In ⍳n ⋄ r←r+i ⋄ :EndFor\n∇\nF 3", "6.5"),
        ("apl", "∇F n;i\n:For i :In ⍳n ⋄ i×2 ⋄ :EndFor\n∇\nF 3", "6"),
        ("apl", "∇r←F n;i\ni←0 ⋄ r←0\n:While i<n ⋄ i←i+1 ⋄ r←r+i ⋄ :EndWhile\n∇\nF 1000", "500500"),
    ],
)
def test_loop_values(lang, source, display):
    assert display_of(lang, source) == display


@pytest.mark.parametrize(
    "lang, source, message",
    [
        ("apl", "∇F n;i\n:For i :In ⍳n ⋄ :EndFor\n∇\nF 3", "value error: ∇F produced no result\n  F 3\n  ^^^"),
        ("j", F + "s =. 0\nfor_i. i. y do. s =. s + 'a' end.\n)\nf 3",
         "type error: cannot mix character and numeric data\n  for_i. i. y do. s =. s + 'a' end.\n"
         "                       ^^^^^^^"),
        ("j", F + "s =. 0\nfor_i. i. y do. t =. s + 'a'\ns =. s + i end.\n)\nf 3",
         "type error: cannot mix character and numeric data\n  for_i. i. y do. t =. s + 'a'\n"
         "                       ^^^^^^^"),
        ("j", F + "s =. 0\nwhile. s < 'a' do. s =. s + 1 end.\n)\nf 3",
         "type error: cannot compare character and numeric data\n  while. s < 'a' do. s =. s + 1 end.\n"
         "         ^^^^^^^"),
        ("j", F + "s =. 0\nfor_i. i. y do. s =. s + undefinedname end.\n)\nf 3",
         "value error: undefined name: undefinedname\n  for_i. i. y do. s =. s + undefinedname end.\n"
         "                           ^^^^^^^^^^^^^"),
        ("apl", "∇r←F n;i\ni←0 ⋄ r←0\n:While i<n ⋄ i←i+1 ⋄ r←r+i÷0 ⋄ :EndWhile\n∇\nF 3",
         "domain error: division by zero\n  :While i<n ⋄ i←i+1 ⋄ r←r+i÷0 ⋄ :EndWhile\n                           ^^^"),
        ("apl", "∇r←F n;i\ni←0 ⋄ r←n\n:While r<1e9 ⋄ r←F r+1 ⋄ :EndWhile\n∇\nF 0",
         "domain error: explicit definitions called each other more than 48 deep\n"
         "  :While r<1e9 ⋄ r←F r+1 ⋄ :EndWhile\n                   ^^^^^\n"
         "note: a definition that recurses needs a case that stops"),
    ],
)
def test_loop_errors(lang, source, message):
    assert error_of(lang, source) == message
