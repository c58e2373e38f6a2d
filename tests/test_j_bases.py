"""Number bases on complex and rational data, and how match, nub and the searches treat NaN,
tolerance and boxes."""
from fractions import Fraction

import pytest

from conftest import error_of, first_line, run_j as _run_j


def run_j(source, *args):
    v = _run_j(source, *args)
    return v.tolist() if hasattr(v, "tolist") else v


def same(got, want):
    """Equal values of equal Python types, element by element."""
    if isinstance(want, list):
        return isinstance(got, list) and len(got) == len(want) and all(same(g, w) for g, w in zip(got, want))
    return type(got) is type(want) and got == want


@pytest.mark.parametrize(
    "source, expected",
    [
        # decode off the real axis
        ("2j0 0j1 #. 1 1", 1 + 1j),
        ("#. 1j1 1", 3 + 2j),
        ("3 #. 1j1 2", 5 + 3j),
        ("0j1 #. 1 0 0 0", -1j),
        # a complex sum back on the real axis narrows
        ("0j1 #. 1 0 1", 0),
        # complex data on the real axis takes the float path and narrows
        ("10 #. 1j0 2j0", 12),
        ("2 #. 1.5j0 1", 4),
        # zero times infinity counts as zero in complex products
        ("_ 0j1 #. 1 2", 2 + 1j),
        # empty radices against a scalar digit: the kind of the zero
        ("(0$0) #. 1j1", 0j),
        ("(0$0) #. 1j0", 0j),
        ("(0$0) #. 1r2", False),
        ("(0$0) #. 1.5", 0.0),
        ("(0$0) #. 2", 0.0),
        ("(0$0) #. 1", 0),
        ("'' #. 2", 0.0),
        # encode with complex numbers or radices
        ("2 #: 3j1", -1 + 1j),
        ("0 2 #: 3j1", [2 + 0j, -1 + 1j]),
        ("2 2 #: 1j1 3j_2", [[1 + 0j, -1 + 1j], [-1 + 1j, 1 + 0j]]),
        ("0j1 #: 5", 0),
        ("0 0j1 #: 5", [-5j, 0j]),
        # binary digits off the real axis, within the width of the magnitude
        ("#: 3j1", [0j, -1 + 1j]),
        ("#: 1j1 2", [[1 + 0j, -1 + 1j], [1 + 0j, 0j]]),
        ("#: 0j0.5", [0.5j]),
        # rationals keep their fraction in the last digit
        ("#: 5r2", [Fraction(1), Fraction(1, 2)]),
        ("#: _5r2", [Fraction(0), Fraction(3, 2)]),
        ("#: 1r2 3", [[Fraction(0), Fraction(1, 2)], [Fraction(1), Fraction(1)]]),
        ("{: #: 1r2 + 2^70x", Fraction(1, 2)),
        ("# #: 1r2 + 2^70x", 71),
        ("1r2 #: 3r4", Fraction(1, 4)),
        # whole numbers beyond 64 bits go exactly
        ("#: - 2^70x", [1] + [0] * 70),
        ("# #: 2^100x", 101),
        # a float branch mixes exact digits of whole values with tolerant ones
        ("#: 2.5 _3", [[1.0, 0.5], [0.0, 1.0]]),
    ],
)
def test_bases(source, expected):
    assert same(run_j(source), expected)


def test_big_binary_digits_are_exact():
    assert run_j("#: 2^100x") == [1] + [0] * 100
    assert run_j("#: 1e300") == [float(c) for c in bin(int(1e300))[2:]]


@pytest.mark.parametrize(
    "source, message",
    [
        ("1 2 3 #. 1j1 2", "length error: 3 radices for 2 digits"),
        ("'a' #. 1j1", "domain error: decode needs numeric data"),
        ("'' #. 1", "domain error: decode reads digits of a kind the radices cannot"),
        ("(0$a:) #. 1", "domain error: decode reads digits of a kind the radices cannot"),
        ("(2$a:) #. 0$0.5", "domain error: decode reads digits of a kind the radices cannot"),
        ("'ab' #. ''", "length error: 2 radices for 0 digits"),
        ("(<1) #: 1j1", "domain error: encode needs numeric data"),
        ("#: _j1", "domain error: cannot encode an infinite value"),
        ("#: 'a'", "domain error: encode needs numeric data"),
    ],
)
def test_base_errors(source, message):
    assert first_line(error_of("j", source)) == message


@pytest.mark.parametrize(
    "source, expected",
    [
        # the match primitive: a NaN matches a NaN, inside boxes too; a complex NaN never
        ("(<_.) -: <_.", True),
        ("(1;_.) -: 1;_.", True),
        ("(<_.j1) -: <_.j1", False),
        # tolerance reaches inside boxes
        ("(1;2.5) -: 1;2.5+2^_50", True),
        ("(1;2.5) -: 1;2.5+2^_40", False),
        ("1 -:!.0 ] 1 + 2^_45", False),
        # nub compares boxes as the match primitive does
        ("# ~. (<_.),(<_.)", 1),
        ("# ~. _. , _.", 2),
        ("# ~. 1 ; 1.0", 1),
        ("# ~. 1.5 ; 1.5+2^_50", 1),
        # searches find no NaN, not inside boxes either, but are tolerant there
        ("(<_.) e. <_.", False),
        ("(<_.) i. <_.", 1),
        ("(1.5;_.) i. <_.", 2),
        ("_. 1 i. _. 1", [2, 1]),
        ("(<1.5) i. <1.5+2^_50", 0),
        ("(1;2;<3.0) i. <3", 2),
    ],
)
def test_match_modes(source, expected):
    assert run_j(source) == expected
