import numpy as np
import pytest

from conftest import display_of, error_of, first_line, run_j


@pytest.mark.parametrize(
    "source, shown",
    [
        ("1 2 3 p. 2", "17"),
        ("3!:0 ] 1 2 3x p. 2", "64"),
        ("3!:0 ] 1 2 3 p. 2", "8"),
        ("1 2 3 p. 0 1 2 3", "1 6 17 34"),
        ("1r2 1 p. 1", "3r2"),
        ("3!:0 ] 1r2 1 p. 1r2", "128"),
        ("(1;1 2) p. 3", "2"),
        ("(<1 2) p. 3", "2"),
        ("3!:0 ] (1x;1 2) p. 3", "64"),
        ("(<2 2$3 0 4 2) p. 2", "19"),
        ("(<2 2$3x 0 4 _1) p. 2", "5"),
        ("(<2 2$3x 0 4 _2) p. 2", "4"),
        ("(<2 2$1 0.5) p. 4", "4"),
        ("1 2 3 p. 1j1", "3j8"),
        ("1j1 2 p. 1 2", "3j1 5j1"),
        ("3!:0 ] 1j1 2 p. 1", "16"),
        ("(0$0) p. 5", "0"),
        ("1 2 3 p. _.", "_."),
        ("1 _. 3 p. 2", "_."),
        ("_ 2j1 p. 1", "_j1"),
        ("(2 3$1 2 3 4 5 6) p. 2", "17 38"),
    ],
)
def test_evaluation(source, shown):
    assert display_of("j", source) == shown


@pytest.mark.parametrize(
    "source, message",
    [
        ("_ __ p. 1", "NaN error: this polynomial has no value here"),
        ("'ab' p. 1", "domain error: a polynomial's coefficients are numbers"),
        ("(1;2;3) p. 1", "length error: the root form of a polynomial is `multiplier ; roots`, and this one has 3 boxes"),
        ("(1 2;3) p. 1", "rank error: a polynomial's multiplier is one number, and this one has rank 1"),
        ("(1;2 2$3) p. 1", "rank error: a polynomial's roots are a list, and these have rank 2"),
        ("(<2 3$3) p. 1", "length error: a sparse polynomial's rows are `coefficient, exponent`, and these have 3 columns"),
        ("(<2 2 2$3) p. 1", "rank error: a sparse polynomial is a table of terms, and this has rank 3"),
    ],
)
def test_evaluation_errors(source, message):
    assert first_line(error_of("j", source)) == message


def test_many_points_agree_with_numpy():
    y = np.linspace(-3, 3, 200001)
    got = run_j("1.5 _2 0.25 3 p. {x}", y)
    np.testing.assert_allclose(np.asarray(got.tolist()), np.polyval([3, 0.25, -2, 1.5], y), rtol=1e-12)


def test_many_points_keep_the_nan_rule():
    y = np.linspace(-3, 3, 200001)
    y[150000] = np.inf
    assert first_line(error_of("j", "_ __ p. {x}", y)) == "NaN error: this polynomial has no value here"


@pytest.mark.parametrize(
    "source, shown",
    [
        ("p.. 1 2 3", "2 6"),
        ("3!:0 p.. 1 2 3", "4"),
        ("p.. 1.5 2.5 0.5", "2.5 1"),
        ("p.. 5", "0"),
        ("p.. ''", "0"),
        ("3!:0 p.. 1 2 3x", "64"),
        ("p.. 1r2 1r3", "1r3"),
        ("p.. <2 2$3 0 4 2", "0 8"),
        ("p.. <2 2$1 1 5 1", "5"),
        ("3!:0 p.. <2 2$3 0 4 2x", "64"),
        ("p.. 1;1 2", "_3 2"),
        ("0 p.. 1;1 2", "0 2 _3r2 1r3"),
        ("p.. 1;1.5 2", "_3.5 2"),
        ("0 p.. 1 2 3", "0 1 1 1"),
        ("3!:0 ] 0 p.. 1 2 3", "8"),
        ("0 p.. 1 1x", "0 1 1r2"),
        ("3!:0 ] 0 p.. 2 4x", "64"),
        ("0.5 p.. 1 2x", "0.5 1 1"),
        ("2.5 p.. 0$0", "2.5"),
        ("3!:0 ] 3x p.. 0$0", "64"),
    ],
)
def test_derivative_and_integral(source, shown):
    assert display_of("j", source) == shown


@pytest.mark.parametrize(
    "source, message",
    [
        ("0 p.. ''", "domain error: a polynomial's coefficients are numbers"),
        ("p.. <2 2$1 2.5", "domain error: a sparse polynomial's exponent is a whole number at or above zero"),
        ("0 p.. <2 2$1 _1", "domain error: a sparse polynomial's exponent is a whole number at or above zero"),
        ("p.. <2 2$1x _1", "domain error: a sparse polynomial's exponent is a whole number at or above zero"),
        ("p.. <2 2$1 4294967296", "limit error: a result of 4294967297 elements is past the 4294967296-element ceiling"),
    ],
)
def test_derivative_and_integral_errors(source, message):
    assert first_line(error_of("j", source)) == message


@pytest.mark.parametrize(
    "source, shown",
    [
        ("0 (1 H. 1) 0.5", "0"),
        ("0 (1 H. 1) 'ab'", "0 0"),
        ("(1 1 H. 1) 0.5", "2"),
        ("(_2 H. 1) 3", "_0.5"),
        ("(1 H. 1) 1", "2.71828"),
        ("((0$0) H. (0$0)) 1", "2.71828"),
        ("(1 H. (0$0)) 2", "_"),
        ("5 (1 H. (0$0)) 0.5", "1.9375"),
        ("1 (1 H. 1) 0j_", "1"),
        ("(1 H. 1) 1j1", "1.46869j2.28736"),
        ("(1 H. 1) 0 1", "1 2.71828"),
        ("(1 H. 1) _.", "_."),
    ],
)
def test_hypergeometric(source, shown):
    assert display_of("j", source) == shown


@pytest.mark.parametrize(
    "source, message",
    [
        ("(1 H. (0$0)) 1", "domain error: the hypergeometric series did not converge within 65536 terms"),
        ("_1 (1 H. 1) 0.5", "domain error: m H. n sums a nonnegative number of terms"),
        ("1.5 (1 H. 1) 0.5", "domain error: a term count for m H. n needs an integer"),
        ("(1 H. 1) 0j_", "NaN error: the hypergeometric series has no value at an infinite argument"),
        ("(1 H. 1) 'a'", "domain error: a polynomial's coefficients are numbers"),
    ],
)
def test_hypergeometric_errors(source, message):
    assert first_line(error_of("j", source)) == message
