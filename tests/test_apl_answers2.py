"""APL answers that must hold: a literal left tine anywhere in a train, cell results that mix
characters and numbers framed as a mixed array, the logarithm and reciprocal of zero whatever
their neighbours, and explicit output handed over one piece per output in both languages."""
import pytest

import ririvud
from conftest import display_of, error_of, first_line, run_apl, run_j


def _plain(v):
    return v.tolist() if hasattr(v, "tolist") else v


def apl(source, **kw):
    return _plain(run_apl(source, **kw))


def apl_shows(source):
    return display_of("apl", source).rstrip("\n")


# ---- trains: a literal stands as the left tine of any fork of the grouping ----


@pytest.mark.parametrize(
    "source, expected",
    [
        ("(-0=⊢)0 1", [-1, 0]),
        ("(⊢∧0=⊢)0 1", [0, 0]),
        ("(2×1+⊢)3", 8),
        ("f←-0=⊢ ⋄ f 0 1", [-1, 0]),
        ("0@(0=3|⊢)⍳7", [1, 2, 0, 4, 5, 0, 7]),
        # edges: the forms that worked before, a literal at two depths, a text tine, a dyadic use
        ("(0=⊢)0 1", [1, 0]),
        ("(-(0=⊢))0 1", [-1, 0]),
        ("(1+2×⊢)3", 7),
        ("(-1+2×⊢)3", -7),
        ("(⌽'ab',⊢)'c'", "cba"),
        ("2(-0=⊣)3", -0),
        ("(+/÷≢)1 2 3 4", 2.5),
        ("(⊢,1+⊢,10×⊢)2", [2, 3, 21]),
        ("(-1 2⍳⊢)3", -3),
    ],
)
def test_literal_tines(source, expected):
    assert apl(source) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        # a value where a fork's left tine cannot stand keeps the trains' own refusals
        ("(1 + - ×)3", "a value may only be a fork's left tine, and this train has an even number of tines"),
        ("(- 1 + - ×)3", "missing right argument"),
        ("x←2 ⋄ (-x+⊢)3", "a train whose left tine is a computed value is not supported yet"),
        ("(1 'a' ⍳ ⊢)3", "missing right argument"),
        # the train is read; @ then selects items (rows) with the mask, and a table has four
        ("'abcde'@(0=3|⊢) 4 4⍴⍳16", "@'s selection has 16 item(s) for 4 item(s)"),
    ],
)
def test_literal_tines_refused(source, message):
    assert message in first_line(error_of("apl", source))


# ---- cell results that mix characters and numbers make a mixed array ----


@pytest.mark.parametrize(
    "source, same_as",
    [
        ("{⍵}¨1 'a'", "1 'a'"),
        ("⊢¨1 'a'", "1 'a'"),
        ("⊂¨1 'a'", "1 'a'"),
        ("{⍵}⍤0⊢1 'a'", "1 'a'"),
        ("1 2{⍵}¨'a' 3", "'a' 3"),
        ("{⍵=1:'x' ⋄ ⍵}¨1 2 3", "'x' 2 3"),
        ("1 2∘.{⍺=1:'a' ⋄ ⍵}3", "'a' 3"),
        ("{⍵=2:'a' ⋄ ⍵}\\1 2 3", "1 'a' 3"),
        # edges: results of unequal shapes pad each by its own kind; results that join stay simple
        ("{⍵=1:'ab' ⋄ 1 2 3}⍤0⊢1 2", "2 3⍴'a' 'b' ' ' 1 2 3"),
        ("{⍵}¨1 2.5", "1 2.5"),
        ("{⍵}¨'ab'", "'ab'"),
        ("{⍵=1:⊂'ab' ⋄ ⍵}¨1 2", "(⊂⊂'ab'),2"),
    ],
)
def test_mixed_cell_results(source, same_as):
    assert apl_shows(source) == apl_shows(same_as)
    assert apl(f"({source})≡{same_as}") == 1


def test_mixed_cell_results_keep_j_rule():
    assert "cannot frame character and numeric results" in first_line(
        error_of("j", "3 : 'if. y = 1 do. ''a'' else. y end.'\"0 ] 1 2"))


# ---- an element's answer does not depend on its neighbours ----


@pytest.mark.parametrize(
    "source, message",
    [
        ("⍟0", "zero has no logarithm"),
        ("⍟0 ¯1", "zero has no logarithm"),
        ("⍟¯1 0", "zero has no logarithm"),
        ("⍟0J1 0", "zero has no logarithm"),
        ("÷0 ¯1", "zero has no reciprocal"),
        ("÷0J1 0", "zero has no reciprocal"),
        ("⍟(⊂1 2),0 ¯1", "zero has no logarithm"),
        ("0*¯0.5", "zero has no negative power"),
        ("0 ¯4*¯0.5", "zero has no negative power"),
        ("¯4 0*¯0.5", "zero has no negative power"),
        ("0J1 0*¯1", "zero has no negative power"),
    ],
)
def test_zero_refused_whatever_its_neighbours(source, message):
    assert message in first_line(error_of("apl", source))


@pytest.mark.parametrize(
    "source, expected",
    [("⍟1 ¯1", "0 0J3.14159"), ("÷¯2 0J1", "¯0.5 0J¯1"), ("⍟2 0J1", "0.693147 0J1.5708"), ("¯4 0*0.5", "0J2 0"), ("0J1 2*¯1", "0J¯1 0.5")],
)
def test_neighbours_that_promote(source, expected):
    assert apl_shows(source) == expected


def test_j_keeps_infinite_logarithm():
    assert run_j("^. 0 _1").tolist() == [complex(float("-inf"), 0), complex(0, 3.141592653589793)]


# ---- explicit output: one piece per output, the same in both languages ----


@pytest.mark.parametrize(
    "lang, source, pieces",
    [
        ("j", "echo 1 2\necho 'ab'", ["1 2\n", "ab\n"]),
        ("apl", "⎕←1 2 ⋄ ⎕←'ab'", ["1 2\n", "ab\n"]),
        ("apl", "⎕←2 2⍴⍳4", ["1 2\n3 4\n"]),
        ("j", "echo 2 2 $ i. 4", ["0 1\n2 3\n"]),
        ("apl", "⍞←'ab' ⋄ ⍞←'cd'", ["ab", "cd"]),
        ("j", "'ab' 1!:2 ]2", ["ab\n"]),
    ],
)
def test_output_pieces(lang, source, pieces):
    out = []
    ririvud.compile(lang, source).run([], out.append, False)
    assert out == pieces
