"""J's b.: the characteristics of a verb (u b. 0, 1, _1) and the boolean and bit-wise functions
numbered 0 to 34."""
import pytest

from conftest import display_of, error_of, first_line


def shown(source):
    return display_of("j", source).rstrip("\n")


@pytest.mark.parametrize(
    "source, expected",
    [
        ("+ b. 0", "0 0 0"),
        ("3!:0 + b. 0", "8"),
        ("(+/) b. 0", "_ _ _"),
        ("+ b. 1", "0 $~ }.@$"),
        ("* b. 1", "1 $~ }.@$"),
        ("+ b. 1 5", "0 $~ }.@$"),
        ("- b. _1", "-"),
        ("1 (1 b.) 1", "1"),
        ("0 0 1 1 (1 b.) 0 1 0 1", "0 0 0 1"),
        ("0 0 1 1 (6 b.) 0 1 0 1", "0 1 1 0"),
        ("0 (14 b.) 0", "1"),
        ("12 (17 b.) 10", "8"),
        ("12 (22 b.) 10", "6"),
        ("1 (32 b.) 1", "2"),
        ("1 (32 b.) _9223372036854775808", "1"),
        ("_1 (32 b.) 1", "_9223372036854775808"),
        ("64 (33 b.) 1", "0"),
        ("_1 (33 b.) _1", "9223372036854775807"),
        ("_1 (34 b.) _1", "_1"),
        ("_100 (34 b.) _8", "_1"),
        ("_9223372036854775808 (34 b.) _8", "_1"),
        ("(9 b. 0 1) -: 0 (9 b.) 0 1", "1"),
    ],
)
def test_b_values(source, expected):
    assert shown(source) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        ("+ b. 2", "not supported yet: a verb characteristic other than 0, 1 and _1 is not supported yet"),
        ("+ b. ''", "not supported yet: a verb characteristic other than 0, 1 and _1 is not supported yet"),
        ("(+/) b. 1", "not supported yet: the identity function of +/ (u b. 1) is not supported yet"),
        ("2 (1 b.) 1", "domain error: 1 b. takes 0 and 1; 1 b. + 16 is the same function on every bit"),
        ("_3 b. 1", "domain error: m b. takes a number from 0 to 34"),
        ("1.5 (17 b.) 3", "domain error: a boolean function takes integers"),
    ],
)
def test_b_errors(source, message):
    assert first_line(error_of("j", source)) == message
