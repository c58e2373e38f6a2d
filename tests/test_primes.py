"""Primes and factors from J: p: and q: in both valences, the prime count, exact reading of
integer and extended arguments, and the work bounds."""
import numpy as np
import pytest

from conftest import display_of, error_of, first_line, run_j


def shown(source):
    return display_of("j", source).rstrip("\n")


@pytest.mark.parametrize(
    "source, expected",
    [
        ("p: 0 1 4", "2 3 11"),
        ("p: 4999999", "86028121"),
        ("$ p: i. 2 3", "2 3"),
        ("1 p: 2 3 4 1 0 _7", "1 1 0 0 0 0"),
        ("0 p: 4", "1"),
        ("1 p: 7.5", "0"),
        ("1 p: 9e18", "0"),
        ("1 p: 2305843009213693951", "1"),
        ("1 p: 2305843009213693953", "0"),
        ("1 p: 170141183460469231731687303715884105727x", "1"),
        ("_1 p: 10", "4"),
        ("_1 p: 10.5", "4"),
        ("_1 p: 11", "4"),
        ("_1 p: 2", "0"),
        ("_1 p: 2147483647", "105097564"),
        ("4 p: 7", "11"),
        ("4 p: 7.9", "11"),
        ("4 p: _3", "2"),
        ("4 p: __", "2"),
        ("4 p: 9223372036854775806", "9223372036854775837"),
        ("4 p: 10^30x", "1000000000000000000000000000057"),
        ("_4 p: 10", "7"),
        ("_4 p: 3", "2"),
        ("_4 p: 10^30x", "999999999999999999999999999989"),
        ("(3 p: 12) -: q: 12", "1"),
        ("2 p: 360", "2 3 5\n3 2 1"),
        ("$ 2 p: 1", "2 0"),
        ("2 p: 12 7", "2 3\n2 1\n\n7 0\n1 0"),
        ("q: 12 7", "2 2 3\n7 1 1"),
        ("$ q: 1", "0"),
        ("3 q: 360", "3 2 1"),
        ("$ 0 q: 360", "0"),
        ("_2 q: 360", "3 5\n2 1"),
        ("__ q: 360", "2 3 5\n3 2 1"),
        ("0 p: 3j4", "1"),
        ("1 p: 3j4", "0"),
        ("p:^:_1 ] 100", "25"),
        ("3!:0 p: 3x", "64"),
        ("3!:0 p:^:_1 ] 100x", "64"),
        ("3!:0 ] 4 p: 9223372036854775806", "64"),
    ],
)
def test_prime_values(source, expected):
    assert shown(source) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        ("p: 5000000", "domain error: prime index 5000000 is beyond the 5000000th prime"),
        ("p: _1", "domain error: the prime index must not be negative"),
        ("p: 2.5", "domain error: the prime index must be an integer"),
        ("p: 10^20x", "domain error: prime index 100000000000000000000 is beyond the 5000000th prime"),
        ("1 p: _", "domain error: an infinity has no place among the primes"),
        ("_1 p: 2147483648", "limit error: counting the primes below 2147483648 is past the limit of 2147483647"),
        ("_1 p: 2^40x", "limit error: counting the primes below 1099511627776 is past the limit of 2147483647"),
        ("_1 p: _.", "domain error: the value counted below has no place among the primes"),
        ("_4 p: _", "domain error: the value looked below has no place among the primes"),
        ("_4 p: 2", "domain error: there is no prime below 2"),
        ("4 p: _.", "domain error: a NaN has no place among the primes"),
        ("5 p: 3", "domain error: 5 is not a prime query"),
        ("_2 p: 3", "domain error: -2 is not a prime query"),
        ("4 p: 3j4", "domain error: 4 p: has no answer for a complex number"),
        ("2 p: 0", "domain error: prime factors need a positive integer"),
        ("2 p: 2.5 3", "domain error: a prime query needs an integer"),
        ("1.5 p: 3", "domain error: a prime query needs an integer"),
        ("1 p: 'a'", "domain error: a prime query needs numeric data"),
        ("q: 0", "domain error: prime factors need a positive integer"),
        ("q: 12.5", "domain error: prime factors need an integer"),
        ("6000000 q: 12", "domain error: prime index 5000000 is beyond the 5000000th prime"),
        ("2.5 q: 12", "domain error: prime exponents needs an integer"),
        ("p:^:_1 ] 0j1", "domain error: the prime count has no answer for a complex number"),
    ],
)
def test_prime_errors(source, message):
    assert first_line(error_of("j", source)) == message


def test_searches_are_bounded():
    msg = first_line(error_of("j", "4 p: 10^4000x"))
    assert msg.startswith("limit error: the search for a prime above a number of about 4001 digits")


def test_many_atoms_match_a_sieve():
    n = 200000
    flags = np.ones(3000000, dtype=bool)
    flags[:2] = False
    for d in range(2, int(len(flags) ** 0.5) + 1):
        if flags[d]:
            flags[d * d :: d] = False
    primes = np.flatnonzero(flags)[:n]
    got = np.asarray(run_j("p: i. {y}", n).tolist())
    assert np.array_equal(got, primes)
    tested = np.asarray(run_j("1 p: i. {y}", 100000).tolist())
    assert np.array_equal(tested.astype(bool), flags[:100000])
    assert run_j("_1 p: 3000000") == int(flags.sum())


def test_many_counts_share_one_pass():
    flags = np.ones(3000000, dtype=bool)
    flags[:2] = False
    for d in range(2, int(len(flags) ** 0.5) + 1):
        if flags[d]:
            flags[d * d :: d] = False
    below = np.concatenate([[0], np.cumsum(flags)])
    bounds = np.random.default_rng(5).integers(-5, 3000000, 100000)
    got = np.asarray(run_j("_1 p: {x}", bounds).tolist())
    assert np.array_equal(got, below[np.clip(bounds, 0, None)])
    # One combinatorial count per distinct bound past the table.
    assert shown("+/ _1 p: 100000 $ 2147483647 100000007") == "5542950950000"
    assert shown("_1 p: 86028122 86028121 100000007 21r2") == "5000000 4999999 5761455 4"


@pytest.mark.parametrize(
    "source, message",
    [
        ("_1 p: 2147483647 - i. 1000", "limit error: counting the primes below 1000 values takes longer than the work one call may spend"),
        ("_1 p: 5 2147483648 _", "limit error: counting the primes below 2147483648 is past the limit of 2147483647"),
        ("_1 p: 5 _ 2147483648", "domain error: the value counted below has no place among the primes"),
        ("_1 p: 5 1j1", "domain error: -1 p: has no answer for a complex number"),
    ],
)
def test_many_counts_errors(source, message):
    assert first_line(error_of("j", source)) == message
