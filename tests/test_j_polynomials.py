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


@pytest.mark.parametrize(
    "coefficients, multiplier, multiplier_kind, roots, roots_kind",
    [
        ("6 _5 1", "1", 4, "3 2", 128),
        ("2 _3 1", "1", 4, "2 1", 128),
        ("1 0 1", "1", 1, "0j1 0j_1", 16),
        ("3 1", "1", 4, "_3", 8),
        ("3x 1x", "1", 64, "_3", 64),
        ("1r2 1", "1", 128, "_1r2", 128),
        ("1 _2 1", "1", 4, "1 1", 128),
        ("1 _3 3 _1", "_1", 4, "1 1 1", 128),
        ("1e_13 1", "1", 8, "_1e_13", 8),
        ("0.5 _1.5 1", "1", 8, "1 1r2", 128),
        ("0 0 6 _5 1", "1", 4, "3 2 0 0", 128),
        ("6 _5 1 0 0", "1", 4, "3 2", 128),
        ("_2 0 1", "1", 4, "1.41421 _1.41421", 8),
        ("_1 0 0 1", "1", 4, "1 _0.5j0.866025 _0.5j_0.866025", 16),
        ("1 1 1 1 1 1", "1", 1, "0.5j0.866025 0.5j_0.866025 _0.5j0.866025 _0.5j_0.866025 _1", 16),
        ("1j1 2 1", "1", 8, "_1.70711j0.707107 _0.292893j_0.707107", 16),
        ("1 2 1j0", "1", 8, "_1 _1", 8),
        ("1 2 _", "_", 8, "_.j_. _.j_.", 16),
        ("1 0 _", "_", 8, "0j_. 0j_.", 16),
        ("p. <1+i.20", "1", 64, "20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1", 128),
        ("p. <200$1", "1", 64, " ".join(["1"] * 200), 128),
    ],
)
def test_roots(coefficients, multiplier, multiplier_kind, roots, roots_kind):
    assert display_of("j", f"> 0 {{ p. {coefficients}") == multiplier
    assert display_of("j", f"3!:0 > 0 {{ p. {coefficients}") == str(multiplier_kind)
    assert display_of("j", f"> 1 {{ p. {coefficients}") == roots
    assert display_of("j", f"3!:0 > 1 {{ p. {coefficients}") == str(roots_kind)


@pytest.mark.parametrize("source", ["p. 0 0 0", "p. ''", "p. 0$<1"])
def test_roots_of_zero(source):
    assert display_of("j", f"(3!:0 > 0 {{ {source}) , (> 0 {{ {source}) , (3!:0 > 1 {{ {source}) , # > 1 {{ {source}") == "1 0 1 0"


@pytest.mark.parametrize(
    "coefficients",
    [
        [1, 2, 3, 4, 5],
        [-7.5, 0.25, 3, 0, 1, -2, 0.125],
        [2, 1j, -3, 0.5 + 2j, 1],
        list(np.random.default_rng(7).uniform(-1, 1, 31)),
    ],
)
def test_roots_agree_with_numpy(coefficients):
    got = np.asarray(run_j("> 1 { p. {x}", np.asarray(coefficients)).tolist(), dtype=complex)
    want = np.roots(coefficients[::-1])
    assert len(got) == len(want)
    # Every root is matched by one of numpy's, and the magnitudes never increase.
    for r in got:
        assert np.min(np.abs(want - r)) < 1e-8 * max(1, abs(r))
    assert np.all(np.diff(np.abs(got)) <= 1e-9)


def test_roots_far_from_the_unit_circle():
    got = np.asarray(run_j("> 1 { p. 1e100 0 0 0 1").tolist(), dtype=complex)
    np.testing.assert_allclose(got ** 4, -1e100, rtol=1e-12)


def test_roots_are_the_same_every_time():
    source = "p. 3 _1 4 1 _5 9 2 _6 5 3 5"
    first = display_of("j", source)
    assert all(display_of("j", source) == first for _ in range(5))
    assert display_of("j", "$ p. 2 3 $ 6 _5 1 2 _3 1") == "2 2"


@pytest.mark.parametrize(
    "source, shown, kind",
    [
        ("p. 1;1 2", "2 _3 1", 64),
        ("p. <1 2", "2 _3 1", 64),
        ("p. 1;1.5 2", "3 _3.5 1", 8),
        ("p. 1;1j1 1j_1", "2 _2 1", 8),
        ("p. 1r2;1 2", "1 _3r2 1r2", 128),
        ("p. 3;''", "3", 8),
        ("p. 3;0$0", "3", 64),
        ("p. <2 2$3 0 4 2", "3 0 4", 8),
        ("p. <2 2$3 0 4 2x", "3 0 4", 64),
        ("p. <2 2$1 0 2 0", "2", 8),
        ("p. p. 6 _5 1", "6 _5 1", 128),
        ("p. p. 1 _3 3 _1", "1 _3 3 _1", 128),
        ("p.^:_1 p. 2 _3 1", "2 _3 1", 128),
    ],
)
def test_roots_back_to_coefficients(source, shown, kind):
    assert display_of("j", source) == shown
    assert display_of("j", f"3!:0 {source}") == str(kind)


@pytest.mark.parametrize(
    "source, message",
    [
        ("p. 5", "domain error: a polynomial's roots need a coefficient of x"),
        ("p. 5 0 0", "domain error: a polynomial's roots need a coefficient of x"),
        ("p. 1 _. 1", "NaN error: this polynomial's roots have no value"),
        ("p. _. 1", "NaN error: this polynomial's roots have no value"),
        ("p. 'abc'", "domain error: a polynomial's coefficients are numbers"),
        ("p. 1;2;3", "length error: the root form of a polynomial is `multiplier ; roots`, and this one has 3 boxes"),
        ("p. (1 2);3", "rank error: a polynomial's multiplier is one number, and this one has rank 1"),
        ("p. 1;2 2$3", "rank error: a polynomial's roots are a list, and these have rank 2"),
        ("p. <2 3$1", "length error: a sparse polynomial's rows are `coefficient, exponent`, and these have 3 columns"),
        ("p. <2 2$1 1.5", "domain error: a sparse polynomial's exponent is a whole number at or above zero"),
        ("p. <2 2$1x _1", "domain error: a sparse polynomial's exponent is a whole number at or above zero"),
        ("p. <2 2$1 4294967296", "limit error: a result of 4294967297 elements is past the 4294967296-element ceiling"),
    ],
)
def test_roots_errors(source, message):
    assert first_line(error_of("j", source)) == message
