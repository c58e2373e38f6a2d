"""APL's dyadic format by specification under both settings of format_spec."""
import pytest

from conftest import error_of, first_line, run_apl


def got(src, mode):
    r = run_apl(src, format_spec=mode)
    r = r if isinstance(r, str) else r.tolist()
    return ["".join(row) for row in r] if r and isinstance(r[0], list) else r


@pytest.mark.parametrize(
    "src, plain, padded",
    [
        ("2⍕3.14159", " 3.14", " 3.14"),
        ("6 2⍕1.005", "  1.00", "  1.01"),
        ("6 2⍕0.125", "  0.13", "  0.13"),
        ("0 0⍕2.5", " 3", " 3"),
        ("8 2⍕¯0.001", "   ¯0.00", "   ¯0.00"),
        ("8 2⍕¯0.0", "    0.00", "    0.00"),
        ("10 ¯3⍕12345.678", "    1.23E4", " 1.23E4   "),
        ("8 ¯1⍕1234", "     1E3", " 1.E3   "),
        ("8 ¯2⍕0.00123", "  1.2E¯3", "1.2E¯3  "),
        ("8 ¯3⍕9.996", "  1.00E1", "1.00E1  "),
        ("3 1⍕123.45", None, "***"),
        ("5 0⍕'abc'", "    a    b    c", "    a    b    c"),
        ("5J2⍕3.14159", " 3.14", " 3.14"),
        ("8 2⍕1 ¯2.5", "    1.00   ¯2.50", "    1.00   ¯2.50"),
        ("4 0 6 1⍕2 2⍴1 2.25 3 4", ["   1   2.3", "   3   4.0"], ["   1   2.3", "   3   4.0"]),
        ("⍴2⍕2 0⍴0", [2, 0], [2, 0]),
        ("⍴2⍕0 3⍴0", [0, 3], [0, 3]),
    ],
)
def test_fields(src, plain, padded):
    if plain is not None:
        assert got(src, "plain") == plain
    assert got(src, "padded") == padded


@pytest.mark.parametrize(
    "src, msg",
    [
        ("3 1⍕123.45", "domain error: 123.5 does not fit a field 3 wide"),
        ("5 2 3⍕1 2", "length error: 3 specification value(s) for 2 column(s)"),
        ("¯1 2⍕1", "domain error: a format width is nonnegative"),
        ("1.5 2⍕1", "domain error: a format specification is whole numbers"),
        ("5 2⍕⊂1 2", "not supported yet: format by specification of a nested array is not supported yet"),
        ("(2*40) 2⍕1", "limit error: a result of 1099511627776 elements is past the 4294967296-element ceiling"),
        ("0 70000⍕1", "limit error: format writes at most 65535 decimals"),
        ("(2*31) 0 (1+2*31) 0⍕1 2", "limit error: a result of 4294967297 elements is past the 4294967296-element ceiling"),
    ],
)
def test_errors(src, msg):
    assert first_line(error_of("apl", src)) == msg


def test_most_decimals_under_plain_are_exact():
    t = got("0 65535⍕0.1", "plain")
    assert len(t) == 65538 and t.startswith(" 0.1000000000000000055511151231257827")
