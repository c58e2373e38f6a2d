"""Locals that loop steps and calls hold as plain atoms: every way of reading such a local as an
array (a box, a shape, a kind, executed text, an enclosing dfn, a called definition, an amendment,
the definition's own answer) sees the atom last written; a local that turns into an array, a verb
or nothing mid-loop, an overflow to float and errors inside loops and deep recursions are as the
whole-array evaluation gives them. The float residue of integral atoms is exact where the
tolerance cannot bite, and as the tolerant rule gives it where it can."""
import pytest

import ririvud
from conftest import display_of, first_line

COLLATZ = """f =: 3 : 0
n =. 0
while. y > 1 do.
  if. 0 = 2 | y do. y =. y % 2 else. y =. 1 + 3 * y end.
  n =. n + 1
end.
n ; y ; 3!:0 y
)
"""


@pytest.mark.parametrize(
    "lang, source, display",
    [
        # read by executed text, boxed, shaped and typed after the steps wrote it
        ("j", "f =: 3 : 0\ns =. 0\nfor_i. i. 3 do. s =. s + i\nt =. \". 's' end.\nt , i\n)\nf 0", "3 2"),
        ("j", "f =: 3 : 0\ns =. 1\ns =. s + 1\n(< s) ; ($ s) ; (3!:0 s) ; s\n)\nf 0",
         "+---++-+-+\n|+-+||4|2|\n||2||| | |\n|+-+|| | |\n+---++-+-+"),
        ("apl", "∇r←F n;i\ni←0\n:While i<n ⋄ i←i+1 ⋄ :EndWhile\nr←⍎'i'\n∇\nF 4", "4"),
        # read by name from a dfn written inside, and written there
        ("apl", "{a←⍵ ⋄ a←a+1 ⋄ {a×⍵}¨1 2 3} 4", "5 10 15"),
        ("apl", "{a←⍵ ⋄ a←a+1 ⋄ b←{a←a+⍵ ⋄ a} 10 ⋄ a b} 4", "5 15"),
        ("apl", "{a←⍵ ⋄ a←a+1 ⋄ b←a×2 ⋄ ⊂a b}¨1 2 3", " 2 4  3 6  4 8 "),
        # a local that becomes a list mid-loop, a list that becomes an atom again, a verb, nothing
        ("j", "f =: 3 : 0\ns =. 0\nfor_i. i. 4 do. s =. s + i\nif. i = 2 do. s =. s , s end. end.\ns\n)\nf 0", "6 6"),
        ("j", "f =: 3 : 0\ns =. 1 2\ns =. 5\ns =. s + 1\ns =. s , 7\ns =. 0\ns =. s + 2\ns\n)\nf 0", "2"),
        ("j", "f =: 3 : 0\ns =. 1\ns =. s + 1\nt =. s\ns =. -\nt s 5\n)\nf 0", "_3"),
        ("j", "f =: 3 : 0\ns =. 1\ns =. s + 1\n4!:55 <'s'\n4!:0 <'s'\n)\nf 0", "_1"),
        # kinds: an integer overflowing to float, booleans, floats from integers
        ("j", "f =: 3 : 0\ns =. 9223372036854775800\nfor_i. i. 10 do. s =. s + 1 end.\n(3!:0 s) ; s\n)\nf 0",
         "+-+----------+\n|8|9.22337e18|\n+-+----------+"),
        ("j", "f =: 3 : 0\nb =. 0\nb =. b < 1\nc =. b + b\n(3!:0 b) ; b ; (3!:0 c) ; c\n)\nf 0",
         "+-+-+-+-+\n|1|1|4|2|\n+-+-+-+-+"),
        ("apl", "∇r←F n;i;s\ni←0 ⋄ s←0\n:While i<n ⋄ i←i+1 ⋄ s←s+i÷2 ⋄ :EndWhile\nr←s i\n∇\nF 5", "7.5 5"),
        # the right argument rewritten by the loop, its frame then reused by the next call
        ("j", COLLATZ + "f\"0 (1 + i. 8) , 27",
         "+---+-+-+\n|0  |1|4|\n+---+-+-+\n|1  |1|8|\n+---+-+-+\n|7  |1|8|\n+---+-+-+\n|2  |1|8|\n+---+-+-+\n"
         "|5  |1|8|\n+---+-+-+\n|8  |1|8|\n+---+-+-+\n|16 |1|8|\n+---+-+-+\n|3  |1|8|\n+---+-+-+\n|111|1|8|\n+---+-+-+"),
        ("j", "f =: 3 : 0\ny =. y + 1\ny =. y * 2\n<y\n)\nf\"0 (0 1 2) , 0.5", "+-+-+-+-+\n|2|4|6|3|\n+-+-+-+-+"),
        # passed on to calls, in a recursion, and as the loop's names
        ("j", "f =: 3 : 0\ns =. y\ns =. s * 2\nh s\n)\nh =: 3 : 'y + 1'\nf\"0 i. 4", "1 3 5 7"),
        ("j", "g =: 4 : 'if. y <: 0 do. x else. (x + 1) g y - 1 end.'\n0 g 10", "10"),
        ("j", "f =: 3 : 0\ns =. 0\nfor_i. 10 20 30 do. s =. s + i\nend.\ns ; i ; i_index\n)\nf 0",
         "+--+--+-+\n|60|30|2|\n+--+--+-+"),
        # loop bodies made only of atom assignments: the last one's value is the call's, a step
        # that meets a list or a float goes on as the whole-array evaluation does
        ("j", "f =: 3 : 0\ns =. 0\nwhile. s < 3 do. s =. s + 1\nt =. s * 2 end.\n)\nf 0", "6"),
        ("j", "f =: 3 : 0\ns =. 0\nfor_i. 1 2 3 do. s =. s + i\nt =. s * i end.\n)\nf 0", "18"),
        ("j", "f =: 3 : 0\ns =. 0\nwhile. 0 = # $ s do. s =. s + y\ny =. y , 1 end.\ns\n)\nf 1", "2 2"),
        ("apl", "∇r←F n;i\ni←0 ⋄ r←0\n:While i<n ⋄ i←i+1 ⋄ r←r+n÷i ⋄ :EndWhile\n∇\nF 4", "8.33333"),
        ("j", "f =: 3 : 0\nb =. 0\nfor_v. 1 0 1 1 do. b =. b + v\nc =. v * 2.5 end.\nb ; c ; 3!:0 v\n)\nf 0",
         "+-+---+-+\n|3|2.5|1|\n+-+---+-+"),
    ],
)
def test_plain_atom_locals(lang, source, display):
    assert display_of(lang, source) == display


@pytest.mark.parametrize(
    "lang, source, message",
    [
        ("j", "f =: 3 : 0\ns =. 5\ns =. s + 1\ns =. 3 (0}) s\ns\n)\nf 0", "rank error: cannot amend a scalar"),
        ("j", "f =: 3 : 0\ns =. 0\nwhile. s < 5 do. s =. s + 1\nif. s = 3 do. s =. s + 'a' end. end.\ns\n)\nf 0",
         "type error: cannot mix character and numeric data"),
        ("j", "f =: 3 : 0\ns =. 1\ns =. s + 1\n4!:55 <'s'\ns + 1\n)\nf 0", "value error: undefined name: s"),
        ("j", "f =: 3 : 0\ns =. 0\nwhile. s < 3 do. s =. s + y end.\n)\nf 'a'",
         "type error: cannot mix character and numeric data"),
        ("apl", "∇r←F n;i\ni←0\n:While i<n ⋄ i←i+1 ⋄ :If i=3 ⋄ i←i÷0 ⋄ :EndIf ⋄ :EndWhile\nr←i\n∇\nF 5",
         "domain error: division by zero"),
        # deep recursions on atoms end in the frame limit's error, and the next run is whole
        ("j", "f =: 3 : 'f y + 1'\nf 0", "domain error: explicit definitions called each other more than 48 deep"),
        ("apl", "{∇ ⍵+1} 0", "domain error: explicit definitions called each other more than 48 deep"),
    ],
)
def test_plain_atom_errors(lang, source, message):
    """The error, and again from the same kernel: the frames an error left are whole."""
    kernel = ririvud.compile(lang, source)
    for _ in range(2):
        with pytest.raises(ririvud.VornError) as e:
            kernel.run([], None, True)
        assert first_line(e.value.args[0]) == message


# (x, y, fit): y modulo x on floats holding integers, near the bound where the tolerance can move
# the quotient, with negative zero, and under tolerances that change the answer; each answer as
# the tolerant rule gives it.
RESIDUES = [
    ("2", "7", "", 1.0),
    ("_2", "7", "", -1.0),
    ("2", "_7", "", 1.0),
    ("_7", "123456789012", "", -3.0),
    ("7", "_0.0", "", 0.0),
    ("_3", "1e15", "", 0.0),
    ("1", "_5", "", 0.0),
    ("_1", "5", "", 0.0),
    ("3", "2199023255553", "", 0.0),
    ("3", "17592186044417", "", 0.0),
    ("3", "17592186044417", "!.0", 2.0),
    ("7", "70368744177667", "", 0.0),
    ("7", "70368744177667", "!.0", 5.0),
    ("_7", "35184372088833", "", -5.0),
    ("1000003", "4398046511109", "", 317010.0),
    ("1000003", "4398046511109", "!.5e_11", 317010.0),
    ("1099511627781", "17592186044417", "!.5e_11", 0.0),
    ("3", "4503599627370497", "", 0.0),
    ("5e14", "4503599627370497", "", 3599627370497.0),
    ("1e16", "_3", "", 9999999999999996.0),
    ("1e16", "_3", "!.0", 9999999999999996.0),
]


@pytest.mark.parametrize("x, y, fit, want", RESIDUES)
def test_integral_float_residue(x, y, fit, want):
    """On two atoms a definition's sentence reads, as its step computes them; on atoms and on a
    list outside, as the whole-array kernel does."""
    source = (f"f =: 4 : 'x |{fit} y'\na =. {x} + 0.5 - 0.5\nb =. {y} + 0.5 - 0.5\n"
              f"(a f b) ; (a |{fit} b) ; a |{fit} b , b")
    stepped, atom, listed = ririvud.compile("j", source).run([], None, False)[0].tolist()
    assert repr(float(stepped)) == repr(want)
    assert repr(float(atom)) == repr(want)
    assert [repr(v) for v in listed] == [repr(want)] * 2


# Constants of every kind as leaves of the atom trees in a loop, a test and a recursion. The
# same programs with each constant read through ] (an application, no leaf) take the general
# evaluation throughout: values, kinds and errors must agree.
LEAF_PROGRAMS = [
    ("j", "f =: 3 : 0\nn =. 0\ns =. y\nwhile. n < 4 do.\nif. C = 2 | s do. s =. s - C else. s =. (s * C) + C end.\n"
          "t =. C - s\nn =. n + 1\nend.\ns ; t ; (3!:0 s) ; 3!:0 t\n)\nf 3"),
    ("j", "f =: 3 : 0\nn =. y\nwhile. n > C do. n =. n - 1 end.\nn ; 3!:0 n\n)\nf 5"),
    ("j", "r =: 3 : 0\nif. y < 1 do. y else. C + r y - 1 end.\n)\n(r 6) ; 3!:0 r 6"),
    ("apl", "∇r←F n;i;s\ni←0 ⋄ s←n\n:While i<4 ⋄ i←i+1 ⋄ s←(s×C)+C ⋄ :EndWhile\nr←s (C-s)\n∇\nF 3"),
    ("apl", "{⍵<1:⍵ ⋄ C+∇ ⍵-1} 6"),
]
LEAF_CONSTANTS = {
    "j": ["0", "1", "2", "_3", "2.5", "_0.25", "1e300", "_", "2x", "1r2", "1j1", "1 2", "(,2)", "'a'"],
    "apl": ["0", "1", "2", "¯3", "2.5", "¯0.25", "1E300", "1J1", "1 2", "(,2)", "'a'"],
}
LEAF_CASES = [(lang, program, c) for lang, program in LEAF_PROGRAMS for c in LEAF_CONSTANTS[lang]]


def outcome(lang, source):
    try:
        return display_of(lang, source)
    except ririvud.VornError as e:
        return "error: " + first_line(e.args[0])  # the rest shows the sentence as written


@pytest.mark.parametrize("lang, program, constant", LEAF_CASES)
def test_constant_leaves_answer_as_the_general_evaluation(lang, program, constant):
    through = "(] " + constant + ")" if lang == "j" else "(⊢" + constant + ")"
    want = outcome(lang, program.replace("C", through))
    assert outcome(lang, program.replace("C", constant)) == want
