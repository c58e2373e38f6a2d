"""J's dyadic format by specification."""
import pytest

from conftest import error_of, first_line, run_j


@pytest.mark.parametrize(
    "src, want",
    [
        ('10j2 ": 3.14159', "      3.14"),
        ('_10j2 ": 1234.5', "    1.23e3"),
        ('_10j2 ": 0.0015', "   1.50e_3"),
        ('0 ": 1 2 3', "1 2 3"),
        ('5 ": 2.5', "    2"),
        ('5j2 ": 0.125', " 0.12"),
        ('5j2 ": 1.005', " 1.00"),
        ('3j2 ": 123.456', "***"),
        ('3j5 ": 1', "***"),
        ('5j2 ": 1j2', " 1.00"),
        ('10 ": _', "         _"),
        ('10 ": __', "        __"),
        # every cell right-justified, negative ones too
        ('8j2 ": _2.5 2.5', "   _2.50    2.50"),
        # a natural width counts the sign; a value that rounds to zero loses it and still fits
        ('0j2 ": _0.001 1', "0.00 1.00"),
        ('0 ": _5 _10', "_5 _10"),
        # scaled form moves its exponent when rounding carries past ten
        ('_12j3 ": 1e23 9.9996e10', "    1.000e23    1.000e11"),
        ('_8j1 ": 0', "   0.0e0"),
        ('4 5j1 ": 2 2 $ 1 _2 3 4', ["   1 _2.0", "   3  4.0"]),
    ],
)
def test_fields(src, want):
    got = run_j(src)
    got = got if isinstance(got, str) else ["".join(r) for r in got.tolist()]
    assert got == want


def test_boxed_data_takes_its_default_format():
    assert run_j('1 ": <1 2').tolist() == run_j('": <1 2').tolist()


@pytest.mark.parametrize(
    "src, msg",
    [
        ("1 2 \": 'ab'", "domain error: format by specification takes numbers"),
        ('3 ": <1 2', "domain error: boxed data is written as it stands, and takes 0, 1 or 2 as its specification"),
        ('1 2 3 ": <1', "length error: 3 specification value(s) for boxed data"),
        ('5 6 7 ": 1 2', "length error: 3 specification value(s) for 2 column(s)"),
        ('0.5 ": 1', "domain error: a format specification is whole numbers"),
        ("'a' \": 1", "domain error: a format specification is numbers"),
        ('(2^40) ": 1', "limit error: a result of 1099511627776 elements is past the 4294967296-element ceiling"),
        ('0j70000 ": 1', "limit error: format writes at most 65535 decimals"),
        ('(2^31) ": 1 2 3', "limit error: a result of 6442450944 elements is past the 4294967296-element ceiling"),
    ],
)
def test_errors(src, msg):
    assert first_line(error_of("j", src)) == msg
