"""APL bracket indexing and indexed assignment."""
import pytest

from conftest import display_of, error_of, first_line, run_apl

M = "M←3 4⍴⍳12 ⋄ "


@pytest.mark.parametrize(
    "source, display",
    [
        ("x←1 2 3 ⋄ x[2]", "2"),
        ("x←1 2 3 ⋄ x[3 1]", "3 1"),
        ("x←10×⍳5 ⋄ x[2 2⍴1 2 3 4]", "10 20\n30 40"),
        (M + "M[2;3]", "7"),
        (M + "M[1 3;]", "1  2  3  4\n9 10 11 12"),
        (M + "M[;2 3]", " 2  3\n 6  7\n10 11"),
        (M + "M[;]", "1  2  3  4\n5  6  7  8\n9 10 11 12"),
        # an index of rank 2 at a later position leaves the axes before it in place
        (M + "M[3;2 2⍴1 2]", "9 10\n9 10"),
        (M + "⍴M[2 2⍴1;1 2 3]", "2 2 3"),
        (M + "M[2;][3]", "7"),
        ("'abc'[2]", "b"),
        ("'abc'[3 2 1]", "cba"),
        ("(1 2 3)[2]", "2"),
        ("x←⍳5 ⋄ x[(2 3)]", "2 3"),
        ("x←⍳5 ⋄ y←2 2⍴⍳4 ⋄ x[y[1;2]]", "2"),
        ("x←⍳5 ⋄ ⍴x[⍬]", "0"),
        ("x←'ab' 'cd' ⋄ x[2]", " cd "),
        ("1 2 3[1]", None),  # only the 3 is indexed: a rank error
    ],
)
def test_bracket_indexing(source, display):
    if display is None:
        assert first_line(error_of("apl", source)).startswith("rank error: ")
    else:
        assert display_of("apl", source) == display


def test_index_origin_is_compiled_in():
    src = "x←10 20 30 ⋄ x[1]"
    assert run_apl(src) == 10
    assert run_apl(src, index_origin=0) == 20
    assert run_apl("x←10 20 30 ⋄ x[1]←0 ⋄ x", index_origin=0).tolist() == [10, 0, 30]


@pytest.mark.parametrize(
    "source, message",
    [
        ("x←1 2 3 ⋄ x[]", "parse error: empty index brackets"),
        ("x←1 2 3 ⋄ x[]←0", "parse error: empty index brackets"),
        ("[1]", "parse error: [ needs a value on its left"),
        ("x←1 2 3 ⋄ x[1]]", "parse error: unmatched ]"),
        ("x←1 2 3 ⋄ x[4]", "domain error: index 4 is out of range: axis 0 has 3 items"),
        ("x←1 2 3 ⋄ x[0]", "domain error: index 0 is out of range: axis 0 has 3 items"),
        ("x←1 2 3 ⋄ x[1.5]", "domain error: index must be an integer"),
        ("x←1 2 3 ⋄ x['a']", "domain error: index must be an integer"),
        ("x←1 2 3 ⋄ x[1;1]", "rank error: 2 index slot(s) for an argument of rank 1"),
        (M + "M[1]", "rank error: 1 index slot(s) for an argument of rank 2"),
        ("(f x)[2]←0", "not supported yet: indexed assignment through an expression is not supported yet"),
    ],
)
def test_indexing_errors(source, message):
    assert first_line(error_of("apl", source)) == message


def test_error_spans_the_indexed_phrase():
    assert error_of("apl", "x←1 2 3 ⋄ x[4]") == (
        "domain error: index 4 is out of range: axis 0 has 3 items\n  x←1 2 3 ⋄ x[4]\n            ^^^^")
    assert error_of("apl", "x←1 2 3 ⋄ x[]") == "parse error: empty index brackets\n  x←1 2 3 ⋄ x[]\n             ^"


@pytest.mark.parametrize(
    "source, display",
    [
        ("x←1 2 3 ⋄ x[2]←5 ⋄ x", "1 5 3"),
        ("x←1 2 3 ⋄ x[3 1]←7 8 ⋄ x", "8 2 7"),
        ("x←1 2 3 ⋄ x[1 1]←7 8 ⋄ x", "8 2 3"),  # the last write wins
        ("x←⍳3 ⋄ x[2]←2.5 ⋄ x", "1 2.5 3"),
        ("x←'abc' ⋄ x[2 1]←'XY' ⋄ x", "YXc"),
        (M + "M[2;]←0 ⋄ M", "1  2  3  4\n0  0  0  0\n9 10 11 12"),
        (M + "M[1 3;2 4]←2 2⍴¯1 ¯2 ¯3 ¯4 ⋄ M", "1 ¯1  3 ¯2\n5  6  7  8\n9 ¯3 11 ¯4"),
        ("x←1 2 3 ⋄ x[⍬]←9 ⋄ x", "1 2 3"),
    ],
)
def test_indexed_assignment(source, display):
    assert display_of("apl", source) == display


def test_indexed_assignment_gives_the_value_assigned():
    assert run_apl("x←1 2 3 ⋄ 1+x[2]←5") == 6
    assert run_apl("x←1 2 3 ⋄ x[2]←5") is None  # quiet, as every assignment


def test_value_has_the_selection_shape():
    assert run_apl(M + "M[2;2 3]←0 0 ⋄ M").tolist() == [[1, 2, 3, 4], [5, 0, 0, 8], [9, 10, 11, 12]]
    assert first_line(error_of("apl", M + "M[2;2 3]←1 2⍴0")) == (
        "shape error: indexed assignment needs a scalar or a 2 value, not a 1 2 one")
    assert first_line(error_of("apl", M + "M[;1]←'a'")) == "type error: cannot put a character value into a integer array"


@pytest.mark.parametrize(
    "source, message",
    [
        ("x←1 2 3 ⋄ x[1 2]←7 8 9", "shape error: indexed assignment needs a scalar or a 2 value, not a 3 one"),
        ("x←1 2 3 ⋄ x[5]←0", "domain error: index 5 is outside axis 0, which has 3 element(s)"),
        ("x←1 2 3 ⋄ x[1;1]←0", "rank error: indexed assignment needs one index per axis: 2 slot(s) for a rank-1 value"),
        ("y[1]←0", "value error: undefined name: y"),
    ],
)
def test_indexed_assignment_errors(source, message):
    assert first_line(error_of("apl", source)) == message


def test_scalar_value_fills_every_indexed_position():
    assert run_apl("x←1 2 3 ⋄ x[1 2]←7 ⋄ x").tolist() == [7, 7, 3]


# ---- conditional lines ----


@pytest.mark.parametrize(
    "source, result",
    [
        ("x←3 ⋄ x>0 →→ 'pos' ←→ 'neg' ←←", "pos"),
        ("x←¯3 ⋄ x>0 →→ 'pos' ←→ 'neg' ←←", "neg"),
        # over several lines: each line end also ends a statement
        ("x←1\nx>0 →→ a←1\nb←2\n←→ a←3 ⋄ b←4 ←←\na+b", 3),
        ("x←0\nx>0 →→ a←1\nb←2\n←→ a←3\nb←4 ←←\na+b", 7),
        # either branch may be empty, and marks may repeat after ←←
        ("x←0 ⋄ x →→ ←→ 'no' ←← ←←", "no"),
        ("x←0 ⋄ x →→ 'yes' ←→ ←←", None),
        # a conditional ends at its ←←; the next line goes on as usual
        ("1 →→ y←5 ←←\ny+1", 6),
    ],
)
def test_conditional_lines(source, result):
    if result is None:
        assert display_of("apl", source) is None
    else:
        assert run_apl(source) == result


@pytest.mark.parametrize(
    "source, message, at",
    [
        ("→→ 1 ←←", "parse error: →→ needs a test on its left", "→→ 1 ←←"),
        ("x←1 ⋄ x →→ 1 ←← 2", "parse error: ←← ends the conditional", "2"),
        ("x←1 ⋄ x →→ 1", "parse error: this conditional has no closing ←←", "x"),
        ("x←1 ⋄ x →→ (1 →→ 2) ←←", "parse error: syntax error", None),
        ("x←1 ⋄ (x →→ 2)", "parse error: this conditional has no closing ←←", None),
        ("x←1 ⋄ x →→ 1+ ←←", "parse error: missing right argument", None),
        # a line without →→ is no conditional
        ("x←1 ⋄ x ←→ 2 ←←", "parse error: →→, ←→ and ←← mark a conditional, and this one is not whole", None),
    ],
)
def test_conditional_errors(source, message, at):
    err = error_of("apl", source)
    assert first_line(err) == message
    if at:
        caret = err.split("\n")[2]
        start = source.rindex(at)
        assert caret.index("^") - 2 == start
        assert caret.count("^") == len(at)


def test_function_named_inside_a_conditional_stays_a_name():
    # compiled, but later statements do not see F as a function
    assert first_line(error_of("apl", "1 →→ F←- ←←\nF 2")).startswith("value error")


# ---- system names ----


@pytest.mark.parametrize(
    "source, display",
    [
        ("⎕A", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
        ("⎕D", "0123456789"),
        ("⍴⎕AV", "256"),
        ("⎕UCS ⎕AV[66 129 256]", "65 165 160"),
        ("⎕UCS ⎕AV[200 227 231]", "8595 8834 9076"),
        ("⎕IO", "1"),
        ("⎕io+⎕Io", "2"),
        ("⎕IO1", "1 1"),  # digits do not belong to a system name
        ("⎕CT", "1e¯13"),
        ("⍴⎕LX", "0"),
        ("⎕ET", "0 0"),
        ("⍴⎕EM", "3 0"),
        ("⎕PP", "6"),
        ("⎕RL", "16807"),
        ("⎕PP←3 ⋄ ÷3", "0.333"),
        ("⎕RL←7 ⋄ ⎕RL", "7"),
        ("⎕UCS 65 66", "AB"),
        ("⎕UCS 'AB'", "65 66"),
        ("⎕UCS 2 1⍴9055", "⍟\n⍟"),
        ("⍴⎕UCS ''", "0"),
    ],
)
def test_system_names(source, display):
    assert display_of("apl", source) == display


def test_settings_are_those_compiled_with():
    assert run_apl("⎕IO", index_origin=0) == 0
    assert run_apl("⎕CT", comparison_tolerance=0.0) == 0.0


@pytest.mark.parametrize(
    "source, message",
    [
        ("⎕IO←0", "not in the language: ⎕IO is read-only: ririvud's system names are fixed before the program runs"),
        ("⎕ct ← 0", "not in the language: ⎕CT is read-only: ririvud's system names are fixed before the program runs"),
        ("⎕A\n←'x'", "not in the language: ⎕A is read-only: ririvud's system names are fixed before the program runs"),
        ("⎕TS", "closed by the sandbox: ⎕TS reads outside the program"),
        ("⎕TS←0", "closed by the sandbox: ⎕TS reads outside the program"),
        ("⎕SH 'ls'", "closed by the sandbox: ⎕SH reads outside the program"),
        ("⎕NA 'x'", "closed by the sandbox: ⎕NA reads outside the program"),
        ("⎕DL 1", "closed by the sandbox: ⎕DL reads outside the program"),
        ("⎕FIO", "closed by the sandbox: ⎕FIO reads outside the program"),
        ("⎕svs", "closed by the sandbox: ⎕SVS reads outside the program"),
        ("⎕XYZ←1", "not supported yet: the system name ⎕XYZ is not supported yet"),
        ("⎕PW", "not supported yet: ⎕PW: ririvud's display does not fold a value to a page width is not supported yet"),
        ("⎕SYL", "not in the language: ⎕SYL reports one interpreter's build limits, "
                 "which is not something another implementation can answer"),
        ("⎕UCS ¯1", "domain error: -1 is not a Unicode codepoint"),
        ("⎕UCS 55296", "domain error: 55296 is not a Unicode codepoint"),
        ("⎕UCS 1.5", "domain error: a codepoint must be an integer"),
        ("1 ⎕UCS 2", "domain error: ⎕UCS has no dyadic meaning"),
    ],
)
def test_system_name_errors(source, message):
    assert first_line(error_of("apl", source)) == message


def test_system_name_error_spans_the_name():
    assert error_of("apl", "1+⎕TS") == "closed by the sandbox: ⎕TS reads outside the program\n  1+⎕TS\n    ^^^"


# ---- functions with an axis ----

T = "T←2 3⍴⍳6 ⋄ "


@pytest.mark.parametrize(
    "source, display",
    [
        (T + "⌽[1]T", "4 5 6\n1 2 3"),
        (T + "⌽[2]T", "3 2 1\n6 5 4"),
        (T + "⊖[2]T", "3 2 1\n6 5 4"),
        (T + "1⌽[1]T", "4 5 6\n1 2 3"),
        (T + "1 0 2⌽[1]T", "4 2 3\n1 5 6"),
        (T + "1 ¯1⌽[2]T", "2 3 1\n6 4 5"),
        (T + "F←⌽ ⋄ F[1]T", "4 5 6\n1 2 3"),
        (T + "⌽[1+1]T", "3 2 1\n6 5 4"),  # folded at compile time
        (T + "k←1 ⋄ ⌽[k]T", "4 5 6\n1 2 3"),  # fixed when it runs
        # catenation and lamination
        ("(2 2⍴⍳4),[1]5 6", "1 2\n3 4\n5 6"),
        ("(2 2⍴⍳4),[2]5 6", "1 2 5\n3 4 6"),
        ("(2 2⍴⍳4)⍪[2]5 6", "1 2 5\n3 4 6"),
        ("'ab',[1]'c'", "abc"),
        ("1 2 3,[0.5]4 5 6", "1 2 3\n4 5 6"),
        ("1 2 3,[1.5]4 5 6", "1 4\n2 5\n3 6"),
        ("1 2 3,[0.5]4", "1 2 3\n4 4 4"),
        ("⍴(2 3⍴⍳6),[2.5]2 3⍴⍳6", "2 3 2"),
        ("⍴(2 3⍴⍳6),[0.5]2 3⍴⍳6", "2 2 3"),
        # scalar functions: the shorter argument runs along the named axes
        (T + "T+[1]10 20", "11 12 13\n24 25 26"),
        (T + "T+[2]10 20 30", "11 22 33\n14 25 36"),
        (T + "10 20×[1]T", "10  20  30\n80 100 120"),
        (T + "T+[1 2]T", "2  4  6\n8 10 12"),
        # take, drop and ravel along axes
        ("2↑[2]3 3⍴⍳9", "1 2\n4 5\n7 8"),
        ("¯1↑[1]3 3⍴⍳9", "7 8 9"),
        ("1↓[1]3 3⍴⍳9", "4 5 6\n7 8 9"),
        (T + ",[1 2]T", "1 2 3 4 5 6"),
        ("⍴,[0.5]1 2 3", "1 3"),
        ("⍴,[1.5]1 2 3", "3 1"),
    ],
)
def test_axis(source, display):
    assert display_of("apl", source) == display


def test_axis_counts_from_the_index_origin():
    assert display_of("apl", "⌽[0]2 3⍴⍳6", index_origin=0) == "3 4 5\n0 1 2"
    assert display_of("apl", "⍴1 2 3,[0.5]4 5 6", index_origin=0) == "3 2"
    assert display_of("apl", "⍴1 2 3,[¯0.5]4 5 6", index_origin=0) == "2 3"


@pytest.mark.parametrize(
    "source, message",
    [
        # settled while compiling
        (T + "⌽[0]T", "domain error: axis 0 does not exist: they start at 1"),
        (T + "⌽[1 2]T", "domain error: ⌽ takes one whole axis, not 0 1"),
        (T + "⌽[1.5]T", "domain error: ⌽ takes one whole axis, not 1.5"),
        ("1 2,[¯0.5]3 4", "domain error: axis -0.5 lies before the first one, which is 1"),
        ("1 2,[0.5 1.5]3 4", "parse error: only one axis may name a gap between axes"),
        ("⌽['a']1 2", "parse error: an axis must be a number"),
        ("⌽[2 2⍴1]1 2", "parse error: an axis specification is one number or a vector"),
        ("⌽[]1", "parse error: this needs an expression"),
        ("⌽[1 1", "parse error: unterminated axis specification"),
        ("⍳[1]3", "not supported yet: axis specification for ⍳ is not supported yet"),
        ("2⊤[¯1]5", "parse error: ⊤[N] takes one width at or above zero"),
        ("2⊤[1 2]5", "parse error: ⊤[N] takes one width at or above zero"),
        ("n←3 ⋄ 2⊤[n]5", "not supported yet: a computed digit count (⊤[N]) is not supported yet"),
        ("1⌹[2]3", "domain error: ⌹ has no function numbered 2"),
        ("1⌹[1.5]3", "parse error: ⌹[K] takes one whole number"),
        ("1⌹[1]3", "not supported yet: ⌹[1], the QR factorization is not supported yet"),
        ("1⌹[7]3", "not supported yet: ⌹[7], a polynomial written out as text is not supported yet"),
        ("k←8 ⋄ 1⌹[k]3", "not supported yet: a computed function number (⌹[K]) is not supported yet"),
        # settled when the function runs
        (T + "⌽[3]T", "rank error: axis 2 does not exist: the axes are 0 to 1"),
        (T + "k←1 2 ⋄ ⌽[k]T", "domain error: ⌽ takes one whole axis, not 0 1"),
        (T + "T+[1]10 20 30", "length error: shape 3 against axes of shape 2"),
        (T + "T+[3]1 2", "rank error: axis 2 does not exist: the axes are 0 to 1"),
        (T + "T+[1.5]1 2", "domain error: + takes whole axes, not 1.5"),
        ("1 2,[0.5]1 2 3", "length error: cannot catenate: left shape 1 2, right shape 1 3"),
        ("1 2,[2.5]3 4", "rank error: axis 2.5 lies past the end of a rank-1 argument"),
        # axes are checked against the argument, and a scalar has none
        ("⌽[1]5", "rank error: axis 0 does not exist: the argument has none"),
        (T + "-[1]T", "domain error: - takes an axis only with two arguments"),
    ],
)
def test_axis_errors(source, message):
    assert first_line(error_of("apl", source)) == message


def test_axis_error_spans_the_brackets():
    assert error_of("apl", "⌽[0]1 2") == "domain error: axis 0 does not exist: they start at 1\n  ⌽[0]1 2\n   ^^^"


@pytest.mark.parametrize("source", ["2⊤[3]5", "1 2⌹[8]3 4", "1 2⌹[9]3 4", "1 0⊢[1 0]3 4", "m←1 0 ⋄ 1 0⊢[m]3 4"])
def test_axis_forms_that_build_functions_run(source):
    # they compile, and the primitive they build runs
    assert display_of("apl", source) is not None
