"""APL answers that must hold exactly: strand items as they stand, simple scalars inside nested
arrays for search, sets and amend, joins reduced over nothing, nested not-or and not-and, and
the encode of 64-bit integers."""
import pytest

from conftest import display_of, error_of, first_line, run_apl, run_j


def _plain(v):
    return v.tolist() if hasattr(v, "tolist") else v


def apl(source, **kw):
    return _plain(run_apl(source, **kw))


def j(source):
    return _plain(run_j(source))


def apl_shows(source):
    return display_of("apl", source).rstrip("\n")


# ---- APL strands: an item is the value as it stands ----


@pytest.mark.parametrize(
    "source, expected",
    [
        ("x←⊂3 4 ⋄ (2⊃(1 2) x)≡x", 1),
        ("≡(1 2)(⊂3 4)", 3),
        ("⍴¨(1 2)(⊂3 4)", None),
        ("≡(⊂1 2) 3", 3),
        # edges: simple strands stay simple, deeper enclosures keep every level
        ("≡1 2 3", 1),
        ("≡(1 2)(3 4)", 2),
        ("≡(⊂⊂1 2) 3", 4),
        ("(2⊃1 (⊂2 3) 4)≡⊂2 3", 1),
        ("x←⊂'ab' ⋄ (1⊃x 'cd')≡x", 1),
        ("≢(⊂1 2) 3 (⊂4 5 6)", 3),
    ],
)
def test_strand_items(source, expected):
    if expected is None:
        assert apl_shows(source) == apl_shows("(,2) (⍳0)")
    else:
        assert apl(source) == expected


# ---- APL index-of and sets: a simple scalar is itself inside a nested array ----


@pytest.mark.parametrize(
    "source, expected",
    [
        ("(1 'AB' 2)⍳2", 3),
        ("⍴1 'AB' 2∩2 3", [1]),
        ("(1 'AB' 2)∩2 3", [2]),
        ("(1 'AB' 2)~2", "1 'AB'"),
        ("(1 'AB' 2)∊2", [0, 0, 1]),
        # edges: either side nested, several atoms, and values that are not simple scalars
        ("(1 'AB' 2)⍳1 2 7", [1, 3, 4]),
        ("2 3⍳1 'AB' 2", [3, 3, 1]),
        ("(1 'AB' 2)∪3 2", "1 'AB' 2 3"),
        ("(1 'AB' 2)~'AB'", "1 'AB' 2"),
        ("(1 'AB' 2)⍳⊂'AB'", 2),
        ("'AB' 'CD'⍳'A'", 3),
    ],
)
def test_nested_search(source, expected):
    if isinstance(expected, str):
        assert apl_shows(source) == apl_shows(expected)
    else:
        assert apl(source) == expected


# ---- APL reduction by a join drops the axis, empty or not ----


@pytest.mark.parametrize(
    "source, expected",
    [
        ("⍴⍴,/0⍴⊂'ab'", [0]),
        ("⍴⍴,/1⍴⊂'ab'", [0]),
        ("⍴⍴⍪/0⍴⊂'ab'", [0]),
        ("(,/⍬)≡⊂⍬", 1),
        ("(,/0⍴⊂'ab')≡⊂''", 1),
        ("(⍪/0⍴⊂'ab')≡⊂''", 1),
        ("⍴,/3 0⍴0", [3]),
        ("⍴⍪⌿0 3⍴0", [3]),
        ("⍴,⌿0 3⍴0", [3]),
        ("⍴⍪/0 3⍴0", [0]),
        ("⍴,/0 3⍴0", [0]),
    ],
)
def test_empty_join_reduction(source, expected):
    assert apl(source) == expected


def test_empty_join_reduction_in_j_keeps_its_shape():
    assert j("$ ,/ i. 0") == [0]
    assert j("$ ,/ i. 0 3") == [0, 3]


# ---- APL not-or and not-and pervade ----


@pytest.mark.parametrize(
    "source, expected",
    [
        ("1⍱(0 1)(1 1)", "(0 0)(0 0)"),
        ("0⍱(0 1)(1 1)", "(1 0)(0 0)"),
        ("1⍲(0 1)(1 1)", "(1 0)(0 0)"),
        ("(0 1)(1 1)⍲1", "(1 0)(0 0)"),
        ("(0 (1 0))⍱1 0", "0 (0 1)"),
        ("(1 0)⍱(0 1)", "0 0"),
        ("⍱/(0 1)(0 0)", "⊂1 0"),
    ],
)
def test_nested_nor_nand(source, expected):
    assert apl_shows(source) == apl_shows(expected)


@pytest.mark.parametrize(
    "source, message",
    [
        ("2⍱(0 1)(1 1)", "domain error: this verb reads values of 0 or 1"),
        ("1⍲(0 2)(1 1)", "domain error: this verb reads values of 0 or 1"),
    ],
)
def test_nested_nor_nand_errors(source, message):
    assert first_line(error_of("apl", source)) == message


# ---- APL amend puts simple values into nested arrays ----


@pytest.mark.parametrize(
    "source, expected",
    [
        ("A←'ab' 'cd' ⋄ A[1]←⊂'x' ⋄ A≡'x' 'cd'", 1),
        ("(({≢⍵}@1)'ab' 'cd')≡1 'cd'", 1),
        ("A←'ab' 'cd' ⋄ A[2]←7 ⋄ A≡'ab' 7", 1),
        ("A←'ab' 'cd' ⋄ A[1 2]←5 6 ⋄ +/A", 11),
        ("((5@2)'ab' 'cd')≡'ab' 5", 1),
        ("((0@1 2)'ab' 'cd' 'ef')≡0 0 'ef'", 1),
        ("A←2 2⍴'ab' 'cd' 'ef' 'gh' ⋄ A[1;2]←9 ⋄ A[1;2]", 9),
    ],
)
def test_amend_simple_into_nested(source, expected):
    assert apl(source) == expected


# ---- APL encode of whole numbers in integer arithmetic ----


@pytest.mark.parametrize(
    "source, expected",
    [
        ("1000 ⊤ 999999999999999999", 999),
        ("2 ⊤[0] 9223372036854775807", [1] * 63),
        ("(7⍴1000)⊤999999999999999999", [0] + [999] * 6),
        ("0 1000⊤999999999999999999", [999999999999999, 999]),
        ("(64⍴2)⊤¯1", [1] * 64),
        ("(64⍴2)⊤¯9223372036854775808", [1] + [0] * 63),
        ("¯10 ¯10⊤15", [-2, -5]),
        ("0 ¯1⊤¯9223372036854775807", [9223372036854775807, 0]),
        ("24 60 60⊤3725", [1, 2, 5]),
        ("10⊤9.5", 9.5),
    ],
)
def test_apl_encode_integers(source, expected):
    assert apl(source) == expected
