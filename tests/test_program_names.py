"""Programs as users write them: names defined later, names defined twice, names held in names."""
import pytest

from conftest import display_of, error_of, first_line

NOUN_NOW = "value error: {0} is a noun now, and this sentence was read with {0} as a verb"
READ_AS = "value error: {0} is {1} now, and this sentence was read with {0} as {2}"


@pytest.mark.parametrize(
    "lang, source, display",
    [
        # names defined later in the program
        ("j", "f =: 3 : 'g y'\ng =: 3 : 'y+1'\nf 1", "2"),
        ("j", 'f =: g"1\ng =: +/\nf i. 2 3', "3 12"),
        ("j", "f =: g@h\ng =: -\nh =: +:\nf 3", "_6"),
        ("apl", "g←{h ⍵}\nh←{⍵+1}\ng 1", "2"),
        ("apl", "fib←{⍵<2:⍵ ⋄ (fib ⍵-1)+fib ⍵-2}\nfib 10", "55"),
        ("apl", "f←{⍺←0 ⋄ ⍵=0:⍺ ⋄ (⍺+⍵) f ⍵-1}\nf 4", "10"),
        ("j", "f =: 3 : 'g y'\n1", "1"),
        # names defined twice: callers see the new definition
        ("j", "f =: +:\ng =: +/@f\nf =: +/\ng 1 2 3", "6"),
        ("j", "g =: -\nh =: 3 : 0\ng =: +:\n1\n)\nh 0\ng 1", "2"),
        ("j", "f =: 3 : 0\nf =: 3 : 'y * 10'\ny + 1\n)\na =: f 1\na , f 1", "2 10"),
        ("j", "f =: 3 : 0\ng =. -:\n\". 'g =. +:'\ng y\n)\nf 4", "8"),
        ("apl", "∇r←h x\ng←×\nr←g x\n∇\ng←-\na←h 5\na,g 5", "1 1"),
        # names held in names
        ("j", "nm =: 'f'\n(nm) =: 3 : 'y + 1'\nf 1", "2"),
        ("j", "nm =: 'a'\n(nm) =: 5\nnm", "a"),
        ("j", "nm =: 'a'\n(nm) =: 5\na", "5"),
        ("j", "(;: 'a b c') =: 1 2 3\nb", "2"),
        ("j", "'a b' =: 2 3 $ <\"0 i. 6\na", "0 1 2"),
    ],
)
def test_programs_of_the_issue(lang, source, display):
    assert display_of(lang, source) == display


@pytest.mark.parametrize(
    "lang, source, display",
    [
        # helpers after their callers, several levels deep, and a chain of tacit definitions
        ("j", "main =: 3 : 'step y'\nstep =: 3 : 'twice y + 1'\ntwice =: +:\nmain 4", "10"),
        ("j", "f =: g@h\ng =: k\"0\nk =: -\nh =: +:\nf 1 2", "_2 _4"),
        ("apl", "main←{step ⍵}\nstep←{twice ⍵+1}\ntwice←{2×⍵}\nmain 4", "10"),
        # recursion through a name, through $:, and mutual recursion defined in any order
        ("j", "even =: 3 : 'if. y = 0 do. 1 else. odd y - 1 end.'\nodd =: 3 : 'if. y = 0 do. 0 else. even y - 1 end.'\neven 10", "1"),
        ("j", "f =: 3 : 'if. y <: 1 do. 1 else. y * $: y - 1 end.'\nf 5", "120"),
        ("apl", "even←{⍵=0:1 ⋄ odd ⍵-1}\nodd←{⍵=0:0 ⋄ even ⍵-1}\neven 7", "0"),
        # a redefinition reaches every compound built around the name, with its new ranks
        ("j", 'f =: +:\ng =: f"1\nf =: +/\ng i. 2 3', "3 12"),
        ("j", "f =: +:\ng =: f&.>\nf =: -\n> g 1;2", "_1 _2"),
        ("j", "f =: +:\nt =: f + f\nf =: -\nt 3", "_6"),
        # under and inverse invert what the name holds when applied, on its ranks then
        ("j", "f =: +/\ng =: +:&.f\nf =: |.\ng 1 2 3", "2 4 6"),
        ("j", "f =: +:\ng =: +:&.f\nf =: >\n> g 1;2", "2 4"),
        ("j", "f =: +:\ng =: -&.:f\nf =: |.\ng 1 2 3", "_1 _2 _3"),
        ("j", "f =: +:\nf =: -\ng =: +:&.f\ng 3", "6"),
        ("j", "f =: +:\ng =: f^:_1\nf =: -\ng 4", "_4"),
        ("apl", "f←{2×⍵}\ng←{f ⍵}\nf←{⍵+100}\ng 1", "101"),
        # a dfn's own names hide the program's: functions, arrays and strands, from where they are set
        ("apl", "g←{⍵+1}\nh←{g←{⍵×10} ⋄ (g ⍵),g 2}\n(h 3),g 3", "30 20 4"),
        ("apl", "g←{⍵+1}\nh←{⍵>5:g ⍵ ⋄ g←{⍵×10} ⋄ g ⍵}\n(h 3),h 7", "30 8"),
        ("apl", "g←{⍵+1}\nh←{g←2 ⋄ g×⍵}\nh 3", "6"),
        ("apl", "g←{⍵+1}\nh←{(g k)←2 3 ⋄ g×k×⍵}\nh 3", "18"),
        ("apl", "g←{⍵+1}\nh←{g←2 ⋄ {g ⍵} ⍵}\nh 3", "2 3"),
        ("apl", "h←{g←{⍵×10} ⋄ g ⍵}\ng←{⍵+1}\nh 3", "30"),
        # F←G copies the function G holds when it runs
        ("apl", "g←{⍵×2}\nf←g\ng←{⍵×3}\nh←{f ⍵}\n(f 1),(h 1),g 1", "2 2 3"),
        ("apl", "g←{⍵×2}\ng←{⍵×3}\nf←g\nf 1", "3"),
        # names with one meaning keep it; a later local of the same name stays local
        ("j", "g =: -\nh =: 3 : 0\ng =. +:\ng y\n)\na =: h 1\na , g 1", "2 _1"),
        ("j", "n =: 5\nh =: 3 : 0\nn =. 6\nn\n)\n(h 0) , n", "6 5"),
        ("j", "n =: 5\nh =: 3 : 'n =: 6'\nh 0\nn", "6"),
        # a noun a definition assigns is not folded in as it stood when compiled
        ("j", "n =: 2\nh =: 3 : 'n =: 5'\nh 0\nf =: +&n\nf 1", "6"),
        # locales and locatives
        ("j", "cocurrent 'abc'\nf =: 3 : 'g y'\ng =: 3 : 'y+1'\nf 1", "2"),
        ("j", "cocurrent 'abc'\nf =: +:\ng =: +/@f\nf =: +/\ng 1 2 3", "6"),
        ("j", "h =: 3 : 'g_abc_ y'\ng_abc_ =: -\nh 4", "_4"),
        ("j", "g_abc_ =: -\nh =: 3 : 'g_abc_ y'\ng_abc_ =: +:\nh 4", "8"),
        # a name used in a train before its definition, which turns out to be a noun
        ("j", "f =: n + -\nn =: 10\nf 3", "7"),
        # multiple assignment: boxed items are opened whole
        ("j", "'a b' =: 1 2 ; 3\na", "1 2"),
        ("j", "'a b' =: 2 2 $ 1 2 3 4\nb", "3 4"),
        ("j", "(<;._1 ' p q') =: 7 8\np + q", "15"),
    ],
)
def test_programs_in_the_order_people_write_them(lang, source, display):
    assert display_of(lang, source) == display


@pytest.mark.parametrize(
    "lang, source, message",
    [
        # a name never defined fails only where the code that reads it runs
        ("j", "f =: 3 : 'g y'\nf 1", "value error: undefined name: g"),
        ("apl", "g←{h ⍵}\ng 1", "value error: undefined name: h"),
        # a name that turns from a verb into a noun
        ("j", "f =: +:\ng =: +/@f\nh =: 3 : 'f =: 5'\nh 0\ng 1", NOUN_NOW.format("f")),
        ("j", "g =: f@+:\nh =: 3 : 'f =: 3'\nf =: -\nh 0\ng 1", NOUN_NOW.format("f")),
        ("j", "f =: +:\ng =: +:&.f\nf =: 5\ng 1", NOUN_NOW.format("f")),
        ("j", "f =: +:\ng =: +:&.f\n4!:55 <'f'\ng 1", "value error: undefined verb: f"),
        # an erased name is gone for the sentences that read it by name
        ("j", "f =: +:\ng =: 3 : 'f y'\n4!:55 <'f'\ng 1", "value error: undefined verb: f"),
        ("j", "n =: 5\n4!:55 <'n'\nn", "value error: undefined name: n"),
        # names held in names: a verb needs a name the compile can read
        ("j", "nm =: 3 : 'y'\n(nm 'f') =: +:", "not supported yet: assignment to names that only the running program knows is not supported yet"),
        ("j", "(<1 2) =: 3", "domain error: names to assign are a string or a list of boxed strings"),
        ("j", "'a b' =: +:", "domain error: a list of names is given a noun, not a verb or a modifier"),
        ("j", "'a b c' =: 1 2", "length error: distributed assignment to 3 names from 2 value(s)"),
    ],
)
def test_late_names_fail_when_run(lang, source, message):
    assert first_line(error_of(lang, source)) == message



@pytest.mark.parametrize(
    "lang, source, display",
    [
        # an adverb defined twice at top level, primitive and explicit
        ("j", "a =: /\nf =: +a\na =: ~\nf 1 2 3", "2 4 6"),
        ("j", "a =: 1 : 'u/'\nf =: +a\na =: 1 : 'u/\\'\nf 1 2 3", "1 3 6"),
        # a conjunction defined twice: the new one with the ranks it gives
        ("j", "c =: @\nf =: +/ c *:\nc =: @:\nf 1 2 3", "14"),
        ("j", "c =: 2 : 'u v y'\nf =: <: c +:\nc =: 2 : 'v u y'\nf 3", "4"),
        # defined again by a body, and by executed text
        ("j", "a =: /\nf =: +a\nh =: 3 : 0\na =: ~\n1\n)\n(f 1 2 3) , h 0", "2 4 6 1"),
        ("j", "a =: /\nf =: +a\n\". 'a =: ~'\nf 1 2 3", "2 4 6"),
        ("j", "c =: @\nf =: +/ c *:\n\". 'c =: @:'\nf 1 2 3", "14"),
        # a local modifier of a body stays local; one assigned once keeps its meaning
        ("j", "a =: /\nh =: 3 : 0\na =. ~\n+a y\n)\n(h 1 2 3) , +a 1 2 3", "2 4 6 6"),
        # a name given a modifier's value keeps that value
        ("j", "a =: /\nb =: a\na =: ~\n(+b 1 2 3) , +a 1 2 3", "6 2 4 6"),
        # in a locale
        ("j", "cocurrent 'abc'\na =: /\nf =: +a\na =: ~\nf 1 2 3", "2 4 6"),
        # APL operators defined again at top level, by a ∇ body, with one and two operands
        ("apl", "op←{⍺⍺ ⍵}\nf←{2×⍵} op\nop←{⍺⍺ ⍺⍺ ⍵}\nf 5", "20"),
        ("apl", "op←{⍺⍺ ⍵}\nf←{2×⍵} op\n∇h\nop←{⍺⍺ ⍺⍺ ⍵}\n∇\na←f 5\nh\na,f 5", "10 20"),
        ("apl", "op←{⍺⍺ ⍵⍵ ⍵}\nf←{⍵+1} op {2×⍵}\nop←{⍵⍵ ⍺⍺ ⍵}\nf 5", "12"),
    ],
)
def test_modifiers_defined_again(lang, source, display):
    assert display_of(lang, source) == display


@pytest.mark.parametrize(
    "lang, source, message",
    [
        ("j", "a =: /\nf =: +a\n4!:55 <'a'\nf 1 2 3", "value error: undefined name: a"),
        ("j", "a =: /\nf =: +a\nh =: 3 : 0\na =: -\n1\n)\nh 0\nf 1 2 3", READ_AS.format("a", "a verb", "an adverb")),
        ("j", "a =: /\nf =: +a\nh =: 3 : 0\na =: 5\n1\n)\nh 0\nf 1 2 3", READ_AS.format("a", "a noun", "an adverb")),
        ("j", "a =: /\nf =: +a\na =: @\nf 1 2 3", READ_AS.format("a", "a conjunction", "an adverb")),
        ("j", "c =: @\nf =: - c +:\nc =: /\nf 1 2 3", READ_AS.format("c", "an adverb", "a conjunction")),
        ("apl", "op←{⍺⍺ ⍵}\nf←{2×⍵} op\nop←{⍵+1}\nf 5",
         "value error: op is a function now, and this statement was read with op as an operator"),
        ("apl", "op←{⍺⍺ ⍵}\nf←{2×⍵} op\nop←5\nf 5",
         "value error: op is an array now, and this statement was read with op as an operator"),
    ],
)
def test_modifiers_defined_again_fail_when_read(lang, source, message):
    assert first_line(error_of(lang, source)) == message
