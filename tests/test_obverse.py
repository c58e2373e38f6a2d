"""Inverses: u^:_1 and its negative counts, u :. v, under (&. &.: ⍢) and APL ⍣¯n."""
import pytest

from conftest import display_of, error_of, first_line


@pytest.mark.parametrize(
    "source, display",
    [
        # primitives
        ("-^:_1 ] 3", "_3"),
        ("%^:_1 ] 4", "0.25"),
        ("*:^:_1 ] 9", "3"),
        ("%:^:_1 ] 3", "9"),
        ("^^:_1 ] 1", "0"),
        (">:^:_1 ] 3", "2"),
        ("+:^:_1 ] 3", "1.5"),
        ("o.^:_1 o. 2", "2"),
        ("j.^:_1 ] 0j2", "2"),
        ("+.^:_1 ] 3 4", "3j4"),
        ("x:^:_1 ] 1r4", "0.25"),
        ("#:^:_1 ] 1 0 1", "5"),
        ("#.^:_1 ] 5", "1 0 1"),
        ("q:^:_1 ] 2 2 3", "12"),
        ("*/^:_1 ] 12", "2 2 3"),
        ("{.^:_1 ] 1 2", "1 2"),
        ("$ {.^:_1 ] 1 2", "1 2"),
        ("<^:_1 < 1 2", "1 2"),
        ("/:^:_1 ] 2 0 1", "1 2 0"),
        ("\\:^:_1 ] 0 2 1", "2 0 1"),
        ("|.^:_1 ] 1 2 3", "3 2 1"),
        ("1 0 1 #^:_1 ] 3 4", "3 0 4"),
        ("(1 0 1&#)^:_1 ] 3 4", "3 0 4"),
        (";:^:_1 'ab';'c'", "ab c"),
        # the factorial, by bisection
        ("!^:_1 ] 720", "6"),
        ("!^:_1 ] 24", "4"),
        ("!^:_1 ] 1.5", "1.66277"),
        ("!^:_1 ] 2 6 24", "2 3 4"),
        ("3!:0 !^:_1 i. 0", "8"),
        # declared obverses
        ("(+: :. -:)^:_1 ] 4", "2"),
        ("(+: :. *:)^:_1 ] 4", "16"),
        # compositions invert in the other order
        ("(1&+@(2&*))^:_1 ] 7", "3"),
        ("(1&+@:(2&*))^:_1 ] 7", "3"),
        ("([: -: >:)^:_1 ] 2", "3"),
        ("> (+:&.>)^:_1 ] 4", "2"),
        # powers
        ("(2&*)^:3^:_1 ] 16", "2"),
        ("((2&*)^:_1)^:_1 ] 3", "6"),
        ("(2&*)^:_2 ] 16", "4"),
        ("(2&*)^:(_1 0 1) ] 4", "2 4 8"),
        ("(2&*)^:(_1\"_) 8", "4"),
        ("3 (+^:(_1\"_)) 10", "7"),
        # bonds, and dyadic inverses through the left bond
        ("3 +^:_1 ] 10", "7"),
        ("3 -^:_1 ] 10", "_7"),
        ("2 *^:_1 ] 8", "4"),
        ("8 %^:_1 ] 2", "4"),
        ("2 ^^:_1 ] 8", "3"),
        ("2 ^.^:_1 ] 3", "8"),
        ("2 %:^:_1 ] 3", "9"),
        ("(-&5)^:_1 ] 1", "6"),
        ("(%&4)^:_1 ] 2", "8"),
        ("(^&2)^:_1 ] 9", "3"),
        ("(^.&8)^:_1 ] 3", "2"),
        ("(%:&8)^:_1 ] 2", "3"),
        ("(+~&3)^:_1 ] 10", "7"),
        ("2 o.^:_1 ] 1", "0"),
        ("2 |.^:_1 ] 1 2 3 4", "3 4 1 2"),
        ("(2&(|.\"1))^:_1 ] 2 3 $ i. 6", "1 2 0\n4 5 3"),
        ("1 2 ,^:_1 ] 1 2 3 4", "3 4"),
        ("(,&1 2)^:_1 ] 5 6 1 2", "5 6"),
        # stitch is undone item by item: the columns it put in front of (or behind) each row go
        ("(7&,.)^:_1 ] 7 ,. i. 3 2", "0 1\n2 3\n4 5"),
        ("$ (7&,.)^:_1 ] 7 ,. i. 3", "3 1"),
        ("(1 2&,.)^:_1 ] 1 2 ,. 2 2 $ 5 6 7 8", "5 6\n7 8"),
        ("(,.&7)^:_1 ] (i. 2 2) ,. 7", "0 1\n2 3"),
        ("1 2 ,.^:_1 ] 1 2 ,. 3 4", "3\n4"),
        ("5 ,^:_1 ] 5 6", "6"),
        ("2&}.^:_1 ] 1 2 3", "0 0 1 2 3"),
        ("_2&}.^:_1 ] 1 2 3", "1 2 3 0 0"),
        ("10&#.^:_1 ] 123", "1 2 3"),
        ("10&#.^:_1 ] 0", "0"),
        ("2&#.^:_1 ] 5 2", "1 0 1\n0 1 0"),
        ("10 10&#:^:_1 ] 4 2", "42"),
        ("2 3 *^:_1 ] 4 9", "2 3"),
        # under
        ("+/&.:*: 3 4", "5"),
        ("(2&+)&.(3&*) 3", "3.66667"),
        ("|.&.(1&|.) 1 2 3 4", "2 1 4 3"),
        ("+/&.^. 2 3", "2 3"),
        ("+/&.:^. 2 3", "6"),
        ("2 +&.^. 3", "6"),
    ],
)
def test_j_inverses(source, display):
    assert display_of("j", source) == display


@pytest.mark.parametrize(
    "lang, source, display",
    [
        ("j", "+/\\^:_1 ] 1 3 6 10", "1 2 3 4"),
        ("j", "+/\\.^:_1 ] 10 9 7 4", "1 2 3 4"),
        ("j", "-/\\^:_1 ] 5 2 4", "5 3 2"),
        ("j", "-/\\.^:_1 -/\\. 5 3 2", "5 3 2"),
        ("j", "*/\\^:_1 ] 2 6 24", "2 3 4"),
        ("j", "%/\\^:_1 ] 2 0.5 4", "2 4 8"),
        ("j", "%/\\.^:_1 ] 4 0.5 8", "2 4 8"),
        ("j", "+/\\^:_1 ] 5", "5"),
        ("j", "+/\\^:_1 ] 2 2 $ 1 2 4 6", "1 2\n3 4"),
        ("apl", "(+\\⍣¯1) 1 3 6", "1 2 3"),
        ("apl", "(+\\⍣¯1) 2 3⍴1 3 6 1 1 1", "1 2 3\n1 0 0"),
        ("apl", "(+⍀⍣¯1) 2 2⍴1 2 4 6", "1 2\n3 4"),
        ("apl", "(-\\⍣¯1) -\\5 3 2", "5 3 2"),
    ],
)
def test_scan_inverses(lang, source, display):
    # Differences or quotients of neighbours, with alternating signs or powers for - and %.
    assert display_of(lang, source) == display


@pytest.mark.parametrize(
    "lang, source, verb",
    [
        ("j", "<.^:_1 ] 2.5", "<."),
        ("j", "*^:_1 ] 2", "*"),
        ("j", "|^:_1 ] 2", "|"),
        ("j", "(+/ % #)^:_1 ] 2", "(+/ % #)"),
        ("j", "<./\\^:_1 ] 1 2", "<./\\"),
        ("j", "+/^:_1 ] 1 2", "+/"),
        ("j", "(+\"0)/\\^:_1 ] 1 2", "+/\\"),
        ("j", "+^:_^:_1 ] 1", "+^:_"),
        ("j", "3 <.^:_1 ] 2", "(3&<.)"),
        ("j", "3 (+\"0)^:_1 ] 2", "(3&+)"),
        ("j", "1 2 }.^:_1 ] 2", "(1 2&}.)"),
        ("j", "'ab' |.^:_1 ] 2", "('ab'&|.)"),
        ("j", "(3&(+~))^:_1 ] 2", "(3&+~)"),
        ("j", "+&.<. 1", "<."),
        ("j", "(>: M.)^:_1 ] 3", ">: M."),
        ("j", "f =: 3 : 'y+1'\n(f@:>:)^:_1 ] 3", "(3 : '...'@:>:)"),
        ("apl", "(⌊⍣¯1) 2.5", "⌊"),
        ("apl", "+⍢⌊ 2.5", "⌊"),
        # derived verbs spell in APL's terms
        ("apl", "3 ⌊⍣¯1 ⊢ 2", "(n∘⌊)"),
        ("apl", "(⌊\\⍣¯1) 2", "⌊\\"),
        ("apl", "(⌊/⍣¯1) 2", "⌊/"),
        ("apl", "(⌊⍤1⍣¯1) 2", "(⌊⍤1)"),
        ("apl", "(⌊⍨⍣¯1) 2", "⌊⍨"),
        ("apl", "((⌊⍣2)⍣¯1) 2", "⌊⍣2"),
    ],
)
def test_no_inverse_is_known(lang, source, verb):
    assert first_line(error_of(lang, source)) == (
        f"not supported yet: the obverse of {verb} (no inverse is known) is not supported yet"
    )


@pytest.mark.parametrize(
    "source, message",
    [
        ("!^:_1 ] 0.5", "NaN error: this factorial has no argument"),
        ("!^:_1 ] _1", "NaN error: this factorial has no argument"),
        ("!^:_1 'a'", "domain error: the obverse of ! needs numeric data"),
        # the most negative integer negated goes to floats, which a rotation refuses, never wraps
        ("(_9223372036854775807 - 1) |.^:_1 ] 1 2 3", "domain error: rotate needs integer lengths"),
        ("+/\\^:_1 'ab'", "type error: cannot mix character and numeric data"),
    ],
)
def test_inverse_errors(source, message):
    assert first_line(error_of("j", source)).startswith(message)


@pytest.mark.parametrize(
    "source, display",
    [
        ("-⍢⌽ 1 2 3", "¯1 ¯2 ¯3"),
        ("(1∘+⍣¯1) 5", "4"),
        ("(2∘×⍣¯2) 16", "4"),
        ("n←¯2 ⋄ (2∘×⍣n) 8", "2"),
        ("3 +⍣¯1 ⊢ 10", "7"),
        ("(÷⍣¯1) 4", "0.25"),
        ("(*⍣¯1) 1", "0"),
        ("(-∘3⍣¯1) 1", "4"),
        ("(⌽⍣¯1) 1 2 3", "3 2 1"),
        ("(×/⍣¯1) 12", "2 2 3"),
        ("2 +⍢⍟ 3", "6"),
        ("(!⍣¯1) 720", "6"),
        ("1 0 1 /⍣¯1 ⊢ 3 4", "3 0 4"),
        ("⍴⍎⍣¯1 ⊢ 12", "2"),
    ],
)
def test_apl_inverses(source, display):
    assert display_of("apl", source) == display


def test_a_verb_nested_past_the_limit_reports_instead_of_crashing():
    deep = "(" + ">:@" * 30000 + ">:)"
    # Verbs this deep are refused while the program is built, before any walk over them.
    assert first_line(error_of("j", deep + "^:_1 ] 5")) == "limit error: verbs nest more than 400 deep"
