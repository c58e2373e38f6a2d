"""Primitives on small arguments, where results are made in place: tally of every kind, sums
of short lists at the overflow edge and over empty, boolean and float lists, and the division
of two atoms, each alone and per item under a rank."""
import pytest

from conftest import display_of, run_j


@pytest.mark.parametrize(
    "source, expected",
    [
        # tally keeps the kind apart from extended and rational arguments, which count exactly
        ("3!:0 # 1 0 1", "4"),
        ("3!:0 # 1 2 3", "4"),
        ("3!:0 # 1.5 2", "4"),
        ("3!:0 # 1j2 3", "4"),
        ("3!:0 # 'abc'", "4"),
        ("3!:0 # 1;2", "4"),
        ("3!:0 # s: ' a b'", "4"),
        ("3!:0 # 1 2 3x", "64"),
        ("3!:0 # 1r2 1r3", "64"),
        ("# 1 2 3x", "3"),
        ("# 1r2 1r3 1", "3"),
        ("# 5", "1"),
        ("# ''", "0"),
        ("# i. 0 3", "0"),
        ("# i. 4 0", "4"),
        ('#"1 i. 2 3', "3 3"),
    ],
)
def test_tally_of_every_kind(source, expected):
    assert display_of("j", source) == expected


@pytest.mark.parametrize(
    "source, expected",
    [
        # a short sum at the edge stays an integer; one past it is added again in floats
        ("+/ 9223372036854775806 1", "9223372036854775807"),
        ("3!:0 +/ 9223372036854775806 1", "4"),
        ("3!:0 +/ 9223372036854775807 1", "8"),
        ("3!:0 +/ _9223372036854775807 _2", "8"),
        ('3!:0 +/"1 (2 2 $ 9223372036854775807 1 1 1)', "8"),  # one float row makes all floats
        ('+/"1 (2 2 $ 9223372036854775806 1 1 1)', "9223372036854775807 2"),
        # empty, boolean and float lists, one item per cell
        ("+/ i. 0", "0"),
        ("3!:0 +/ 1 1 0 1", "4"),
        ("+/ 1 1 0 1", "3"),
        ("+/ 0.5 0.25 0.125", "0.875"),
        ('(+/ % #)@i."0 (1 2 3 4)', "0 0.5 1 1.5"),
        ('(+/ % #)&> <@i."0 (1 2 3 4)', "0 0.5 1 1.5"),
        ('+/@i."0 (0 1 5)', "0 0 10"),
    ],
)
def test_short_sums(source, expected):
    assert display_of("j", source) == expected


@pytest.mark.parametrize(
    "source, expected",
    [
        ("3 % 4", 0.75),
        ("1 % 0", float("inf")),
        ("0 % 0", 0.0),
        ("1.5 % 0.5", 3.0),
        ("1 % 1", 1.0),
    ],
)
def test_division_of_two_atoms(source, expected):
    got = run_j(source)
    assert got == expected and type(got) is float
