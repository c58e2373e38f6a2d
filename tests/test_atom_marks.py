"""Sentences marked at compile time as trees of scalar dyads on leaves (constants, arguments,
locals) and worked out on atoms: the answer, the error and the kind are those of the general
evaluation, whatever the leaves hold when the sentence runs."""
import pytest

from conftest import display_of, error_of, first_line


def outcome(lang, source):
    try:
        return "value", display_of(lang, source)
    except Exception as e:  # the error the run gives, as the user sees it
        return "error", first_line(str(e))


# Each program once as written, where its trees are marked, and once with a leaf of every tree
# read through an identity verb ({L}), which no mark covers: both runs must agree.
J_IDENTITY, APL_IDENTITY = "] ", "⊢"
AGREE = [
    # integers that overflow into floats partway through a loop, and back to booleans
    ("j", "f =: 3 : 0\ns =. 9223372036854775800\nfor_i. i. 20 do. s =. s + {L}i end.\ns , s = {L}s\n)\nf 0"),
    ("j", "f =: 3 : 0\ns =. 3037000499\nt =. s * {L}s\nu =. 1 + s * {L}s + 1\nt , u\n)\nf 0"),
    ("j", "f =: 3 : 0\ns =. _9223372036854775807\ns =. s - {L}2\ns , 1 - {L}s\n)\nf 0"),
    # division by zero, residues of every sign, infinities and the value they have not
    ("j", "f =: 3 : 0\na =. 3\nb =. 0\n(a % {L}b) , (b % {L}b) , (1 + a % {L}b) , (b | {L}a) , (_3 | {L}a)\n)\nf 0"),
    ("j", "f =: 3 : 0\na =. _\nb =. a - {L}a\nb\n)\nf 0"),
    ("j", "f =: 3 : 0\na =. 1e308\n(a * {L}10) , (a + {L}a) , 2.5 | {L}a\n)\nf 0"),
    ("apl", "∇r←F n;a;b\na←n ⋄ b←0\nr←1+a÷{L}b\n∇\nF 3"),
    ("apl", "∇r←F n;a;b\na←n ⋄ b←0\nr←1+a÷{L}b\n∇\nF 0"),
    # comparisons under the tolerance, of floats, integers and booleans
    ("j", "f =: 3 : 0\na =. 1\nb =. 1 + 1e_15\n(a = {L}b) , (a < {L}b) , (a <: {L}b) , (b > {L}a) , 0 = 2 | {L}a\n)\nf 0"),
    ("apl", "∇r←F n;a;b\na←1 ⋄ b←1+1E¯15\nr←(a={L}b),(a<{L}b),(a≥{L}b),(1=1+a-{L}b)\n∇\nF 0"),
    ("j", "f =: 3 : 0\nb =. 1 = 1\n(b + {L}b) , (b * {L}2.5) , (b - {L}b) , b < {L}b\n)\nf 0"),
    # tests of control words on atoms of every kind, and on a list
    ("j", "f =: 3 : 0\nr =. 0\nwhile. y > {L}0.5 do. y =. y - {L}1 [ r =. r + {L}1 end.\nr\n)\nf 5"),
    ("j", "f =: 3 : 0\nif. y - {L}1 do. 'yes' else. 'no' end.\n)\n(f 1) ; (f 3) ; f 1 2"),
    ("apl", "∇r←F n\nr←0\n:While n>{L}0 ⋄ n←n-{L}0.75 ⋄ r←r+{L}1 ⋄ :EndWhile\n∇\nF 3"),
    ("apl", "{⍵>{L}0:⍵+{L}1 ⋄ ⍵-{L}1}¨¯1 0 1 2.5"),
    ("apl", "{a←⍵×{L}2 ⋄ b←a+{L}1 ⋄ a×{L}b}¨1 2 4611686018427387904"),
    ("apl", "{a←⍵×{L}2 ⋄ b←a÷{L}0 ⋄ a×{L}b}¨1 2"),
    # the Collatz steps: a tree of two applications in the test, a taller one in the branch
    ("j", "c =: 3 : 0\nn =. 0\nwhile. y > {L}1 do.\nif. 0 = 2 | {L}y do. y =. y % {L}2 else. y =. 1 + 3 * {L}y end.\n"
          "n =. n + {L}1\nend.\nn\n)\nc\"0 (1 + i. 40) , 0.5 _3"),
    # APL: a name a function reads but does not localise, while a caller that localises it runs
    ("apl", "∇r←F n\nr←g+{L}n\n∇\n∇r←G n;g\ng←100\nr←F n\n∇\ng←1\n(F 2),(G 2)"),
    ("apl", "∇r←F n;i\ni←0 ⋄ r←0\n:While i<{L}n ⋄ i←i+{L}1 ⋄ r←r+g×{L}i ⋄ :EndWhile\n∇\n"
            "∇r←G n;g\ng←2\nr←F n\n∇\ng←1\n(F 3),(G 3)"),
    # arguments of other kinds reach the tree: characters, lists, boxes
    ("j", "g =: 4 : 'x + y * {L}2'\n(3 g 4.5) ; (1 2 g 3) ; 3 g 1 2"),
    ("j", "g =: 4 : 'x + y * {L}2'\n'a' g 4"),
    ("j", "g =: 4 : 'x + y * {L}2'\n(<1) g 4"),
]


@pytest.mark.parametrize("lang, template", AGREE, ids=[t[:50] for _, t in AGREE])
def test_marked_trees_agree_with_the_general_path(lang, template):
    identity = J_IDENTITY if lang == "j" else APL_IDENTITY
    assert outcome(lang, template.replace("{L}", "")) == outcome(lang, template.replace("{L}", identity))


@pytest.mark.parametrize(
    "lang, source, display",
    [
        # a name global in one sentence and local in the next: read by name, then from its slot
        ("j", "f =: 3 : 0\ns =: 10\nt =. s + 1\ns =. 5\nu =. s + 1\nt , u , s\n)\nf 0", "11 6 5"),
        ("j", "f =: 3 : 0\nt =. s + 1\ns =. 5\nt , s + 1\n)\ns =: 7\nf 0", "8 6"),
        ("j", "f =: 3 : 0\nr =. 0\nfor_i. i. 3 do. g =: g + i\nr =. r + g end.\nr , g\n)\ng =: 1\nf 0", "7 4"),
        # a name defined after the definition, then given another value, another kind, a list
        ("j", "f =: 3 : 'y + k * 2'\nk =: 3\na =. f 1\nk =: 2.5\nb =. f 1\nk =: 1 2\na ; b ; f 1",
         "+-+-+---+\n|7|6|3 5|\n+-+-+---+"),
        # executed text binds the leaf to another kind, a list, or erases it between sentences
        ("j", "f =: 3 : 0\ns =. 1\n\". 's =. 2.5'\nt =. s + 1\n\". 's =. 1 2'\nu =. s + 1\nt ; u\n)\nf 0",
         "+---+---+\n|3.5|2 3|\n+---+---+"),
        ("j", "f =: 3 : 0\ns =. 0\nwhile. s < 5 do. s =. s + 1\n\". 's =. s + 0.5' end.\ns\n)\nf 0", "6"),
        ("apl", "∇r←F n;i\ni←0\n:While i<n ⋄ ⍎'i←i+0.5' ⋄ i←i+1 ⋄ :EndWhile\nr←i\n∇\nF 4", "4.5"),
        # trees past the tallest the mark covers are worked out by their parts
        ("j", "f =: 3 : 0\na =. 1\nb =. " + "1 + " * 7 + "a\nc =. " + "1 + " * 12 + "a\nb , c\n)\nf 0", "8 13"),
    ],
)
def test_marked_leaves_read_what_the_names_hold(lang, source, display):
    assert display_of(lang, source) == display


@pytest.mark.parametrize(
    "lang, source, message",
    [
        ("j", "f =: 3 : 'y + k'\nf 1", "value error: undefined name: k"),
        ("j", "f =: 3 : 0\ns =. 1\n\". 's =: 4'\nt =. s + 1\n4!:55 <'s'\nu =. s + 1\nt , u\n)\ns =: 10\nf 0",
         "value error: undefined name: s"),
        ("apl", "∇r←F n;a;b\na←3 ⋄ b←0\nr←a÷b\n∇\nF 0", "domain error: division by zero"),
        ("j", "f =: 3 : 0\na =. _\nb =. a - a\n)\nf 0", "NaN error: `_ - _` has no value"),
    ],
)
def test_marked_trees_give_the_general_errors(lang, source, message):
    assert first_line(error_of(lang, source)) == message


# A leaf that is a whole sentence or the value of a call (a local, an argument, a constant) is
# read where it lies; read through an identity verb instead, it must give the same answer or error.
WHOLE_LEAVES = [
    ("j", "f =: 3 : 'if. y <: 1 do. {L}y else. (f y - 1) + f y - 2 end.'\n(f 10) , f 1.5"),
    ("j", "f =: 3 : 0\na =. y\n{L}a\n)\n(f 2) ; (f 'ab') ; f <3"),
    ("j", "f =: 3 : 0\nif. y do. a =. 1 end.\n{L}a\n)\nf 0"),  # a local never set
    ("j", "f =: 3 : '{L}b'\nb =: 7\nf 0"),  # a global, not a local
    ("j", "f =: 4 : '{L}x'\n(2 f 3) , 4.5 f 0"),
    ("j", "f =: 3 : '{L}5'\nf 0"),
    ("apl", "{⍵≤1:{L}⍵ ⋄ (∇ ⍵-1)+∇ ⍵-2}¨10 1.5"),
    ("apl", "∇r←F n;a\na←n\nr←{L}a\n∇\n(F 2),(F 2.5)"),
    ("apl", "∇r←F n;a\n:If n ⋄ a←1 ⋄ :EndIf\nr←{L}a\n∇\nF 0"),
    ("apl", "{⍺+{L}⍺}/1 2 3"),
]


@pytest.mark.parametrize("lang, template", WHOLE_LEAVES, ids=[t[:50] for _, t in WHOLE_LEAVES])
def test_whole_sentence_leaves_agree_with_the_general_path(lang, template):
    identity = J_IDENTITY if lang == "j" else APL_IDENTITY
    plain = outcome(lang, template.replace("{L}", ""))
    assert plain == outcome(lang, template.replace("{L}", identity))
