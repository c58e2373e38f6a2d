"""Names of definitions found by number, and names that executed text binds again."""
import pytest

from conftest import display_of, error_of, first_line


@pytest.mark.parametrize(
    "lang, source, display",
    [
        # a local that executed text makes is seen by the definition's own later sentences
        ("j", "f =: 3 : 0\n\". 'a =. y + 1'\na * 2\n)\nf 3", "8"),
        ("apl", "{⍎'a←⍵+1' ⋄ a×2}3", "8"),
        # and the text sees the locals the sentences made
        ("j", "f =: 3 : 0\na =. y + 1\n\". 'a * 2'\n)\nf 3", "8"),
        # executed text that assigns with =. inside a definition binds the local, not the global
        ("j", "q =: 7\nf =: 3 : 0\n\". 'q =. 1'\nq\n)\n(f 0), q", "1 7"),
        # erasure reaches a local that has a number
        ("j", "f =: 3 : 0\na =. 1\n4!:55 <'a'\n4!:0 <'a'\n)\nf 0", "_1"),
        ("j", "f =: 3 : 0\na =. 1\n4!:55 <'a'\n\". 'a =. 2'\na\n)\nf 0", "2"),
        # name classes inside a definition
        ("j", "f =: 3 : 0\na =. 1\ng =. +\n4!:0 'a';'g';'zz'\n)\nf 0", "0 3 _1"),
        # =. binds the local, =: the global, and the local shadows it
        ("j", "a =: 1\nf =: 3 : 0\na =. 2\na =: 3\na\n)\n(f 0), a", "2 1"),
        ("j", "f =: 3 : 0\nx =. 2\ny + x\n)\nf 3", "5"),
        # a locative inside a definition binds in its locale
        ("j", "f =: 3 : 0\nv_abc_ =: y\nv_abc_ + 1\n)\nr =: f 2\nr , v_abc_", "3 2"),
        # distributed assignment, loops with their _index, labels, amendment in place
        ("j", "f =: 3 : 0\n'a b' =. y\na - b\n)\nf 5 2", "3"),
        ("j", "f =: 3 : 0\ns =. 0\nfor_i. i. y do. s =. s + i + i_index end.\ns\n)\nf 4", "12"),
        ("j", "f =: 3 : 0\nlab =. 0\ngoto_a.\nlab =. 5\nlabel_a.\nlab\n)\nf 0", "0"),
        ("j", "f =: 3 : 0\nt =. y\nt =. 1 (0}) t\nt\n)\nf 5 6 7", "1 6 7"),
        ("apl", "∇r←f x\nr←x\nr[1]←9\n∇\nf 1 2 3", "9 2 3"),
        # a dfn reads the locals of the dfn around it; a default left argument
        ("apl", "{a←⍵ ⋄ {a+⍵}1}5", "6"),
        ("apl", "{⍺←10 ⋄ ⍺+⍵} 1", "11"),
        ("apl", "5 {⍺←10 ⋄ ⍺+⍵} 1", "6"),
        # recursion: every call has its own frame
        ("j", "fib =: 3 : 'if. y<:1 do. y else. (fib y-1)+fib y-2 end.'\nfib 15", "610"),
        ("apl", "{⍵≤1:⍵ ⋄ (∇ ⍵-1)+∇ ⍵-2} 15", "610"),
        ("apl", "∇r←f n;i\ni←0 ⋄ r←0\n:While i<n\ni←i+1 ⋄ r←r+i\n:EndWhile\n∇\nf 10", "55"),
        ("apl", "a←1\n∇r←f x;a\na←x\nr←a\n∇\n(f 5),a", "5 1"),
    ],
)
def test_locals_by_number(lang, source, display):
    assert display_of(lang, source) == display


@pytest.mark.parametrize(
    "lang, source",
    [
        ("j", "f =: 3 : 'f y'\nf 1"),
        ("apl", "{∇⍵}1"),
    ],
)
def test_frame_limit_unchanged(lang, source):
    assert first_line(error_of(lang, source)) == (
        "domain error: explicit definitions called each other more than 48 deep"
    )


@pytest.mark.parametrize(
    "lang, source, display",
    [
        # a verb executed text assigns again is the one a later sentence calls
        ("j", "f =: -:\n\". 'f =: +:'\nf 4", "8"),
        ("j", "f =: -:\ng =: 3 : 'f y'\n\". 'f =: +:'\ng 4", "8"),
        ("j", "f =: -:\n\". 'f =: +:'\n+/@f 1 2 3", "2 4 6"),
        ("j", "f =: -:\n\". 'f =: 3 : ''y * 10'''\nf 4", "40"),
        # a compound around the name takes the ranks of what the name holds when applied
        ("j", "f =: -:\n\". 'f =: +/'\n+/@f 1 2 3", "6"),
        # ranks asked for when the sentence runs are those of what the name holds now
        ("j", "f =: -:\n\". 'f =: +/'\nf b. 0", "_ _ _"),
        ("apl", "f←{⍵÷2}\n⍎'f←{⍵×2}'\nf 4", "8"),
        ("apl", "f←{⍵÷2}\ng←{f ⍵}\n⍎'f←{⍵×2}'\ng 4", "8"),
        # with no new assignment the verb keeps its meaning and its ranks
        ("j", "f =: -:\n\". 'z =: 1'\nf 1 2 3", "0.5 1 1.5"),
        ("j", "f =: -:\n\". 'z =: 1'\n+/@f 1 2 3", "0.5 1 1.5"),
        ("j", "f =: -:\n\". 'z =: 1'\nf b. 0", "0 _ _"),
    ],
)
def test_names_after_execute(lang, source, display):
    assert display_of(lang, source) == display


@pytest.mark.parametrize(
    "lang, source, message",
    [
        # the part of speech changed: the sentence no longer fits, and says which name
        ("j", "f =: -:\n\". 'f =: 5'\nf 4", "value error: f is a noun now, and this sentence was read with f as a verb"),
        ("apl", "f←{⍵÷2}\n⍎'f←5'\nf 4", "value error: f is a noun now, and this sentence was read with f as a verb"),
        # an erased verb is gone
        ("j", "f =: -:\n\". 'z =: 1'\n4!:55 <'f'\nf 4", "value error: undefined verb: f"),
    ],
)
def test_names_after_execute_errors(lang, source, message):
    assert first_line(error_of(lang, source)) == message
