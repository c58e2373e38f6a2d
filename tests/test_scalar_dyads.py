"""Scalar dyads from J: result kinds, the float re-run after an integer overflow, the float
rules and the tolerant comparison."""
import math

import pytest

from conftest import error_of, first_line, run_j


@pytest.mark.parametrize(
    "source, expected",
    [
        ("1 % 0", math.inf),
        ("0 % 0", 0.0),
        ("2 + 3", 5),
        ("2 ^ 3", 8.0),  # integer powers stop at 0 and 1
        ("2 ^ 1", 2),
        ("2147483648 * 4294967296", 9.223372036854776e18),  # the product leaves 64 bits
        ("_4294967296 * 2147483648", -(2**63)),  # exactly the smallest integer
        ("9223372036854775807 + 1", 9.223372036854776e18),
        ("1 * 0", False),  # two booleans that can only make 0 and 1 stay boolean
        ("1 + 1", 2),
        ("3 | _7", 2),
        ("_3 | 7", -2),
        ("0.1 | 0.3", 0.0),
        ("1 ^. 1", 0.0),
        ("1 = 1 + 2 ^ _45", True),
        ("1 = 1 + 2 ^ _44", False),
        ("0 = 1e_300", False),
        ("3j0 < 4", True),
    ],
)
def test_values_and_kinds(source, expected):
    got = run_j(source)
    assert got == expected
    assert type(got) is type(expected)


@pytest.mark.parametrize(
    "source, message",
    [
        ("_ - _", "NaN error: `_ - _` has no value"),
        ("0 * _ - _", "NaN error: `_ - _` has no value"),
        ("'a' + 1", "type error: cannot mix character and numeric data"),
        ("'a' < 'b'", "type error: cannot order character data; only equality applies"),
        ("3j4 >. 5", "domain error: complex numbers have no order; only equality (=, ~:) applies to them"),
        ("1 2 + 1 2 3", "length error: arguments do not agree: left shape 2, right shape 3"),
        # The kinds decide even when there is nothing to compare.
        ("(0$'a') < 0$'b'", "type error: cannot order character data; only equality applies"),
        ("(0$<1) < 0$<2", "type error: cannot do arithmetic on boxed values; open them first (J `>`, APL `⊃`)"),
        ("(0$'a') < i. 0", "type error: cannot compare character and numeric data"),
    ],
)
def test_errors(source, message):
    assert first_line(error_of("j", source)) == message


def test_one_overflow_makes_every_element_float():
    values = [0] * 99999 + [2**63 - 1]
    got = run_j("{x} + 1", values)
    assert got.dtype == "float"
    items = got.tolist()
    assert items[0] == 1.0 and items[-1] == 9.223372036854776e18
    assert run_j("{x} + 1", [0] * 99999 + [5]).dtype == "integer"


def test_zero_times_infinity_in_a_long_list():
    # The fast loop makes a NaN; the J rule makes it 0, also above the parallel threshold.
    got = run_j("{x} * {y}", [0.0] * 100000, [math.inf] * 100000)
    assert set(got.tolist()) == {0.0}


@pytest.mark.parametrize(
    "source, expected",
    [
        ("(<1 2) = <1 2", True),
        ("(<1 2) ~: <1 2", False),
        ("(<1 2) = <1 3", False),
        ("(1;'ab';<<2) = 1;'ab';<<2", [True, True, True]),
        ("(1;'ab') = <'ab'", [False, True]),
        ("(<1.0) = <1 + 1e_15", True),
        ("(<1 2) = <2 $ <1 2", False),
        ("$ (0$<1) = 0$<2", [0]),
    ],
)
def test_boxes_compare_by_matching(source, expected):
    got = run_j(source)
    assert (got.tolist() if hasattr(got, "tolist") else got) == expected
