"""Python values into arrays and results back."""
import math
import random
from fractions import Fraction

import pytest

import ririvud
from conftest import run_j, display_of, error_of

IDENTITY = None


def echo(value):
    global IDENTITY
    if IDENTITY is None:
        IDENTITY = ririvud.compile("j", "{x}")
    return IDENTITY.run([value], None, True)


@pytest.mark.parametrize(
    "value, result, display",
    [
        (True, True, "1"),
        (5, 5, "5"),
        (2**63, 2**63, "9223372036854775808"),
        (-(2**63), -(2**63), "_9223372036854775808"),
        (-(2**63) - 1, -(2**63) - 1, "_9223372036854775809"),
        (Fraction(6, 4), Fraction(3, 2), "3r2"),
        (1.5, 1.5, "1.5"),
        (2j, 2j, "0j2"),
        ("a", "a", "a"),
        ("ab", "ab", "ab"),
        ("", "", None),
        (["a", "b"], "ab", "ab"),
    ],
)
def test_scalars_and_strings_round_trip(value, result, display):
    res, disp = echo(value)
    assert res == result and type(res) is type(result)
    assert disp == display


def test_kinds_of_scalars():
    assert echo(2**63)[0] == 2**63
    res = echo(Fraction(4, 2))[0]
    assert isinstance(res, Fraction) and res == 2


def test_huge_integers_cross_both_ways():
    big = 7**20000  # past CPython's limit on integer text
    assert echo(big)[0] == big
    assert echo(-big)[0] == -big
    assert echo(Fraction(big, 3))[0] == Fraction(big, 3)


@pytest.mark.parametrize(
    "value, dtype, shape, tolist",
    [
        ([], "integer", (0,), []),
        ([[]], "integer", (1, 0), [[]]),
        ([True, 2], "integer", (2,), [1, 2]),
        ([1, 2.5], "float", (2,), [1.0, 2.5]),
        ([1, 2j], "complex", (2,), [1, 2j]),
        ([1, Fraction(1, 3)], "rational", (2,), [Fraction(1), Fraction(1, 3)]),
        (["ab", "cd"], "character", (2, 2), [["a", "b"], ["c", "d"]]),
        (["ab", "c"], "boxed", (2,), ["ab", "c"]),
        ([1, "a"], "boxed", (2,), [1, "a"]),
        ([[1, 2], [3]], "boxed", (2,), [[1, 2], [3]]),
        ([1, [2]], "boxed", (2,), [1, [2]]),
        ((1, 2), "integer", (2,), [1, 2]),
        ([[1, 2], [3, 4]], "integer", (2, 2), [[1, 2], [3, 4]]),
        ([1, 2**64], "extended", (2,), [1, 2**64]),
        ([0.5, 2**64], "float", (2,), [0.5, float(2**64)]),
    ],
)
def test_lists(value, dtype, shape, tolist):
    v = echo(value)[0]
    assert isinstance(v, ririvud.Value)
    assert (v.dtype, v.shape, v.tolist()) == (dtype, shape, tolist)


def test_boxed_depth_and_len():
    v = echo([[1, 2], [3]])[0]
    assert v.depth == 2 and len(v) == 2
    assert echo([1, 2])[0].depth == 1


@pytest.mark.parametrize("value, name", [(None, "NoneType"), ({}, "dict"), (object(), "object")])
def test_unsupported_types(value, name):
    with pytest.raises(TypeError) as e:
        echo(value)
    assert str(e.value).startswith(f"cannot pass a {name} to ririvud; supported: bool, int, float, str, nested lists")


def test_bad_items_and_fractions():
    with pytest.raises(TypeError):
        echo([1, None])

    class Weird(int):
        def __str__(self):
            return "twelve"

    assert echo(Weird(2**70)) == (2**70, "1180591620717411303424")


class Lying(int):
    """An int whose text and conversions all claim another number."""

    def __str__(self):
        return "7"

    __repr__ = __str__

    def __index__(self):
        return 7

    def __int__(self):
        return 7


# An int subclass is read from the value it holds, whatever its size or sign: its text and its
# conversions are never asked.
@pytest.mark.parametrize(
    "value",
    [2**80, -(2**80), 2**63, -(2**63) - 1, 2**63 - 1, -(2**63), 2**64 - 1, -(2**64), 3**500, -(3**500), 0, -1, 255, -256],
    ids=lambda v: f"{'-' if v < 0 else ''}{abs(v).bit_length()}bits",
)
def test_int_subclasses_are_read_from_their_value(value):
    assert echo(Lying(value)) == (value, str(int(value)).replace("-", "_"))
    assert echo([Lying(value), 1])[0].tolist() == [value, 1]
    assert ririvud.compile("j", "{y} + 0").run([Lying(value)], None, False)[0] == value


def test_value_protocols():
    a = echo([[1, 2, 3], [4, 5, 6]])[0]
    # other display options, same elements
    b = ririvud.compile("j", "{x}", extensions=["j_unicode_strings"]).run([[[1, 2, 3], [4, 5, 6]]], None, False)[0]
    assert a == b and not (a != b)
    assert a != [[1, 2, 3], [4, 5, 6]]
    assert not (a == [[1, 2, 3], [4, 5, 6]])
    with pytest.raises(TypeError):
        a < b
    assert repr(a) == echo([[1, 2, 3], [4, 5, 6]])[1] == "1 2 3\n4 5 6"
    assert echo(a)[0] == a  # a Value passes back in
    with pytest.raises(TypeError):
        ririvud.Value()


def test_random_nested_values_never_crash():
    rng = random.Random(7)
    atoms = [0, 1, -1, 2**80, 1.5, math.inf, math.nan, 1j, "", "x", "xy", True, Fraction(1, 3), None, b"b", {}]

    def build(depth):
        if depth == 0 or rng.random() < 0.3:
            return rng.choice(atoms)
        return [build(depth - 1) for _ in range(rng.randrange(0, 4))]

    for _ in range(500):
        v = build(4)
        try:
            echo(v)
        except (TypeError, ririvud.VornError):
            pass


# A boxed result built item by item holds its boxes as many lazily joined parts; passed back into
# a run it is joined once, in the Value itself, and every later run takes it as it is.
@pytest.mark.parametrize(
    "lang, make, n, use, expected",
    [
        ("apl", "(⍳{n}),¨0", 1000, "(5 1)⊃{y}", 5),
        ("apl", "(⍳{n}),¨0", 1000, "≢{y}", 1000),
        ("apl", "(⍳{n}),¨0", 0, "≢{y}", 0),
        ("apl", "(⍳{n}),¨0", 1, "⊃{y}", None),
        ("j", "<\"0 i. {n}", 1000, "> 7 { {y}", 7),
        ("j", "(<\"0 i. {n}) ,&.> <1 2", 500, "# > {: {y}", 3),
    ],
)
def test_boxed_values_come_back_whole(lang, make, n, use, expected):
    y = ririvud.compile(lang, make).run([n], None, False)[0]
    count = ririvud.compile(lang, "#{y}" if lang == "j" else "≢{y}")
    joins = ririvud.joins_made()
    assert count.run([y], None, False)[0] == n
    # A result made of many parts is made one at most once (results built whole need none).
    assert ririvud.joins_made() - joins <= (1 if n >= 500 else 0)
    joins = ririvud.joins_made()
    for _ in range(3):
        assert count.run([y], None, False)[0] == n
    assert ririvud.joins_made() == joins  # joined at most once, on the first pass
    before = y.tolist()
    k = ririvud.compile(lang, use)
    first = k.run([y], None, False)[0]
    assert k.run([y], None, False)[0] == first
    if expected is not None:
        assert first == expected
    assert y.tolist() == before and ririvud.compile(lang, "{y}").run([y], None, False)[0] == y
