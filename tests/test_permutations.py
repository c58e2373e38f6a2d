"""Permutations from J: anagram indices (A.) and cycle and direct forms (C.)."""
import pytest

from conftest import display_of, error_of, first_line


def shown(source):
    return display_of("j", source).rstrip("\n")


@pytest.mark.parametrize(
    "source, expected",
    [
        ("A. 0 1 2", "0"),
        ("A. 2 1 0", "5"),
        ("A. 1 0", "1"),
        ("A. ''", "0"),
        ("A. 5", "0"),
        ("A. 10 30 20", "1"),
        ("A. 1 1 0", "3"),
        ("A. i. 100000", "0"),
        ("A. |. i. 20", "2432902008176639999"),
        ("3 A. 'abc'", "bca"),
        ("_1 A. 'abc'", "cba"),
        ("$ 0 A. 5", "1"),
        ("2.0000000000000004 A. 'abc'", "bac"),
        ("$ 0.5 A. ''", "0"),
        ("(A. p) A. i. 7 [ p =. 3 6 0 2 5 1 4", "3 6 0 2 5 1 4"),
        ("C. 3 1", "+-+-----+\n|0|3 1 2|\n+-+-----+"),
        ("C. 2 0 1", "+-----+\n|2 1 0|\n+-----+"),
        ("C. 0 1 2", "+-+-+-+\n|0|1|2|\n+-+-+-+"),
        ("C. <1 0", "1 0"),
        ("C. <0 2", "2 1 0"),
        ("C. C. 4 0 3 1 2", "4 0 3 1 2"),
        ("2 0 C. 'abcd'", "bdca"),
        ("(<0 1) C. 'abcd'", "bacd"),
        ("(<_1 0) C. 'abcd'", "dbca"),
        ("(0$0) C. 'abcd'", "abcd"),
        ("(0$<'') C. 'abcd'", "abcd"),
    ],
)
def test_permutation_values(source, expected):
    assert shown(source) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        ("A. 'abc'", "domain error: an anagram index needs numbers"),
        ("A. |. i. 21", "not supported yet: an anagram index too large for an integer is not supported yet"),
        ("0 A. i. 34", "not supported yet: permuting more items than an integer counts is not supported yet"),
        ("6 A. 'abc'", "domain error: permutation 6 is out of range: 3 items have 6 of them"),
        ("_7 A. 'abc'", "domain error: permutation -7 is out of range: 3 items have 6 of them"),
        ("1.5 A. 'abc'", "domain error: an anagram index must be an integer"),
        ("2.5 A. ''", "domain error: permutation 2.5 is out of range: 0 items have 1 of them"),
        ("C. 0 0", "domain error: 0 does not belong to a permutation of 2 items"),
        ("C. _1 0", "domain error: -1 does not belong to a permutation of 2 items"),
        ("C. <_1", "domain error: -1 is not an index"),
        ("C. <4294967296", "limit error: a result of 4294967297 elements is past the 4294967296-element ceiling"),
        ("C. 4294967296", "limit error: a result of 4294967297 elements is past the 4294967296-element ceiling"),
        ("(<4) C. 'abcd'", "domain error: 4 is not an index into 4 item(s)"),
        ("_1 0 C. 'ab'", "domain error: -1 does not belong to a permutation of 2 items"),
        ("1.5 C. 'ab'", "domain error: a permutation is a list of integers"),
        ("(<1.5) C. 'ab'", "domain error: a cycle is a list of integers"),
    ],
)
def test_permutation_errors(source, message):
    assert first_line(error_of("j", source)) == message
