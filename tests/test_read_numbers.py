"""J dyadic ". reads the numbers of a text, a default standing in for unreadable words."""
import pytest

from conftest import error_of, first_line, run_j


@pytest.mark.parametrize(
    "source, value, shape",
    [
        ("0 \". '12 _3 2.5e2 abc'", [12.0, -3.0, 250.0, 0.0], [4]),
        ("_1 \". '42'", 42, []),
        ("_1 \". 'x'", -1, []),
        ("_1 \". '   '", [], [0]),
        ("0 \". ''", [], [0]),
        ("'a' \". ''", [], [0]),
        ("(,5) \". '3'", 3, []),
        ("0 \". 2 3 $ '1 23 4'", [[1, 2], [3, 4]], [2, 2]),
        ("9 \". ' 1', (9{a.), '2', (10{a.), '3 '", [1, 2, 3], [3]),
    ],
)
def test_read_numbers(source, value, shape):
    out = run_j(source)
    if shape:
        assert out.tolist() == value
        assert list(out.shape) == shape
    else:
        assert out == value and not hasattr(out, "shape")


def test_the_kind_follows_the_words_and_the_default():
    assert run_j("3!:0 ] 0 \". '1 2'") == 4
    assert run_j("3!:0 ] 0.5 \". '1 z'") == 8


@pytest.mark.parametrize(
    "source, message",
    [
        ("1 2 \". '3'", "rank error: the stand-in for an unreadable word is one value"),
        ("'a' \". '3'", "domain error: the stand-in for an unreadable word is a number"),
        ("(<1) \". '3'", "domain error: the stand-in for an unreadable word is a number"),
        ("0 \". 1 2 3", "domain error: reading numbers from text needs characters"),
    ],
)
def test_read_number_errors(source, message):
    assert first_line(error_of("j", source)) == message
