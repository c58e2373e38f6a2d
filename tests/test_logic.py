"""The boolean dyads not-or and not-and, and the APL bit-wise verbs."""
import pytest

from conftest import error_of, first_line, run_apl as _run_apl, run_j as _run_j


def plain(v):
    return v.tolist() if hasattr(v, "tolist") else v


@pytest.mark.parametrize(
    "source, expected",
    [
        ("1 +: 0", 0),
        ("0 +: 0", 1),
        ("1 *: 1", 0),
        ("0 *: 1", 1),
        ("(_1 * 0.0) +: 0", 1),
        ("1.00000000000001 *: 1", 0),
        ("0 1 0 1 +: 0 0 1 1", [1, 0, 0, 0]),
        ("1 0 *: 1", [0, 1]),
        ("(2 2 $ 0 1 1 0) *: 1 0", [[1, 0], [1, 1]]),
        ("$ (i. 0) +: 1", [0]),
    ],
)
def test_boolean_j(source, expected):
    assert plain(_run_j(source)) == expected


@pytest.mark.parametrize("source", ["2 +: 1", "'a' *: 1", "1 0 +: 0 0.5", "1 +: 1j1"])
def test_boolean_errors(source):
    assert first_line(error_of("j", source)) == "domain error: this verb reads values of 0 or 1"


@pytest.mark.parametrize(
    "source, expected",
    [
        ("5 ⊤∧ 3", 1),
        ("5 ⊤∨ 3", 7),
        ("5 ⊤≠ 3", 6),
        ("5 ⊤= 3", -7),
        ("5 ⊤⍲ 3", -2),
        ("5 ⊤⍱ 3", -8),
        ("⊤⍱ 0", -1),
        ("⊤∨ 5", 5),
        ("⊤ ∨ 5", 5),
        ("5 ⊤^ 3", 1),
        ("3.0 ⊤∧ 1", 1),
        ("¯9223372036854775808 ⊤∨ 0", -9223372036854775808),
        ("5 6 7 ⊤∧ 3", [1, 2, 3]),
        ("1 ⍱ 0", 0),
        ("0 ⍲ 0 1", [1, 1]),
    ],
)
def test_bitwise_apl(source, expected):
    assert plain(_run_apl(source)) == expected


@pytest.mark.parametrize("source", ["2.5 ⊤∧ 1", "9223372036854775808 ⊤∧ 1", "'a' ⊤∨ 1", "1 2 ⊤∧ 'a'"])
def test_bitwise_errors(source):
    assert first_line(error_of("apl", source)) == (
        "domain error: a bit-wise function reads whole numbers that fit in 64 bits"
    )
