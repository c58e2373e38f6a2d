"""Series and iterations whose count the program chooses: bounded by a limit named up front or
by their result, and accurate where cancellation once lost the value."""

import cmath

import pytest

from conftest import display_of, error_of, first_line, run_j


@pytest.mark.parametrize(
    "lang, source, message",
    [
        ("j", "1e18 (1 H. (0$0)) 1", "limit error: m H. n summing 1000000000000000000 terms is past the limit of 16777216 terms at one point"),
        ("j", "p. 1e6 $ 1", "limit error: the roots of a polynomial of degree 999999 are past the limit of degree 65536"),
        ("j", "p. 1;1e4 $ 1", "limit error: expanding a polynomial of 10000 roots is past the work limit of 536870912 steps"),
        ("j", "p.. 1;1e4 $ 1", "limit error: expanding a polynomial of 10000 roots is past the work limit of 536870912 steps"),
        ("j", "p. 1;1e6 $ 0.5", "limit error: expanding a polynomial of 1000000 roots is past the work limit of 536870912 steps"),
    ],
)
def test_limits_named_up_front(lang, source, message):
    assert first_line(error_of(lang, source)) == message


@pytest.mark.parametrize("source, shown", [("# p. 1;500 $ 1", "501"), ("# p. 1;20000 $ 0.5", "20001")])
def test_expansions_within_the_limit(source, shown):
    assert display_of("j", source) == shown


def test_deep_levels_reach_their_limit_at_once():
    msg = first_line(error_of("j", "# L: 0 <^:100000 ] 1"))
    assert msg.startswith("limit error: ")


@pytest.mark.parametrize(
    "source, shown",
    [
        ("> > > # L: 0 <^:3 ] 1 2", "2"),
        ("# S: 0 (<1 2);<<3 4 5", "2 3"),
        ("> > (<1 2) +&# L: 0 <<3 4 5", "5"),
    ],
)
def test_levels_unchanged(source, shown):
    assert display_of("j", source) == shown


@pytest.mark.parametrize(
    "source, shown",
    [
        # e^z and Kummer's transformation left of the imaginary axis.
        ("((0$0) H. (0$0)) _30", "9.35762e_14"),
        ("(1 H. 1) _30", "9.35762e_14"),
        ("1e18 ((0$0) H. (0$0)) _30", "9.35762e_14"),
        ("(1 H. 2) _30", "0.0333333"),
        ("(2 H. 3) _40", "0.00125"),
        ("((0$0) H. (0$0)) _800", "0"),
        ("(1 H. 2) _800", "0.00125"),
        ("(2 H. 3) _2000", "5e_7"),
        ("(0.5 H. 1.5) _1e4", "0.00886227"),
        ("(3 H. 1) _50", "2.21999e_19"),
        ("(1 H. 1) _30j1", "5.05595e_14j7.87417e_14"),
        # A terminating series and a given count are summed as they stand.
        ("(_2 H. 1) _3", "11.5"),
        ("3 ((0$0) H. (0$0)) _30", "421"),
        ("1e18 (1 H. (0$0)) 0.5", "2"),
    ],
)
def test_hypergeometric_bounded_and_accurate(source, shown):
    assert display_of("j", source) == shown


@pytest.mark.parametrize("n", [201, 1001])
def test_roots_of_unity_of_high_degree(n):
    roots = run_j(f"> {{: p. {n} $ 1").tolist()
    assert len(roots) == n - 1
    for r in roots:
        assert cmath.isfinite(r)
        assert abs(abs(r) - 1) < 1e-9
        assert abs(r**n - 1) < 1e-7
    # All n-th roots of unity but 1 itself.
    assert min(abs(r - 1) for r in roots) > 1e-3


def test_roots_of_high_degree_with_zero_and_far_roots():
    roots = run_j("> {: p. 0 0 , (1e10 , 198 $ 0) , 1").tolist()
    assert len(roots) == 201
    assert sum(1 for r in roots if r == 0) == 2
    for r in roots:
        if r != 0:
            assert abs(r**199 + 1e10) < 1e-6 * 1e10
