"""Sparse arrays in J: made with $., shown, queried, re-stored, and made dense by every other verb."""
import pytest

from conftest import display_of, error_of, first_line, run_j


def value(src):
    v = run_j(src)
    return v.tolist() if hasattr(v, "tolist") else v


TABLE = "2 3 $ 0 5 0 0 0 7"  # 0 5 0 / 0 0 7


@pytest.mark.parametrize(
    "source, expected",
    [
        # Scalars stay dense; a sparse array round-trips to its dense form.
        ("$. 5", 5),
        ("3!:0 $. 5", 4),
        ("0 $. 0 $. 0 0 5 0", [0, 0, 5, 0]),
        ("$. 0 0 5 0", [0, 0, 5, 0]),
        ("($.^:_1) $. 0 0 5 0", [0, 0, 5, 0]),
        ("(0 $. 0 0 5 0) -: 0 0 5 0", 1),
        # The queries.
        ("7 $. $. 0 0 5 0", 1),
        ("4 $. $. 0 0 5 0", [[2]]),
        ("5 $. $. 0 0 5 0", [5]),
        ("4 $. $. " + TABLE, [[0, 1], [1, 2]]),
        ("5 $. $. " + TABLE, [5, 7]),
        ("3 $. $. " + TABLE, 0),
        ("3!:0 [ 3 $. 1 $. 3 4", 8),
        ("2 $. i. 2 3", [0, 1]),
        ("2 $. $. i. 2 3", [0, 1]),
        ("$ 4 $. 1 $. 3 4", [0, 2]),
        ("$ 5 $. 1 $. 3 4;0", [0, 4]),
        ("> 1 { _1 $. 1 $. 3 4;1;7", [1]),
        ("> 2 { _1 $. 1 $. 3 4;1;7", 7),
        ("> 0 { _1 $. 1 $. 3 4;1;7", [3, 4]),
        # Shape, tally and type see the sparse array itself.
        ("$ $. " + TABLE, [2, 3]),
        ("# $. " + TABLE, 2),
        ("3!:0 $. 1 0 1", 1024),
        ("3!:0 $. 1 2", 4096),
        ("3!:0 $. 1.5 0", 8192),
        # Creation.
        ("1 $. 3 4", [[0.0] * 4] * 3),
        ("$ 1 $. 5", [5]),
        ("2 $. 1 $. 3 4;_1", [1]),
        ("2 $. 1 $. 3 4;1 0", [0, 1]),
        ("2 $. 1 $. 3 4;''", []),
        ("0 $. 1 $. 3 2;0;7", [[7, 7]] * 3),
        ("$ 0 $. 1 $. 3.0 4.0", [3, 4]),
        ("$ 0 $. 1 $. 0 4294967296 4294967296", [0, 4294967296, 4294967296]),
        ("$ 0 $. 1 $. 3 0;1", [3, 0]),
        # Every other verb takes the dense form.
        ("+/ $. 1 2 0 3", 6),
        ("1 + $. 0 5", [1, 6]),
        ("(1 $. 3;0;2) , 9", [2, 2, 2, 9]),
        ("> < $. 0 5", [0, 5]),
        ("|. $. 0 5 0 7", [7, 0, 5, 0]),
    ],
)
def test_values(source, expected):
    assert value(source) == expected


@pytest.mark.parametrize(
    "source, expected",
    [
        # (2;a): re-stored under new sparse axes.
        ("4 $. (2;0) $. 2 3 $ 0 5 0 0 0 0", [[0]]),
        ("5 $. (2;0) $. 2 3 $ 0 5 0 0 0 0", [[0, 5, 0]]),
        ("(2 2;0) $. 2 3 $ 0 5 0 0 0 0", 1),
        ("4 $. (2;1) $. 2 3 $ 0 5 0 0 0 0", [[1]]),
        ("5 $. (2;1) $. 2 3 $ 0 5 0 0 0 0", [[5, 0]]),
        ("2 $. (2;1 0) $. i. 2 2", [0, 1]),
        ("2 $. (2;0 1) $. i. 2 2", [0, 1]),
        ("$ 4 $. (2;i.0) $. 2 2 $ 1 0 0 0", [1, 0]),
        ("5 $. (2;i.0) $. 2 2 $ 1 0 0 0", [[[1, 0], [0, 0]]]),
        ("7 $. (2;'') $. 2 2 $ 0", 0),
        ("0 $. (2;1) $. $. " + TABLE, [[0, 5, 0], [0, 0, 7]]),
        ("(2;'') $. 5", 5),
        # A sparse array recut keeps its fill; cells of nothing but the fill are left out.
        ("3 $. (2;0) $. (3;3.0) $. 1 $. 2 3", 3.0),
        ("7 $. (2;0) $. (3;3.0) $. 1 $. 2 3", 0),
        ("(2 2;1) $. (3;3.0) $. 1 $. 2 3", 0),
        # Zero-length dense axes: no cell holds an element.
        ("(2 2;0) $. 3 0 $ 0", 0),
        ("$ 5 $. (2;0) $. 3 0 $ 0", [0, 0]),
        ("$ 0 $. (2;0) $. 3 0 $ 0", [3, 0]),
        ("(2 2;1) $. 0 4 $ 0", 0),
        # (3;e): a new fill, of the kind that both share.
        ("0 $. (3;7) $. $. 1 0 1", [1, 7, 1]),
        ("3!:0 (3;7) $. $. 1 0 1", 4096),
        ("5 $. (3;7) $. $. 1 0 1", [1, 1]),
        ("7 $. (3;5) $. $. 0 5 0", 1),
        ("7 $. 8 $. (3;5) $. $. 0 5 0", 0),
        ("0 $. 8 $. (3;5) $. $. 0 5 0", [5, 5, 5]),
        ("0 $. (3;2.5) $. $. 0 3", [2.5, 3.0]),
        ("3!:0 (3;2.5) $. $. 0 3", 8192),
        ("0 $. (3;1) $. $. 0 2.5", [1.0, 2.5]),
        # Extended and rational fills make arrays that only densify and answer.
        ("3!:0 (3;2x) $. $. 0 3", 64 * 1024),
        ("0 $. (3;2x) $. $. 0 3", [2, 3]),
        ("3 $. (3;1r2) $. $. 0 3", 0.5),
        ("3!:0 (3;1r2) $. $. 0 3", 128 * 1024),
        ("7 $. 8 $. (3;3x) $. $. 0 3", 1),
        ("+/ (3;1r2) $. $. 0 3 0", 4),
        # 8 $.: cells equal to the fill dropped; others kept.
        ("7 $. 8 $. (3;0) $. $. 0 5 0 0", 1),
        ("4 $. 8 $. (3;7) $. $. 0 7 0 3", [[3]]),
        ("7 $. 8 $. 1 $. 4 5", 0),
    ],
)
def test_store(source, expected):
    assert value(source) == expected


@pytest.mark.parametrize(
    "source, display",
    [
        ("$. 0 7 0 10 0", "1 |  7\n3 | 10"),
        ("(2;0) $. 3 2 $ 1 2 0 0 30 4", "0 |  1 2\n2 | 30 4"),
        ("$. 2 3 $ 0 5 0 0 0 7", "0 1 | 5\n1 2 | 7"),
        ("1 $. 3 4", None),
        ("$. 5", "5"),
        ("0 $. $. 0 0 5 0", "0 0 5 0"),
        ('": $. 0 7 0 10 0', "0 7 0 10 0"),
    ],
)
def test_display(source, display):
    assert display_of("j", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        # The forms.
        ("1 2 $. 1 0", "rank error: a sparse form is one atom"),
        ("'a' $. 1 0", "domain error: a sparse form is an integer"),
        ("1.5 $. 1 0", "domain error: a sparse form is an integer"),
        ("3 $. i. 3", "domain error: 3 $. reads a sparse array, and this one is dense"),
        ("_1 $. i. 3", "domain error: -1 $. reads a sparse array, and this one is dense"),
        ("6 $. $. 1 0", "domain error: 6 is not a sparse form"),
        ("(<2) $. 1 0", "length error: a boxed sparse form is two boxes: the form and what it names"),
        ("(2;0;1) $. 1 0", "length error: a boxed sparse form is two boxes: the form and what it names"),
        ("(1 2 3;0) $. 1 0", "domain error: a sparse form is one or two integers"),
        ("('a';0) $. 1 0", "domain error: a sparse form is one or two integers"),
        (
            "(2 1;0) $. 1 0",
            "domain error: (2 1;a) $. y reports one interpreter's own storage size in bytes, which is not a fact about the language",
        ),
        ("(4;0) $. 1 0", "not supported yet: the boxed sparse form ((4 ;a) $. y) is not supported yet"),
        ("(2 3;0) $. 1 0", "not supported yet: the boxed sparse form ((2 3 ;a) $. y) is not supported yet"),
        # Creation.
        (
            "1 $. 3 4;0;1;2",
            "length error: a sparse array is made from a shape, or a shape and its sparse axes, or those and the element that fills it",
        ),
        ("1 $. 2 2 $ 3", "rank error: a shape is a list, not a table"),
        ("1 $. 3.5", "domain error: a shape is made of integers"),
        ("1 $. ''", "length error: a sparse array needs at least one axis"),
        ("1 $. i. 0", "length error: a sparse array needs at least one axis"),
        ("1 $. 3 _4", "domain error: an axis length cannot be negative"),
        ("1 $. 3 4;0 0", "domain error: 0 is not an axis of a rank-2 array, or names one twice"),
        ("1 $. 3 4;2", "domain error: 2 is not an axis of a rank-2 array, or names one twice"),
        ("1 $. 3 4;_3", "domain error: -3 is not an axis of a rank-2 array, or names one twice"),
        ("1 $. 3 4;2 2 $ 0", "rank error: the sparse axes are a list, not a table"),
        ("1 $. 3 4;0.5", "domain error: the sparse axes are integers"),
        ("1 $. 3 4;0 1;,7", "rank error: the element that fills a sparse array is one atom"),
        ("1 $. 3 4;0;'a'", "not supported yet: a sparse array of character is not supported yet"),
        ("1 $. 3 4;0;<<1", "not supported yet: a sparse array of boxed is not supported yet"),
        ("1 $. 3 4;0;2x", "domain error: extended has no sparse form"),
        ("1 $. 3 4;0;1r2", "domain error: rational has no sparse form"),
        # Making and re-storing.
        ("$. 'ab'", "not supported yet: a sparse array of character is not supported yet"),
        ("$. 1;2", "not supported yet: a sparse array of boxed is not supported yet"),
        ("$. 1 2x", "domain error: extended has no sparse form"),
        ("$. 1r2 1", "domain error: rational has no sparse form"),
        ("(2;0) $. 'ab'", "not supported yet: a sparse array of character is not supported yet"),
        ("(2;2) $. i. 2 2", "domain error: 2 is not an axis of a rank-2 array, or names one twice"),
        ("(2;2 2 $ 0) $. i. 2 2", "rank error: the sparse axes are a list, not a table"),
        ("(2;'a') $. i. 2 2", "domain error: the sparse axes are integers"),
        ("(2;0) $. (3;2x) $. $. 0 3", "domain error: extended has no sparse form"),
        ("(2 2;0) $. (3;1r2) $. $. 0 3", "domain error: rational has no sparse form"),
        ("(3;0) $. 0 3", "domain error: the sparse element belongs to a sparse array"),
        ("(3;1 2) $. $. 0 3", "rank error: the element that fills a sparse array is one atom"),
        ("(3;'a') $. $. 0 3", "type error: a sparse array of integer has no sparse element of type character"),
        ("(3;<<1) $. $. 0 3.5", "type error: a sparse array of float has no sparse element of type boxed"),
    ],
)
def test_errors(source, message):
    assert first_line(error_of("j", source)) == message


HUGE = "a =: 1 $. 1e6 1e6\n"
PAST = "limit error: a result of 1000000000000 elements is past the 4294967296-element ceiling"


@pytest.mark.parametrize(
    "source, expected",
    [
        ("$ a", [1000000, 1000000]),
        ("# a", 1000000),
        ("7 $. a", 0),
        ("3 $. (3;5) $. a", 5),
        ("$ 4 $. 8 $. a", [0, 2]),
        ("$ 5 $. (1 $. 1e6 1e6;0)", [0, 1000000]),
        ("2 $. a", [0, 1]),
        ("3!:0 a", 8192),
        ("$ 1 $. 65536 65537", [65536, 65537]),
        ("$ 1 $. 9223372036854775807", [9223372036854775807]),
        # A long list of sparse axes is read in one pass.
        ("# 2 $. 1 $. (1e5 $ 1);i. 1e5", 100000),
        ("# 2 $. (2;i. 1e5) $. (1e5 $ 1) $ 5", 100000),
    ],
)
def test_huge_shapes_stay_small(source, expected):
    assert value(HUGE + source) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        ("0 $. a", PAST),
        ("+/ , a", PAST),
        ("a + 1", PAST),
        ("1 + a", PAST),
        ("(2;0) $. a", PAST),
        ("(2 2;0) $. a", PAST),
        ("a", PAST),
        ("1 $. 1e10 1e10", "limit error: a sparse array of this shape has more than 9223372036854775807 positions"),
    ],
)
def test_densify_past_the_ceiling(source, message):
    assert first_line(error_of("j", HUGE + source)) == message


@pytest.mark.parametrize(
    "body, expected",
    [
        ("if. a do. 1 else. 0 end.", None),
        ("try. if. a do. 1 else. 0 end. catch. 7 end.", 7),
        ("try. for_i. a do. 1 end. catch. 8 end.", 8),
        ("try. +/ a * 2 catch. 9 end.", 9),
        ("try. 'p q' =: 1 $. 2 1e6 1e6 catch. 10 end.", 10),
        ("if. 0 $. $. 0 1 do. 1 else. 0 end.", 0),
        ("if. $. 1 0 do. 1 else. 0 end.", 1),
    ],
)
def test_control_words_take_the_dense_form(body, expected):
    src = "f =: 3 : 0\na =. 1 $. 1e6 1e6\n" + body + "\n)\nf 0"
    if expected is None:
        assert first_line(error_of("j", src)) == PAST
    else:
        assert value(src) == expected
