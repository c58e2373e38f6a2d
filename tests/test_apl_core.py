"""APL end to end: glyphs, numbers, strands, assignment, input and output, and the forms refused."""
import pytest

import ririvud
from conftest import display_of, error_of, first_line, run_apl


@pytest.mark.parametrize(
    "source, display",
    [
        ("2⊥1 0 1", "5"),
        ("⍳5", "1 2 3 4 5"),
        ("3 4⍴⍳12", "1  2  3  4\n5  6  7  8\n9 10 11 12"),
        ("⍋3 1 2", "2 3 1"),
        ("⍒3 1 2", "1 3 2"),
        ("1 2 3+4", "5 6 7"),
        ("2×3+4", "14"),
        ("- 3", "¯3"),
        ("¯3+1", "¯2"),
        ("1 ¯2 3×2", "2 ¯4 6"),
        ("−3", "¯3"),  # the minus look-alike is the function, not a negative number
        ("'abc'", "abc"),
        ("'it''s'", "it's"),
        ("⍴⍴'a'", "0"),
        ("⍴'ab'", "2"),
        ("⍴''", "0"),
        ("⍴⍬", "0"),
        ('⍴"a"', "1"),
        ("x←5 ⋄ x×2", "10"),
        ("x←5\nx×2", "10"),
        ("-x←3", "¯3"),
        ("1 2 x←3", "1 2 3"),
        ("1 2 x←3 ⋄ x", "3"),
        ("(a b c)←1 2 3 ⋄ b", "2"),
        ("1 2 (3 4) 'ab'", " 1 2  3 4  ab "),
        ("⍴1 2 (3 4) 'ab'", "4"),
        ("(1 2) 3", " 1 2  3 "),
        ("'ab' 'cd'", " ab cd "),
        ("1 2.5", "1 2.5"),
        ("1e3+1", "1001"),
        ("1e¯2", "0.01"),
        ("¯.5", "¯0.5"),
        ("1J¯2", "1J¯2"),
        ("1 2j3", "1 2J3"),
        ("$FF+1", "256"),
        ("⌽1 2 3", "3 2 1"),
        ("⌽2 3⍴⍳6", "3 2 1\n6 5 4"),
        ("⊖2 3⍴⍳6", "4 5 6\n1 2 3"),
        ("F←- ⋄ F 1 2", "¯1 ¯2"),
        ("F←× ⋄ 2 F 3", "6"),
        ("⍳3 ⍝ a comment", "1 2 3"),
        ("3 ∣ 7", "1"),
        ("2 ⋆ 3", "8"),
    ],
)
def test_apl_statements(source, display):
    assert display_of("apl", source) == display


def test_values_and_kinds():
    assert run_apl("⍳0") is not None
    assert run_apl("2e0") == 2 and isinstance(run_apl("2e0"), int)
    assert isinstance(run_apl("2.0"), float)
    assert run_apl("9223372036854775807") == 9223372036854775807
    assert run_apl("1J2") == 1 + 2j
    assert run_apl("{a}+{b}×2", 1, 2) == 5
    assert ririvud.compile("apl", "{a}-{b}+{a}").params == ["a", "b"]


def test_index_origin():
    assert display_of("apl", "⍳3", index_origin=0) == "0 1 2"
    assert display_of("apl", "⍋3 1 2", index_origin=0) == "1 2 0"
    assert display_of("apl", "2 4 6⍳4", index_origin=0) == "1"
    assert display_of("apl", "2 4 6⍳4") == "2"


def test_quiet_statements_and_empty_programs():
    assert display_of("apl", "x←3") is None
    assert display_of("apl", "") is None
    assert display_of("apl", "⍝ nothing\n\n") is None


def test_output_and_input():
    out = []
    k = ririvud.compile("apl", "⎕←1 2 ⋄ ⍞←'ab' ⋄ y←⍞ ⋄ ≢y")
    assert k.run([], out.append, True, inp=iter(["hello"]).__next__) == (5, "5")
    assert "".join(out) == "1 2\nab"


@pytest.mark.parametrize(
    "source, message",
    [
        ("1 +", "parse error: missing right argument\n  1 +\n    ^"),
        ("()", "parse error: empty parentheses\n  ()\n  ^^"),
        (")", "parse error: unmatched )\n  )\n  ^"),
        ("(1", "parse error: syntax error\n  (1\n  ^"),
        ("1 (", "parse error: unmatched (\n  1 (\n    ^"),
        ("1 2 ; 3", "parse error: syntax error\n  1 2 ; 3\n  ^^^^^"),
        ("←1", "parse error: assignment target must be a name\n  ←1\n  ^"),
        ("1←2", "parse error: assignment target must be a name\n  1←2\n  ^"),
        ("()←1", "parse error: an assignment target names at least one name\n  ()←1\n   ^"),
        ("(a 1)←1 2", "parse error: assignment target must be a name\n  (a 1)←1 2\n     ^"),
        ("x←", "parse error: ← needs a value on its right\n  x←\n   ^"),
        ("'abc", "parse error: unterminated string\n  'abc\n  ^^^^"),
        ("1 £", "parse error: unknown symbol: £\n  1 £\n    ^"),
        ("¯", "parse error: unknown symbol: ¯\n  ¯\n  ^"),
        ("a b:c", "parse error: unknown control word: c\n  a b:c\n     ^^"),
        ("1 :EndIf", "parse error: :EndIf has no matching opening word\n  1 :EndIf\n    ^^^^^^"),
        ("x :EndIf", "parse error: syntax error\n  x :EndIf\n  ^^^"),  # x: is a label
        ("→1", "parse error: → branches, and only a line of a ∇ definition may begin with it\n  →1\n  ^"),
        ("1 ∇", "parse error: ∇ opens a definition; it is not a value\n  1 ∇\n    ^"),
        ("1:", "parse error: : is only meaningful in a dfn guard\n  1:\n   ^"),
        ("$g", "parse error: $ opens a hexadecimal number and needs a digit\n  $g\n  ^"),
        ("$8000000000000000", "parse error: this hexadecimal number is too large for 64 bits"
                              "\n  $8000000000000000\n  ^^^^^^^^^^^^^^^^^"),
        ("x←F←-", "not supported yet: naming a function inside a larger sentence is not supported yet"
                  "\n  x←F←-\n    ^^^"),
        ("(f x)[2]←0", "not supported yet: indexed assignment through an expression is not supported yet"
                       "\n  (f x)[2]←0\n      ^^^^^^"),
        ("∇ R←F X\nR←X\n", "parse error: this definition has no closing ∇\n  ∇ R←F X\n  ^"),
        ("÷0", "domain error: zero has no reciprocal\n  ÷0\n  ^^"),
    ],
)
def test_apl_errors(source, message):
    assert error_of("apl", source) == message


def test_function_assignment_without_trains():
    assert first_line(error_of("apl", "x←F←-", trains=False)) == (
        "not supported yet: function assignment (F←+/) is not supported yet")


# Forms built by later work are refused at compile time, never misread.
@pytest.mark.parametrize(
    "source",
    [
        "⍳[1] 3",
        "⎕XYZ",
        "1 & 2",
        "⌶",
    ],
)
def test_later_forms_are_refused(source):
    assert first_line(error_of("apl", source)).startswith("not supported yet: ")


def test_deep_grouping_is_a_limit_error():
    deep = "(" * 5000 + "1" + ")" * 5000
    assert first_line(error_of("apl", deep)) == (
        "limit error: this statement nests parentheses, brackets and braces more than 400 deep")
    assert run_apl("(" * 300 + "1" + ")" * 300) == 1
    assert first_line(error_of("apl", "-" * 1000 + "1")).startswith("limit error: ")
