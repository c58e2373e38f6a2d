"""APL dfn operators applied to their operands: functions and arrays, known or computed."""

import pytest

from conftest import error_of, first_line, run_apl


def same(got, want):
    return (got.tolist() if isinstance(want, list) else got) == want


@pytest.mark.parametrize(
    "source, want",
    [
        # function operands
        ("- {⍺⍺ ⍵} 3", -3),
        ("op←{⍺⍺ ⍺⍺ ⍵} ⋄ (×∘2) op 3", 12),
        ("+ {⍺⍺/⍵} 1 2 3", 6),
        ("2 - {⍺ ⍺⍺ ⍵} 5", -3),
        ("(+ {⍺⍺/⍵}) 4 5", 9),
        # dyadic operators: a function or an array on the right
        ("- {⍺⍺ ⍵⍵ ⍵} | ¯5", -5),
        ("+ {⍺⍺ ⍵⍵ ⍵} - 3", -3),
        ("- {⍵⍵ ⍺⍺ ⍵} 10 ⊢ 4", 6),
        ("op←{⍺⍺ ⍵⍵ ⍵} ⋄ - op | ¯5", -5),
        # array operands, known at compile time
        ("2 {⍺⍺+⍵} 3", 5),
        ("2 {⍺⍺ ⍵} 3", [2, 3]),
        ("(1+1) {⍺⍺+⍵} 3", 5),
        ("(1 2 {⍺⍺+⍵}) 3", [4, 5]),
        # array operands computed when the program runs
        ("n←5 ⋄ n {⍺⍺+⍵} 3", 8),
        ("n←5 ⋄ (n+1) {⍺⍺+⍵} 3", 9),
        ("n←2 ⋄ - {⍺⍺ ⍵⍵+⍵} n 3", -5),
        ("op←{⍺⍺+⍵} ⋄ n←2.5 ⋄ f←n op ⋄ f 1", 3.5),
        # the operand is read where the function is made: f keeps n as it was then
        ("n←1 ⋄ f←n {⍺⍺+⍵} ⋄ (f 1),(n←10),f 1", [2, 10, 2]),
        ("n←1 ⋄ (n {⍺⍺+⍵} 1),(n←10),n {⍺⍺+⍵} 1", [11, 10, 2]),
        # operators used inside dfns and inside other operators
        ("op←{⍺⍺ ⍵} ⋄ f←{- op ⍵} ⋄ f 4", -4),
        ("{+{⍺⍺ ⍵} ⍵} 3", 3),
        ("in←{⍺⍺ ⍵} ⋄ out←{⍺⍺ in ⍵} ⋄ - out 5", -5),
        ("in←{⍺⍺ ⍵} ⋄ out←{(⍺⍺∘-) in ⍵} ⋄ | out 5", 5),
        ("in←{⍺⍺ ⍵⍵ ⍵} ⋄ out←{⍵⍵ in ⍺⍺ ⍵} ⋄ - out | ¯5", 5),
        ("in←{⍺⍺+⍵} ⋄ out←{⍺⍺ in ⍵} ⋄ 3 out 4", 7),
    ],
)
def test_dfn_operator_application(source, want):
    assert same(run_apl(source), want)


@pytest.mark.parametrize(
    "source, message",
    [
        ("+ {⍺⍺ ⍵⍵ ⍵}",
         "parse error: ⍵⍵ needs an operand on the operator's right\n  + {⍺⍺ ⍵⍵ ⍵}\n    ^^^^^^^^^"),
        ("{⍺⍺+⍵} 1", "parse error: ⍺⍺ needs an operand on the operator's left\n  {⍺⍺+⍵} 1\n  ^^^^^^"),
        ("n←1 ⋄ m←2 ⋄ n {⍺⍺ ⍵⍵ ⍵} m 3",
         "not supported yet: both operands of an operator computed at once is not supported yet\n"
         "  n←1 ⋄ m←2 ⋄ n {⍺⍺ ⍵⍵ ⍵} m 3\n              ^"),
        ("- {⍺⍺ ⍵⍵ ⍵} (", "parse error: unmatched (\n  - {⍺⍺ ⍵⍵ ⍵} (\n              ^"),
    ],
)
def test_dfn_operator_errors(source, message):
    assert error_of("apl", source) == message


def test_computed_operand_errors_arise_when_run():
    # Not foldable at compile time, so the operand stays computed and fails at the call.
    assert first_line(error_of("apl", "(2÷0) {⍺⍺+⍵} 1")).startswith("domain error: ")
    assert run_apl("f←m {⍺⍺+⍵} ⋄ 1") == 1
    assert first_line(error_of("apl", "f←m {⍺⍺+⍵} ⋄ f 1")).startswith("value error: ")


def test_reading_that_did_not_compile_fails_when_picked():
    # With an array ⍺⍺, ⍺⍺⍨ does not compile; the function reading still runs.
    assert run_apl("- {⍺⍺⍨ ⍵} 3") == 0
    assert first_line(error_of("apl", "2 {⍺⍺⍨ ⍵} 3")) == "parse error: ⍨ needs a function to its left"
