"""The APL axis operator: the general path, scalar functions paired along axes, ravel and table,
enclose, split and mix along axes, and partitions along an axis."""
import pytest

from conftest import display_of, error_of, first_line, run_apl


def value(source, **kw):
    v = run_apl(source, **kw)
    return v.tolist() if hasattr(v, "tolist") else v


M = "M←2 3⍴⍳6 ⋄ "
A3 = "A←2 3 4⍴⍳24 ⋄ "
V = "V←(1 2)(3 4)(5 6) ⋄ "


@pytest.mark.parametrize(
    "source, expected",
    [
        # reductions and scans along an axis take the general path
        (M + "+/[1]M", [5, 7, 9]),
        (M + "+/[2]M", [6, 15]),
        (M + "+⌿[2]M", [6, 15]),
        (M + "+\\[1]M", [[1, 2, 3], [5, 7, 9]]),
        (M + "+\\[2]M", [[1, 3, 6], [4, 9, 15]]),
        (A3 + "+/[2]A", [[15, 18, 21, 24], [51, 54, 57, 60]]),
        (A3 + "(+\\[2]A)[2;3;]", [51, 54, 57, 60]),
        (A3 + "⍴×\\[3]A", [2, 3, 4]),
        (M + "⌽[2]M", [[3, 2, 1], [6, 5, 4]]),
        (M + "2+/[1]M", [[5, 7, 9]]),
        (M + "2+/[2]M", [[3, 5], [9, 11]]),
        # defined functions pass their axis on; computed axes are fixed when they run
        (M + "F←{+/[χ]⍵} ⋄ F[2]M", [6, 15]),
        (M + "F←{⍺+[χ]⍵} ⋄ 10 20 F[1]M", [[11, 12, 13], [24, 25, 26]]),
        ("∇R←F[K] Y\nR←+\\[K]Y\n∇\nF[1]2 3⍴⍳6", [[1, 2, 3], [5, 7, 9]]),
        (M + "k←2 ⋄ 1 2 3+[k]M", [[2, 4, 6], [5, 7, 9]]),
        # scalar functions: the lower-rank argument runs along the named axes
        ("1 2+[1]2 3⍴0", [[1, 1, 1], [2, 2, 2]]),
        ("1 2 3+[2]2 3⍴0", [[1, 2, 3], [1, 2, 3]]),
        (M + "10+[1]M", [[11, 12, 13], [14, 15, 16]]),
        (M + "M+[1 2]M", [[2, 4, 6], [8, 10, 12]]),
        # ravel and table with axes
        ("⍴,[⍳0]2 3 4⍴⍳24", [2, 3, 4, 1]),
        ("⍴⍪[⍳0]2 3 4⍴⍳24", [1, 2, 3, 4]),
        ("⍴,[2 3]2 3 4⍴⍳24", [2, 12]),
        ("⍴,[1 2]2 3 4⍴⍳24", [6, 4]),
        ("⍴,[2]2 3 4⍴⍳24", [2, 3, 4]),
        (",[1]5", 5),
        (",[1 2]5", 5),
        ("⍴,[0.5]1 2 3", [1, 3]),
        ("⍴⍪[1.5]1 2 3", [3, 1]),
        # take and drop on named axes
        ("2↑[2]3 4⍴⍳12", [[1, 2], [5, 6], [9, 10]]),
        ("¯1↓[1]3 4⍴⍳12", [[1, 2, 3, 4], [5, 6, 7, 8]]),
        ("⍴5↑[1]2 3⍴⍳6", [5, 3]),
        # catenation and lamination
        ("(2 2⍴⍳4),[1]5 6", [[1, 2], [3, 4], [5, 6]]),
        ("(2 2⍴⍳4)⍪[2]5 6", [[1, 2, 5], [3, 4, 6]]),
        ("1,[1]2", [1, 2]),
        ("1 2 3,[0.5]4 5 6", [[1, 2, 3], [4, 5, 6]]),
        ("1 2 3,[1.5]4 5 6", [[1, 4], [2, 5], [3, 6]]),
        ("5,[0.5]1 2 3", [[5, 5, 5], [1, 2, 3]]),
        ("1 2 3⍪[0.5]5", [[1, 2, 3], [5, 5, 5]]),
    ],
)
def test_axis_forms(source, expected):
    assert value(source) == expected


def test_pairing_follows_the_axis_order():
    b = "B←4 5 2⍴0 ⋄ "
    # ascending: A's axes meet B's first and third axes in that order
    assert value(b + "A←4 2⍴⍳8 ⋄ ⍴A+[3 1]B") == [4, 5, 2]
    assert value(b + "A←4 2⍴⍳8 ⋄ (A+[3 1]B)[2;1;1]") == 3
    assert value(b + "A←2 4⍴⍳8 ⋄ (A+[3 1]B)[2;1;1]", axis_order="as-written") == 2
    assert value(b + "A←2 4⍴⍳8 ⋄ ⍴A+[3 1]B", axis_order="as-written") == [4, 5, 2]
    # equal ranks: the right argument is laid along the named axes of the left
    assert value(M + "(⍉M)+[2 1]M", axis_order="as-written") == [[2, 8], [4, 10], [6, 12]]
    assert first_line(error_of("apl", M + "(⍉M)+[2 1]M")) == "length error: shape 2×3 against axes of shape 3×2"
    # squad's indices meet the named axes in the same order
    assert value("3 1⌷[2 1]3 4⍴⍳12") == 9
    assert value("3 1⌷[2 1]3 4⍴⍳12", axis_order="as-written") == 3
    assert first_line(error_of("apl", b + "A←2 4⍴⍳8 ⋄ A+[3 1]B")) == \
        "length error: shape 2×4 against axes of shape 4×2"
    assert first_line(error_of("apl", b + "A←4 2⍴⍳8 ⋄ A+[3 1]B", axis_order="as-written")) == \
        "length error: shape 4×2 against axes of shape 2×4"


def test_axes_count_from_the_origin():
    assert value("1 2+[0]2 3⍴0", index_origin=0) == [[1, 1, 1], [2, 2, 2]]
    assert value("+/[0]2 3⍴⍳6", index_origin=0) == [3, 5, 7]
    assert first_line(error_of("apl", "1 2+[2]2 3⍴0", index_origin=0)) == \
        "rank error: axis 2 does not exist: the axes are 0 to 1"


@pytest.mark.parametrize(
    "source, message",
    [
        ("-[1]1 2 3", "domain error: - takes an axis only with two arguments"),
        ("×[1]1 2 3", "domain error: × takes an axis only with two arguments"),
        ("1 2+[2]2 3⍴0", "length error: shape 2 against axes of shape 3"),
        (M + "10+[3]M", "rank error: axis 2 does not exist: the axes are 0 to 1"),
        (M + "(2 2 2⍴0)+[1]M", "rank error: an argument of rank 2 for 1 named axis(es)"),
        (M + "1 2+[1.5]M", "domain error: + takes whole axes, not 1.5"),
        ("(3 3⍴0)+[1 1]2 3 3⍴0", "domain error: axis 0 is named twice"),
        ("(3 3⍴0)+[6 6]2 3 3⍴0", "rank error: axis 5 does not exist: the axes are 0 to 2"),
        (M + "+/[3]M", "rank error: axis 2 does not exist: the axes are 0 to 1"),
        ("⌽[1]5", "rank error: axis 0 does not exist: the argument has none"),
        ("⌽[2]1 2", "rank error: axis 1 does not exist: the only axis is 0"),
        (",[1 3]2 3 4⍴⍳24", "domain error: `,[0 2]` needs axes that follow one another"),
        ("⍪[2 1]2 3 4⍴⍳24", "domain error: `,[1 0]` needs axes that follow one another"),
        (",[2.5]1 2 3", "rank error: axis 2.5 lies past the end of a rank-1 argument"),
        ("2 3↑[1]3 4⍴⍳12", "length error: 2 take count(s) for 1 axis(es)"),
        ("1↓[1.5]3 4⍴⍳12", "rank error: axis 1.5 must be a whole number here"),
        ("(2 2⍴⍳4),[1 2]5 6", "length error: , takes one whole axis, not 0 1"),
        ("1,[0.5]2", "rank error: laminate needs an argument with an axis"),
        ("1 2,[2.5]3 4", "rank error: axis 2.5 lies past the end of a rank-1 argument"),
        ("(2 2⍴0),[0.5]1 2 3", "rank error: cannot laminate rank 2 with rank 1"),
        ("⌷[1]2 3⍴⍳6", "not supported yet: axis specification for monadic ⌷ is not supported yet"),
        ("⊆[1]2 3⍴⍳6", "not supported yet: axis specification for monadic ⊆ is not supported yet"),
    ],
)
def test_axis_errors(source, message):
    assert first_line(error_of("apl", source)) == message


@pytest.mark.parametrize(
    "source, expected",
    [
        (M + "⊂[2]M", [[1, 2, 3], [4, 5, 6]]),
        (M + "⊂[1]M", [[1, 4], [2, 5], [3, 6]]),
        (M + "≡⊂[1]M", 2),
        (M + "⍴⊂[2 1]M", []),
        (M + "⊃⊂[2 1]M", [[1, 4], [2, 5], [3, 6]]),
        (M + "⍴⊂[⍳0]M", [2, 3]),
        (M + "↓[1]M", [[1, 4], [2, 5], [3, 6]]),
        (M + "↓[2]M", [[1, 2, 3], [4, 5, 6]]),
        (M + "(↓[2]M)≡↓M", 1),
        (A3 + "⍴⊂[3 1]A", [3]),
        (A3 + "⊃(⊂[3 1]A)[2]", [[5, 17], [6, 18], [7, 19], [8, 20]]),
        ("⍴⊂[1]0 3⍴0", [3]),
        ("⍴⊂[2]0 3⍴0", [0]),
    ],
)
def test_enclose_and_split_along_axes(source, expected):
    assert value(source) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        ("⊂[1]5", "rank error: axis 0 does not exist: the argument has none"),
        ("⊂[⍳0]5", "rank error: an axis specification needs an argument with an axis"),
        (M + "⊂[1 1]M", "domain error: axis 0 is named twice"),
        (M + "↓[1 2]M", "length error: ↓ takes one whole axis, not 0 1"),
    ],
)
def test_enclose_errors(source, message):
    assert first_line(error_of("apl", source)) == message


MIX = {"first_disclose": "up-is-mix"}


@pytest.mark.parametrize(
    "source, expected, settings",
    [
        (V + "↑V", [[1, 2], [3, 4], [5, 6]], MIX),
        (V + "↑[1]V", [[1, 3, 5], [2, 4, 6]], MIX),
        (V + "↑[0.5]V", [[1, 3, 5], [2, 4, 6]], MIX),
        (V + "↑[1.5]V", [[1, 2], [3, 4], [5, 6]], MIX),
        (V + "↑[2]V", [[1, 2], [3, 4], [5, 6]], MIX),
        ("↑[1]1 2 3", [1, 2, 3], MIX),
        ("W←2 2⍴(1 2)(3 4)(5 6)(7 8) ⋄ ⍴↑[1]W", [2, 2, 2], MIX),
        ("W←2 2⍴(1 2)(3 4)(5 6)(7 8) ⋄ (↑[1]W)[;1;2]", [3, 4], MIX),
        # ⊃ is the mix under "up-is-first": fewer axes move only the last ones
        (V + "⊃[1]V", [[1, 3, 5], [2, 4, 6]], {}),
        (V + "⊃[2]V", [[1, 2], [3, 4], [5, 6]], {}),
        ("W←2 2⍴(1 2)(3 4)(5 6)(7 8) ⋄ ⍴⊃[1]W", [2, 2, 2], {}),
        ("W←(2 2⍴⍳4)(2 2⍴4+⍳4) ⋄ ⍴⊃[3 1]W", [2, 2, 2], {}),
        ("W←(2 2⍴⍳4)(2 2⍴4+⍳4) ⋄ (⊃[3 1]W)[;1;2]", [3, 4], {}),
        # ↑ is first under "up-is-first": one item along the named axes
        ("⍴↑[1]3 4⍴⍳12", [1, 4], {}),
        ("↑[1]3 4⍴⍳12", [[1, 2, 3, 4]], {}),
        ("↑[2]3 4⍴⍳12", [[1], [5], [9]], {}),
        ("↑[1 2]3 4⍴⍳12", [[1]], {}),
    ],
)
def test_mix_and_first_along_axes(source, expected, settings):
    assert value(source, **settings) == expected


@pytest.mark.parametrize(
    "source, message, settings",
    [
        (V + "↑[1 2]V", "length error: 2 axis(es) for items of rank 1", MIX),
        ("↑[1 2]1 2 3", "length error: 2 axis(es) for items of rank 0", MIX),
        (V + "↑[2.5]V", "rank error: axis 2.5 leaves no room for 1 item axis(es)", MIX),
        (V + "⊃[1.5]V", "domain error: ⊃ takes a whole axis", {}),
        (V + "⊃[3]V", "rank error: axis 2 does not exist: the axes are 0 to 1", {}),
        ("↑[1]5", "rank error: axis 0 does not exist: the argument has none", {}),
        ("↑[⍳0]5", "rank error: axis 0 does not exist: the argument has none", {}),
        ("⊃[2]2 3⍴⍳6", "not supported yet: axis specification for ⊃ is not supported yet", MIX),
    ],
)
def test_mix_and_first_errors(source, message, settings):
    assert first_line(error_of("apl", source, **settings)) == message


COUNTS = {"partition": "counts"}


@pytest.mark.parametrize(
    "source, expected, settings",
    [
        ("1 0 1⊆[1]3 2⍴⍳6", [[[1], [2]], [[5], [6]]], {}),
        ("⍴1 0 1⊆[1]3 2⍴⍳6", [2, 2], {}),
        ("1 0 2⊆[2]2 3⍴⍳6", [[[1], [3]], [[4], [6]]], {}),
        ("1 0 1⊂[1]3 2⍴⍳6", [[[1, 2], [3, 4]], [[5, 6]]], COUNTS),
        ("1 0 1⊂[2]2 3⍴⍳6", [[[1, 2], [4, 5]], [[3], [6]]], COUNTS),
        ("1 1⊂[1]2 3⍴⍳6", [[[1, 2, 3]], [[4, 5, 6]]], COUNTS),
        ("1 0 1⊂[1]3 2⍴⍳6", [[[1], [2]], [[5], [6]]], {}),
    ],
)
def test_partitions_along_an_axis(source, expected, settings):
    assert value(source, **settings) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        ("1 0 1⊆[1 2]3 2⍴⍳6", "length error: ⊆ takes one whole axis, not 0 1"),
        ("1 0 1⊆[2]3 2⍴⍳6", "length error: 3 flag(s) for 2 item(s)"),
        ("1⊆[1]5", "rank error: axis 0 does not exist: the argument has none"),
    ],
)
def test_partition_along_an_axis_errors(source, message):
    assert first_line(error_of("apl", source)) == message
