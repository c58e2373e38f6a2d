"""APL partitions (x ⊆ y, x ⊂ y under both partition rules) and expand (x \\ y under both
expansion rules)."""
import pytest

from conftest import error_of, first_line, run_apl


def value(source, **kw):
    v = run_apl(source, **kw)
    return v.tolist() if hasattr(v, "tolist") else v


COUNTS = {"partition": "counts"}


@pytest.mark.parametrize(
    "source, expected, settings",
    [
        ("1 1 2 2 0 3⊆'abcdef'", ["ab", "cd", "f"], {}),
        ("1 0 1⊆'abc'", ["a", "c"], {}),
        ("2 1⊆'ab'", ["ab"], {}),
        ("1⊆'abc'", ["abc"], {}),
        ("⍴0⊆'abc'", [0], {}),
        ("1 0 2⊆2 3⍴'abcdef'", [["a", "c"], ["d", "f"]], {}),
        ("⍴⍬⊆''", [0], {}),
        ("⍴1⊆''", [0], {}),
        ("⍴1 2⊆0 2⍴0", [0, 0], {}),
        ("1.0 0 1⊆1 2 3", [[1], [3]], {}),
        ("1 1 2⊂'abc'", ["ab", "c"], {}),  # ⊂ partitions by marks under "flags"
        # the partitioned enclose by counts
        ("1 0 1⊂'abc'", ["ab", "c"], COUNTS),
        ("0 1 0⊂'abc'", ["bc"], COUNTS),
        ("2 0 1⊂'abc'", ["", "ab", "c"], COUNTS),
        ("(,1)⊂'abc'", ["abc"], COUNTS),
        ("1⊂'abc'", ["a", "b", "c"], COUNTS),
        ("2⊂'abc'", ["", "a", "", "b", "", "c"], COUNTS),
        ("1 0⊂2 3⍴⍳6", [[[1, 2, 3], [4, 5, 6]]], COUNTS),
        ("1 0 1⊂2 3⍴⍳6", [[[1, 2], [4, 5]], [[3], [6]]], COUNTS),
        ("1.0 2.0⊂'ab'", ["a", "", "b"], COUNTS),
        ("1 1 2 2 0 3⊆'abcdef'", ["ab", "cd", "f"], COUNTS),  # ⊆ always partitions by marks
    ],
)
def test_partitions(source, expected, settings):
    assert value(source, **settings) == expected


@pytest.mark.parametrize(
    "source, message, settings",
    [
        ("1 0 1⊆'abcd'", "length error: 3 flag(s) for 4 item(s)", {}),
        ("1⊆5", "rank error: partitioned enclose needs an array to partition", {}),
        ("1.5 1⊆'ab'", "domain error: partition flags must be integers", {}),
        ("¯1 1⊆'ab'", "domain error: partition flags must not be negative", {}),
        ("'ab'⊆'ab'", "domain error: partition flags must be integers", {}),
        ("1 1 1 1⊂'abc'", "length error: 4 count(s) for 3 item(s)", COUNTS),
        ("1⊂''", "length error: 1 count(s) for 0 item(s)", COUNTS),
        ("1.5⊂'ab'", "domain error: partition counts must be integers", COUNTS),
        ("¯1⊂'ab'", "domain error: partition counts must not be negative", COUNTS),
        ("1⊂5", "rank error: partitioned enclose needs an array to partition", COUNTS),
        ("4000000000⊂'ab'", "limit error", COUNTS),
    ],
)
def test_partition_errors(source, message, settings):
    assert first_line(error_of("apl", source, **settings)).startswith(message)


EXPAND = {"expansion": "counts"}


@pytest.mark.parametrize(
    "source, expected, settings",
    [
        ("1 0 1\\5 6", [5, 0, 6], {}),
        ("1 0 1\\'ab'", "a b", {}),
        ("1 0 1\\5", [5, 0, 5], {}),
        ("0 0\\5", [0, 0], {}),
        ("1.0 0.0 1.0\\5 6", [5, 0, 6], {}),
        ("1 0 1⍀2 3⍴⍳6", [[1, 2, 3], [0, 0, 0], [4, 5, 6]], {}),
        ("1 0 1 1\\2 3⍴⍳6", [[1, 0, 2, 3], [4, 0, 5, 6]], {}),
        ("1 0 1\\[1]2 3⍴⍳6", [[1, 2, 3], [0, 0, 0], [4, 5, 6]], {}),
        ("⊃(1 0 1\\(1 2)(3 4 5))[2]", [0, 0], {}),
        ("⍴0 0\\⍬", [2], {}),
        ("2 0 ¯2 1\\5 6", [5, 5, 0, 0, 0, 6], EXPAND),
        ("¯1 1\\5", [0, 5], EXPAND),
        ("3\\5", [5, 5, 5], EXPAND),
        ("1 0 1\\5 6", [5, 0, 6], EXPAND),
    ],
)
def test_expand(source, expected, settings):
    assert value(source, **settings) == expected


@pytest.mark.parametrize(
    "source, message, settings",
    [
        ("1 2\\5 6", "domain error: an expansion mask holds 0s and 1s", {}),
        ("1 ¯1\\5 6", "domain error: an expansion mask holds 0s and 1s", {}),
        ("1 0.5\\5 6", "domain error: an expansion mask holds 0s and 1s", {}),
        ("1 1 1\\5 6", "length error: an expansion mask taking 3 item(s) over 2", {}),
        ("1 0.5\\5 6", "domain error: an expansion count list holds integers", EXPAND),
        ("2 2\\5 6 7", "length error: an expansion mask taking 2 item(s) over 3", EXPAND),
        ("5000000000\\5", "limit error", EXPAND),
        ("9223372036854775807 0 9223372036854775807\\5 6", "limit error", EXPAND),
        ("¯9223372036854775807\\⍳0", "limit error", EXPAND),
    ],
)
def test_expand_errors(source, message, settings):
    assert first_line(error_of("apl", source, **settings)).startswith(message)
