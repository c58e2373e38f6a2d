"""APL ⌹[8] and ⌹[9] (polynomial product and division) and x ⊢[m] y (choice by a mask)."""
import pytest

from conftest import display_of, error_of, first_line, run_apl


def val(v):
    return v.tolist() if hasattr(v, "tolist") else v


@pytest.mark.parametrize(
    "source, expected, kind",
    [
        ("1 2 ⌹[8] 1 3", [1, 5, 6], int),
        ("0.5 ⌹[8] 2 4", [1, 2], int),
        ("1 ⌹[8] 2.5", [2.5], float),
        ("1e16 ⌹[8] 1", [1e16], float),
    ],
)
def test_poly_multiply(source, expected, kind):
    got = val(run_apl(source))
    assert got == expected and all(type(v) is kind for v in got)


@pytest.mark.parametrize(
    "source, quotient, remainder",
    [
        ("1 2 3 ⌹[9] 1 1", [-1, 3], [2]),
        ("1 2 3 4 5 ⌹[9] 1 0 1", [-2, 4, 5], [3, -2]),
        ("1 2 ⌹[9] 2", [0.5, 1.0], []),
    ],
)
def test_poly_divide(source, quotient, remainder):
    assert val(run_apl(f"1⊃{source}")) == quotient
    assert val(run_apl(f"2⊃{source}")) == remainder


@pytest.mark.parametrize(
    "source, message",
    [
        ("1 2 ⌹[9] 1 2 3", "not supported yet: ⌹[9] where the dividend has fewer coefficients than the divisor is not supported yet"),
        ("(2 2⍴1) ⌹[8] 1", "not supported yet: ⌹[8] and ⌹[9] over an array of rank 2 or more is not supported yet"),
        ("⍬ ⌹[8] 1 2", "length error: the left polynomial is a polynomial, and has no coefficients"),
        ("1 ⌹[9] ⍬", "length error: the divisor is a polynomial, and has no coefficients"),
        ("'ab' ⌹[9] 1", "domain error: the dividend takes numbers"),
        ("1 ⌹[8] 1J1", "domain error: the right polynomial takes numbers"),
        ("1 2 3 ⊢[0 2 1] 4 5 6", "domain error: ⊢[m] selects with a mask of 0s and 1s"),
        ("1 2 3 ⊢[0 1] 4 5 6", "length error: ⊢[m] selects between arguments that do not agree: 2 and 3"),
        ("(2 2⍴1) ⊢[1 0] 5", "shape error: ⊢[m] selects between arguments that do not agree: 2 and 2 2"),
        ("⊢[1 0] 5", "domain error: ⊢[m] selects between two arguments and needs both"),
    ],
)
def test_errors(source, message):
    assert first_line(error_of("apl", source)) == message


@pytest.mark.parametrize(
    "source, expected",
    [
        ("1 2 3 ⊢[0 1 0] 4 5 6", [1, 5, 3]),
        ("'abc' ⊢[1 0 1] 'xyz'", "xbz"),
        ("1 2 3 ⊢[1] 9", [9, 9, 9]),
        ("7 ⊢[1 0] 8", [8, 7]),
        ("1 2 ⊢[0 1] 3.5 4.5", [1.0, 4.5]),
        ("m←1 0 ⋄ 1 0 ⊢[m] 3 4", [3, 0]),
    ],
)
def test_choose(source, expected):
    got = val(run_apl(source))
    assert (got if isinstance(expected, list) else "".join(got) if isinstance(got, list) else got) == expected


def test_choose_boxes_when_kinds_do_not_join():
    assert display_of("apl", "'ab' ⊢[0 1] 1 2").strip() == "a 2"
    assert val(run_apl("≢'ab' ⊢[0 1] 1 2")) == 2


@pytest.mark.parametrize(
    "source, expected",
    [
        ("10 ⊤[3] 123", [1, 2, 3]),
        ("2 ⊤[4] 5", [0, 1, 0, 1]),
        ("(,2) ⊤[2] 5", [0, 1]),
        ("0 ⊤[2] 5", [0, 5]),
        ("10 ⊤[0] 123 7", [[1, 0], [2, 0], [3, 7]]),
        ("2 ⊤[0] 8", [1, 0, 0, 0]),
        ("10 ⊤[0] 100", [1, 0, 0]),
        ("10 ⊤[0] 1", [1]),
        ("⍴10 ⊤[0] 0", [0]),
        ("10 ⊤[0] ¯1", [9]),
        ("2 ⊤[0] ¯8", [1, 0, 0, 0]),
        ("2 ⊤[0] ¯7", [1, 0, 0, 1]),
        ("10 ⊤[0] 5 ¯5", [[0, 9], [5, 5]]),
    ],
)
def test_encode_one_radix(source, expected):
    assert val(run_apl(source)) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        ("1 ⊤[0] 5", "domain error: ⊤[0] works its width out, and needs a radix above 1"),
        ("¯1 ⊤[0] 5", "domain error: ⊤[0] works its width out, and needs a radix above 1"),
        ("10 ⊤[0] 1.5", "domain error: ⊤[0] works its width out from whole numbers"),
        ("2 3 ⊤[2] 5", "length error: ⊤[N] repeats ONE radix, and this one has 2 values"),
        ("(1 1⍴2) ⊤[2] 5", "rank error: ⊤[N] encodes to one repeated radix, and this one is not a single value"),
        ("2.5 ⊤[2] 5", "domain error: ⊤[N] repeats one whole number as its radix"),
    ],
)
def test_encode_one_radix_errors(source, message):
    assert first_line(error_of("apl", source)) == message


@pytest.mark.parametrize(
    "source, expected",
    [
        ("1 2 3 ∘ 4 5 6", [[32]]),
        ("(2 2⍴1 2 3 4) ∘ 5 6", [[17], [39]]),
        ("1 2 3 ∘ 4 5", [[14]]),
        ("2 ∘ 3 4", [6, 8]),
        ("A←2 3⍴⍳6 ⋄ B←3 2⍴⍳6 ⋄ A∘B", [[22, 28], [49, 64]]),
    ],
)
def test_lone_jot_matrix_product(source, expected):
    assert val(run_apl(source)) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        ("'ab' ∘ 1 2", "domain error: a matrix product reads numbers"),
        ("(2 2 2⍴1) ∘ 1 2", "rank error: a matrix product reads arguments of rank 2 and below"),
    ],
)
def test_lone_jot_errors(source, message):
    assert first_line(error_of("apl", source)) == message
