"""Dyadic transposes (J x |: y, APL x ⍉ y) and J shift with a fill (x |.!.f y)."""
import numpy as np
import pytest

from conftest import display_of, error_of, first_line, run_apl, run_j


def as_list(v):
    return v.tolist() if hasattr(v, "tolist") else v


@pytest.mark.parametrize(
    "source, expected",
    [
        ("$ 0 |: i. 2 3 4", [3, 4, 2]),
        ("1 0 |: i. 2 3", [[0, 3], [1, 4], [2, 5]]),
        ("_1 |: i. 2 3", [[0, 1, 2], [3, 4, 5]]),
        ("0 1 |: i. 2 3", [[0, 1, 2], [3, 4, 5]]),
        ("(<0 1) |: i. 3 3", [0, 4, 8]),
        ("(<1 2) |: i. 2 3 3", [[0, 4, 8], [9, 13, 17]]),
        ("(<0 1) |: i. 2 3", [0, 4]),  # a diagonal over unequal extents takes the shorter
        ("(1;0) |: i. 2 3", [[0, 3], [1, 4], [2, 5]]),
        ("(<_1 0) |: i. 2 2", [0, 3]),
        ("2 0 1 |: i. 2 2 2", [[[0, 2], [4, 6]], [[1, 3], [5, 7]]]),
        ("$ 1 0 |: i. 0 3", [3, 0]),
        ("1.0 0 |: i. 2 2", [[0, 2], [1, 3]]),
        ("(i. 0) |: 7", 7),
    ],
)
def test_j_transpose(source, expected):
    assert as_list(run_j(source)) == expected


@pytest.mark.parametrize(
    "source, display",
    [
        ("1 0 |: 2 2 $ 'abcd'", "ac\nbd"),
        ("> 1 0 |: 2 2 $ 1;2;3;4", "1 3\n2 4"),
        ("1 0 |: 2 2 $ 1r2 2 3 4x", "1r2 3\n  2 4"),
    ],
)
def test_j_transpose_other_kinds(source, display):
    assert display_of("j", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("2 |: i. 2 3", "domain error: axis 2 is outside a rank-2 value"),
        ("_3 |: i. 2 3", "domain error: axis -3 is outside a rank-2 value"),
        ("0 0 |: i. 2 3", "domain error: axis 0 is named twice in a transpose"),
        ("(0 1;1) |: i. 2 3", "domain error: axis 1 is named twice in a transpose"),
        ("0.5 |: i. 2 3", "domain error: a transpose is given whole numbers"),
        ("(<0.5) |: i. 2 3", "domain error: a transpose is given whole numbers"),
        ("'a' |: i. 2 3", "domain error: a transpose is given whole numbers"),
        # an empty group still takes a place in the result, which no axis then fills
        ("((i. 0);0) |: i. 2 3", "domain error: a transpose must name every axis of the result"),
    ],
)
def test_j_transpose_errors(source, message):
    assert first_line(error_of("j", source)) == message


M = "M←3 4⍴⍳12 ⋄ "


@pytest.mark.parametrize(
    "source, expected, origin",
    [
        ("2 1⍉2 3⍴⍳6", [[1, 4], [2, 5], [3, 6]], 1),
        (M + "1 1⍉M", [1, 6, 11], 1),
        (M + "1 2⍉M", [[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12]], 1),
        ("0 0⍉3 3⍴⍳9", [0, 4, 8], 0),
        ("⍴2 3 1⍉2 3 4⍴⍳24", [4, 2, 3], 1),
        ("1 1 1⍉2 3 4⍴⍳24", [1, 18], 1),
        ("⍬⍉5", 5, 1),
        ("⍴2 1⍉0 3⍴0", [3, 0], 1),
        ("2.0 1⍉2 2⍴⍳4", [[1, 3], [2, 4]], 1),
    ],
)
def test_apl_transpose(source, expected, origin):
    assert as_list(run_apl(source, index_origin=origin)) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        (M + "1 3⍉M", "domain error: axis 3 is outside a rank-2 value"),
        (M + "0 1⍉M", "domain error: axis 0 is outside a rank-2 value"),
        ("1 3 3⍉2 3 4⍴⍳24", "domain error: a transpose must name every axis of the result"),
        ("1 2⍉2 3 4⍴⍳24", "length error: 2 axes for a rank-3 value"),
        (M + "1.5 1⍉M", "domain error: a transpose is given whole numbers"),
    ],
)
def test_apl_transpose_errors(source, message):
    assert first_line(error_of("apl", source)) == message


@pytest.mark.parametrize("lang", ["j", "apl"])
@pytest.mark.parametrize("shape, order", [((300, 500), (1, 0)), ((37, 41, 43), (2, 0, 1)), ((40, 50, 60), (1, 2, 0)),
                                          ((3, 200000), (1, 0)), ((200000, 3), (1, 0)), ((7, 1, 9000), (2, 1, 0))])
def test_large_transposes_match_numpy(lang, shape, order):
    # tiled and pooled copies against NumPy's own, for floats and for integers
    a = np.arange(np.prod(shape), dtype=np.int64).reshape(shape)
    for arr in (a, a * 0.5):
        if lang == "j":
            # J names the axes that go last: result axis j is y's axis order[j]
            got = run_j(" ".join(map(str, order)) + " |: {y}", arr)
        else:
            # APL gives the result axis of each axis of y
            where = [order.index(i) + 1 for i in range(len(shape))]
            got = run_apl(" ".join(map(str, where)) + "⍉{y}", arr)
        assert np.array_equal(np.asarray(got.tolist()), arr.transpose(order))


@pytest.mark.parametrize("shape", [(3, 5), (1, 7), (7, 1), (37, 1001), (1001, 37), (65537, 3), (3, 65537),
                                   (5, 6, 7), (70, 30, 41), (2, 3, 4, 10000)])
def test_column_major_arrays_become_rows(shape):
    # tiled and woven conversions, split over the pool at odd places
    f = np.asfortranarray(np.arange(np.prod(shape), dtype=np.int64).reshape(shape))
    for arr in (f, f * 0.5):
        assert np.array_equal(np.asarray(run_j(", {y}", arr).tolist()), arr.ravel(order="C"))


def test_large_diagonal_and_column_layout():
    a = np.arange(600 * 600, dtype=np.float64).reshape(600, 600)
    assert np.array_equal(np.asarray(run_j("(<0 1) |: {y}", a).tolist()), np.diagonal(a))
    f = np.asfortranarray(a)
    assert np.array_equal(np.asarray(run_j("1 0 |: {y}", f).tolist()), a.T)


@pytest.mark.parametrize(
    "source, expected",
    [
        ("1 |.!.0 i. 5", [1, 2, 3, 4, 0]),
        ("_2 |.!.0 i. 5", [0, 0, 0, 1, 2]),
        ("|.!.9 i. 5", [9, 0, 1, 2, 3]),
        ("1 _1 |.!.0 i. 3 3", [[0, 3, 4], [0, 6, 7], [0, 0, 0]]),
        ("1 |.!.0 i. 2 3", [[3, 4, 5], [0, 0, 0]]),
        ("|.!.0 i. 2 2", [[0, 0], [0, 1]]),
        ("100 |.!.0 i. 5", [0, 0, 0, 0, 0]),
        ("_100 |.!.0 i. 5", [0, 0, 0, 0, 0]),
        ("1 |.!.2.5 i. 3", [1.0, 2.0, 2.5]),
        ("1 |.!.(,0) i. 3", [1, 2, 0]),
        ("5 |.!.0 (7)", 7),
        ("$ 1 |.!.'x' i. 0", [0]),
        ("1.0 |.!.0 i. 3", [1, 2, 0]),
        ("1 |.!.' ' 'abc'", "bc "),
        ("(0$0) |.!.0 i. 3", [0, 1, 2]),
        ("_9223372036854775807 |.!.0 i. 3", [0, 0, 0]),
        ("9223372036854775807 1 |.!.0 i. 2 3", [[0, 0, 0], [0, 0, 0]]),
        ("1 9223372036854775807 |.!.0 i. 2 3", [[0, 0, 0], [0, 0, 0]]),
        ("_9223372036854775807 1 |.!.0 i. 2 3", [[0, 0, 0], [0, 0, 0]]),
    ],
)
def test_shift(source, expected):
    assert as_list(run_j(source)) == expected


@pytest.mark.parametrize(
    "source, display",
    [
        ("1 |.!.1r2 i. 3", "1 2 1r2"),  # the wider kind of the two
        ("#@> _1 |.!.a: 1;2 3;4", "0 1 2"),
        ("_1 |.!.(<'x') 1;2", "+-+-+\n|x|1|\n+-+-+"),
    ],
)
def test_shift_other_kinds(source, display):
    assert display_of("j", source) == display


def test_shift_of_large_data():
    a = np.arange(300 * 400, dtype=np.int64).reshape(300, 400)
    got = np.asarray(run_j("2 _3 |.!.7 {y}", a).tolist())
    want = np.full_like(a, 7)
    want[:-2, 3:] = a[2:, :-3]
    assert np.array_equal(got, want)


@pytest.mark.parametrize(
    "source, message",
    [
        ("1 |.!.'x' i. 3", "type error: the fill and the argument differ in kind"),
        ("1 |.!.0 'abc'", "type error: the fill and the argument differ in kind"),
        ("1 2 |.!.0 i. 3", "length error: shift has 2 amounts for an argument of rank 1"),
        ("1 |.!.(0 0) i. 3", "length error: a fill is one atom"),
        ("0.5 |.!.0 i. 5", "domain error: shift needs integer lengths"),
        ("(2 2$1) |.!.0 i. 3", "rank error: shift needs a scalar or vector left argument"),
    ],
)
def test_shift_errors(source, message):
    assert first_line(error_of("j", source)) == message
