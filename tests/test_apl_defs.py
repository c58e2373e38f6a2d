"""APL definitions end to end: dfns, ∇ functions, ⎕FX, local names and control structures."""
import pytest

import ririvud

from conftest import display_of, error_of, first_line, run_apl


def apl(*lines):
    return "\n".join(lines)


# ---- direct functions ----

@pytest.mark.parametrize(
    "source, display",
    [
        ("{⍵+1} 2", "3"),
        ("2 {⍺×⍵} 5", "10"),
        ("3 {⍵} 5", "5"),  # no ⍺ in the body: a left argument is accepted and ignored
        ("F←{⍺+⍵} ⋄ 2 F 3", "5"),
        ("F←{⍵×⍵} ⋄ F F 3", "81"),
        ("{⍺←10 ⋄ ⍺+⍵} 1", "11"),
        ("2 {⍺←10 ⋄ ⍺+⍵} 1", "3"),
        ("{⍵=0:'zero' ⋄ ⍵<0:'negative' ⋄ 'positive'} 0", "zero"),
        ("{⍵=0:'zero' ⋄ ⍵<0:'negative' ⋄ 'positive'} ¯4", "negative"),
        ("{⍵=0:'zero' ⋄ ⍵<0:'negative' ⋄ 'positive'} 4", "positive"),
        ("{⍵≤1:1 ⋄ ⍵×∇ ⍵-1} 10", "3628800"),
        ("fib←{⍵<2:⍵ ⋄ (∇ ⍵-1)+∇ ⍵-2} ⋄ fib 15", "610"),
        ("gcd←{⍵=0:⍺ ⋄ ⍵ ∇ ⍵|⍺} ⋄ 12 gcd 18", "6"),
        ("{a←⍵ ⋄ a+1 ⋄ a+2} 1", "3"),
        ("{x←⍵×2 ⋄ {x+⍵} 1} 5", "11"),  # a nested dfn sees its enclosing dfn's names
        ("{(⍵>0):⍵ ⋄ -⍵} ¯3", "3"),
        ("{⍵} {⍵×2} 3", "6"),
        ("{1 2 ⍵} 3", "1 2 3"),
        ("{g←{⍵×2} ⋄ g g ⍵} 4", "16"),  # a function named in the body is a function after it
        ("{{⍵≤0:'inner' ⋄ ∇ ⍵-1} ⍵} 3", "inner"),  # ∇ is the innermost dfn
        ("f←{\n  ⍵≤1:1\n  ⍵×∇ ⍵-1\n}\nf 5", "120"),  # a dfn may run over several lines
    ],
)
def test_dfns(source, display):
    assert display_of("apl", source) == display


def test_dfn_result_rules():
    src = "{a←⍵ ⋄ a+1 ⋄ a+2} 1"
    assert run_apl(src) == 3
    assert run_apl(src, dfn_result="first-non-assignment") == 2
    # A print is an assignment for this rule; the first value after it ends the body.
    out = []
    k = ririvud.compile("apl", "{⎕←⍵ ⋄ ⍵+1 ⋄ ⍵+2} 5", dfn_result="first-non-assignment")
    assert k.run([], out.append, False)[0] == 6
    assert "".join(out).split() == ["5"]


def test_guard_runs_only_the_first_that_holds():
    out = []
    k = ririvud.compile("apl", "{⍵>0:⎕←'a' ⋄ ⍵>¯1:⎕←'b' ⋄ ⎕←'c'} 1")
    k.run([], out.append, False)
    assert "".join(out).split() == ["a"]


def test_default_left_runs_in_a_dyadic_call_too():
    # The default's expression runs whenever it is reached; its value is discarded when ⍺ is given.
    out = []
    k = ririvud.compile("apl", "5 {⍺←⎕←7 ⋄ ⍺+⍵} 1")
    assert k.run([], out.append, False)[0] == 6
    assert "".join(out).split() == ["7"]


@pytest.mark.parametrize(
    "source, message",
    [
        ("{} 1", "domain error: {…} has an empty body: it defines neither a monad nor a dyad\n  {} 1\n  ^^^^"),
        ("{:1} 1", "parse error: this needs an expression\n  {:1} 1\n   ^"),
        ("{⍵=0:} 1", "parse error: this needs an expression\n  {⍵=0:} 1\n      ^"),
        ("{1 2", "parse error: unmatched {\n  {1 2\n  ^"),
        ("{2:1 ⋄ 0} 1", "domain error: a guard's condition must be a single 0 or 1\n  {2:1 ⋄ 0} 1\n   ^^^"),
        ("{(a:b)} 1", "parse error: syntax error\n  {(a:b)} 1\n    ^^"),
        ("{⍵ ∇∇ ⍵} 1",
         "not supported yet: ∇∇ (an operator's reference to itself) is not supported yet\n  {⍵ ∇∇ ⍵} 1\n     ^^"),
    ],
)
def test_dfn_errors(source, message):
    assert error_of("apl", source) == message


def test_monadic_call_of_a_dfn_that_names_alpha():
    assert first_line(error_of("apl", "{⍺+⍵} 1")).startswith("value error: ")


def test_dfn_operators_compile_and_apply():
    # Assigning an operator compiles its readings; applying it picks the one its operands need.
    assert run_apl("op←{⍺⍺ ⍵} ⋄ 1") == 1
    assert run_apl("op←{⍺⍺ ⍵ ⍵⍵ ⍵} ⋄ 2") == 2
    for src, want in [("- {⍺⍺ ⍵} 3", -3), ("op←{⍺⍺ ⍵} ⋄ - op 3", -3), ("+ {⍺⍺ ⍵⍵ ⍵} - 3", -3),
                      ("{+{⍺⍺ ⍵} ⍵} 3", 3)]:
        assert run_apl(src) == want
    # Compiled for every operand kind; when no reading compiles, the first reading's error shows.
    assert error_of("apl", "op←{⍺⍺ (}") == "parse error: unmatched (\n  op←{⍺⍺ (}\n      ^^"


def test_operator_nesting_is_bounded():
    deep = "{⍺⍺ " * 12 + "⍵" + "}" * 12
    assert first_line(error_of("apl", "op←" + deep)).startswith("limit error: ")


def test_lazy_defaults_are_refused():
    assert first_line(error_of("apl", "{⍺←1 ⋄ ⍺+⍵} 2", default_arg="lazy")).startswith("not supported yet: ")


# ---- ∇ functions ----

@pytest.mark.parametrize(
    "source, display",
    [
        (apl("∇R←F X", "R←X+1", "∇", "F 2"), "3"),
        (apl("∇R←F X", "R←X×10", "∇"), None),  # a definition leaves no value
        (apl("∇R←F X", "R←X×10", "∇", "F F 2"), "200"),
        (apl("∇R←A PLUS B", "R←A+B", "∇", "1 PLUS 2"), "3"),
        (apl("∇R←FIVE", "R←5", "∇", "1+FIVE"), "6"),
        (apl("∇R←FACT N", ":If N≤1", "R←1", ":Else", "R←N×FACT N-1", ":EndIf", "∇", "FACT 6"), "720"),
        # Named before its definition: still a function.
        (apl("∇R←F X", "R←G X", "∇", "∇R←G X", "R←-X", "∇", "F 4"), "¯4"),
        # A niladic function is called wherever it is named: before its definition, inside itself.
        (apl("∇R←F", "R←1+G", "∇", "∇R←G", "R←5", "∇", "F"), "6"),
        (apl("∇R←F", "R←G×2", "∇", "∇R←G", "R←5", "∇", "F"), "10"),
        (apl("∇R←F X", "R←X+G", "∇", "∇R←G", "R←5", "∇", "F 1"), "6"),
        (apl("∇R←F", "R←0", "→(N≤0)⍴0", "N←N-1", "R←1+F", "∇", "N←3", "F"), "3"),
        # A displayed definition's [n] line numbers are not part of its lines.
        (apl("∇R←F X", "[1] R←X", "[2] R←R×2", "∇", "F 5"), "10"),
        # Labels and branches.
        (apl("∇R←SUM N;I", "R←0", "I←0", "LOOP:I←I+1", "R←R+I", "→(I<N)⍴LOOP", "∇", "SUM 100"), "5050"),
        (apl("∇R←F X", "R←1", "→0", "R←2", "∇", "F 0"), "1"),
        (apl("∇R←F X", "R←1", "→⍬", "R←2", "∇", "F 0"), "2"),
        (apl("∇R←F X", "R←1", "2→X>0", "R←2", "∇", "(F 1) (F 0)"), "1 2"),
        (apl("∇R←F X", "R←1", "L:", "R←R+1", "→(R<5)⍴L", "∇", "F 0"), "5"),
        # A dfn in the body sees the definition's names.
        (apl("∇R←F X;T", "T←10", "R←{⍵+T+X} 1", "∇", "F 5"), "16"),
        # A declared local hides the global of its name.
        (apl("∇R←F X;A", "A←X", "R←A×2", "∇", "A←7", "r←F 3", "r A"), "6 7"),
    ],
)
def test_tradfns(source, display):
    assert display_of("apl", source) == display


def test_locals_and_globals():
    src = apl(
        "∇R←X F Y;T",
        "T←X+Y",
        "G←T×10",
        "X←0",
        "R←T",
        "∇",
        "T←100 ⋄ G←0 ⋄ X←5",
        "r←2 F 3",
        "r T G X",
    )
    assert display_of("apl", src) == "5 100 50 5"
    # (A B)← is local only when both names are; here B is global.
    src = apl("∇R←F Y;A", "(A B)←Y", "R←A", "∇", "A←9 ⋄ B←9", "r←F 1 2", "r A B")
    assert display_of("apl", src) == "1 1 2"


def test_result_that_is_never_set():
    src = apl("∇R←F X", "X", "∇", "F 1")
    assert first_line(error_of("apl", src)) == "value error: ∇F did not set its result R"


def test_fx_of_literal_text():
    assert display_of("apl", "⎕FX 'R←F X' 'R←X×2'") == "F"
    assert run_apl(apl("⎕FX 'R←F X' 'R←X×2'", "F 4")) == 8
    assert run_apl(apl("⎕FX 'R←A G B' 'R←A-B'", "10 G 4")) == 6
    assert first_line(error_of("apl", "⎕FX 'R←F X⋄R←X+1'")) == (
        "not supported yet: a ⋄ inside a ⎕FX line is not supported yet")


@pytest.mark.parametrize(
    "source, message",
    [
        (apl("∇R←", "R←1", "∇"), "parse error: a ∇ definition header names a function and its arguments"),
        (apl("∇R←A B C D", "R←1", "∇"), "parse error: a ∇ definition header names a function and its arguments"),
        (apl("∇R←F[K;J] Y", "R←1", "∇"), "parse error: a ∇ header's [X] names one axis"),
        (apl("∇R←F[K][J] Y", "R←1", "∇"), "parse error: a ∇ header names one axis at most"),
        (apl("∇R←F 1", "R←1", "∇"), "parse error: this is not a ∇ definition header"),
        (apl("∇R←F X", "→", "∇"), "parse error: → needs a line to branch to"),
        (apl("∇R←F X", "→X>0", "R←(A→B)", "∇"), "parse error: → branches, and only a line of a ∇ definition may begin with it"),
        (apl("∇R←F X", "R←1", ":EndIf", "∇"), "parse error: :EndIf has no matching opening word"),
        (apl("∇R←F X", "R←1", ":End", "∇"), "parse error: :End has no matching opening word"),
        (apl("∇R←F X", ":If X", "R←1", "∇"), "parse error: this block needs a :EndIf"),
        (apl("∇R←F X", "R←X"), "parse error: this definition has no closing ∇"),
    ],
)
def test_tradfn_errors(source, message):
    assert first_line(error_of("apl", source)) == message


def test_tradfn_error_spans():
    assert error_of("apl", apl("∇R←F[K;J] Y", "R←1", "∇")) == (
        "parse error: a ∇ header's [X] names one axis\n  ∇R←F[K;J] Y\n      ^")
    assert error_of("apl", apl("∇R←F X", "R←1", ":EndIf", "∇")) == (
        "parse error: :EndIf has no matching opening word\n  :EndIf\n  ^^^^^^")
    assert error_of("apl", apl("∇R←F X", "2→", "∇")) == (
        "parse error: → needs a condition on its right\n  2→\n   ^")


def test_dyadic_call_of_a_monadic_tradfn():
    src = apl("∇R←F X", "R←X", "∇", "1 F 2")
    assert first_line(error_of("apl", src)) == "domain error: ∇F has no dyadic definition"


# ---- control structures ----

@pytest.mark.parametrize(
    "source, display",
    [
        (apl(":If 1", "'yes'", ":Else", "'no'", ":EndIf"), "yes"),
        (apl(":If 0", "'yes'", ":Else", "'no'", ":End"), "no"),
        (apl("x←2", ":If x=1", "'one'", ":ElseIf x=2", "'two'", ":Else", "'many'", ":EndIf"), "two"),
        (apl("x←5", ":If x=1", "'one'", ":ElseIf x=2", "'two'", ":EndIf", "x"), "5"),
        (apl("i←0 ⋄ s←0", ":While i<10", "i←i+1", "s←s+i", ":EndWhile", "s"), "55"),
        (apl("i←0", ":Repeat", "i←i+1", ":Until i≥7", "i"), "7"),
        (apl("s←0", ":For i :In 1 2 3 4", "s←s+i×i", ":EndFor", "s"), "30"),
        (apl("s←0", ":For a b :In (1 2) (3 4)", "s←s+a×b", ":EndFor", "s"), "14"),
        (apl("n←0", ":For c :In 'ab' 'cde'", "n←n+⍴c", ":EndFor", "n"), "5"),  # items are opened
        (apl("x←3", ":Select x", ":Case 1", "'one'", ":CaseList 2 3", "'two or three'", ":Else", "'other'",
             ":EndSelect"), "two or three"),
        (apl("x←9", ":Select x", ":Case 1", "'one'", ":Else", "'other'", ":EndSelect"), "other"),
        (apl("x←'ab'", ":Select x", ":Case 'ab'", "'text'", ":EndSelect"), "text"),
        (apl("i←0", ":While 1", "i←i+1", ":If i=4", ":Leave", ":EndIf", ":EndWhile", "i"), "4"),
        (apl("s←0", ":For i :In 1 2 3 4 5", ":If i=3", ":Continue", ":EndIf", "s←s+i", ":EndFor", "s"), "12"),
        # :AndIf and :OrIf test lazily: the division by zero is never reached.
        (apl(":If 0", ":AndIf 1÷0", "'yes'", ":Else", "'no'", ":EndIf"), "no"),
        (apl(":If 1", ":OrIf 1÷0", "'yes'", ":EndIf"), "yes"),
        (apl(":If 1", ":AndIf 0", ":OrIf 1", "'yes'", ":EndIf"), "yes"),
        (apl(":If 1", ":AndIf 0", ":OrIf 0", "'yes'", ":Else", "'no'", ":EndIf"), "no"),
        # Nesting.
        (apl("n←0", ":For i :In 1 2 3", ":For j :In 1 2 3", ":If i<j", "n←n+1", ":EndIf", ":EndFor", ":EndFor",
             "n"), "3"),
        (apl("k←0 ⋄ t←0", ":While k<3", "k←k+1", ":Select k", ":Case 2", "t←t+10", ":Else", "t←t+1",
             ":EndSelect", ":EndWhile", "t"), "12"),
        # Functions named by the program are functions in conditions too.
        (apl("∇R←POS X", "R←X>0", "∇", ":If POS 3", "'pos'", ":EndIf"), "pos"),
        (apl(":If {⍵>2} 3", "'big'", ":EndIf"), "big"),
    ],
)
def test_control_structures(source, display):
    assert display_of("apl", source) == display


@pytest.mark.parametrize(
    "source, display",
    [
        (apl("∇R←SIGN X", ":If X>0", "R←1", ":ElseIf X<0", "R←¯1", ":Else", "R←0", ":EndIf", "∇",
             "(SIGN 5) (SIGN ¯5) (SIGN 0)"), "1 ¯1 0"),
        (apl("∇R←FIRST V;I", "R←0", ":For I :In V", ":If I>10", "R←I", ":Return", ":EndIf", ":EndFor", "∇",
             "FIRST 3 14 15 92"), "14"),
        (apl("∇R←COLLATZ N", "R←0", ":While N≠1", "R←R+1", ":If 0=2|N", "N←N÷2", ":Else", "N←1+3×N", ":EndIf",
             ":EndWhile", "∇", "COLLATZ 27"), "111"),
        (apl("∇R←F X", "R←0", ":Repeat", "R←R+X", ":Until R>20", "∇", "F 7"), "21"),
        # A label line inside a body and a → branch around a control structure.
        (apl("∇R←F X", "R←0", "→(X=0)⍴DONE", ":For I :In 1 2 3", "R←R+I", ":EndFor", "DONE:", "∇", "(F 0) (F 1)"),
         "0 6"),
    ],
)
def test_control_in_definitions(source, display):
    assert display_of("apl", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        (apl(":If 1", "2"), "parse error: this block needs a :EndIf\n  2\n  ^"),
        (apl(":If", "2", ":EndIf"), "parse error: this control word needs a condition\n  :If\n  ^^^"),
        (apl(":If 1", "2", ":ElseIf", "3", ":EndIf"),
         "parse error: this control word needs a condition\n  :ElseIf\n  ^^^^^^^"),
        (apl(":Repeat 5", "1", ":Until 1"), "parse error: :Repeat takes no condition\n  :Repeat 5\n  ^^^^^^^"),
        (apl(":Repeat", "1", ":End"), "parse error: this control word needs a condition\n  :End\n  ^^^^"),
        (apl(":For i", "1", ":EndFor"), "parse error: :For needs an :In\n  :For i\n  ^^^^"),
        (apl(":For :In 1 2", "1", ":EndFor"), "parse error: :For needs a name to bind\n  :For :In 1 2\n  ^^^^"),
        (apl(":For i 3 :In 1 2", "1", ":EndFor"),
         "parse error: :For binds names, one per item\n  :For i 3 :In 1 2\n         ^"),
        (apl(":For i :In", "1", ":EndFor"), "parse error: :In needs a value\n  :For i :In\n  ^^^^"),
        (apl(":Select 1", "2", ":EndSelect"), "parse error: this block needs a :EndSelect\n  :Select 1\n  ^^^^^^^"),
        (apl(":Select 1", ":If 1", ":EndIf", ":EndSelect"),
         "parse error: expected :EndSelect here, not :If\n  :If 1\n  ^^^"),
        (apl(":Select 1", ":Else", "2", ":Case 1", ":EndSelect"),
         "parse error: :Case has no matching opening word\n  :Case 1\n  ^^^^^"),
        (apl(":If 1", ":EndWhile", ":EndIf"),
         "parse error: :EndWhile has no matching opening word\n  :EndWhile\n  ^^^^^^^^^"),
        (apl(":If :If 1", "2", ":EndIf"), "parse error: unexpected :If\n  :If :If 1\n      ^^^"),
    ],
)
def test_control_errors(source, message):
    assert error_of("apl", source) == message


def test_leave_outside_a_loop():
    src = apl("∇R←F X", "R←1", ":Leave", "∇", "F 0")
    assert run_apl(src) == 1
    assert first_line(error_of("apl", src, control_strictness="strict")) == (
        "parse error: :Leave belongs inside a loop")
    inside = apl("∇R←F X", "R←0", ":While 1", ":If 1", ":Leave", ":EndIf", ":EndWhile", "∇", "F 0")
    assert run_apl(inside, control_strictness="strict") == 0


def test_return_ignores_the_rest_of_its_line():
    assert run_apl(apl("∇R←F X", "R←1", ":Return 5", "R←2", "∇", "F 0")) == 1
