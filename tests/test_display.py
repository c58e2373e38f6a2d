"""Display text of results, as a run with want_display returns it."""
from fractions import Fraction

import pytest

import ririvud

J_ECHO = ririvud.compile("j", "{x}")


@pytest.mark.parametrize(
    "value, text",
    [
        (9.9999996, "10"),
        (1e-5, "1e_5"),
        (1e-6, "1e_6"),
        (12345678.0, "1.23457e7"),
        (12345678, "12345678"),
        (-2.5, "_2.5"),
        (float("inf"), "_"),
        (float("-inf"), "__"),
        (1j, "0j1"),
        (complex(2, 0), "2"),
        (Fraction(6, 3), "2"),
        (Fraction(-3, 4), "_3r4"),
        ([1, 10, 100, 1000], "1 10 100 1000"),
        ([[1, 10], [100, 1000]], "  1   10\n100 1000"),
        ([1.5, -2], "1.5 _2"),
        ([[[1, 2], [3, 4]], [[5, 6], [7, 8]]], "1 2\n3 4\n\n5 6\n7 8"),
        ([1, "ab"], "+-+--+\n|1|ab|\n+-+--+"),
    ],
)
def test_j_display(value, text):
    assert J_ECHO.run([value], None, True)[1] == text


def test_empty_display_is_none():
    assert J_ECHO.run([[]], None, True) == (J_ECHO.run([[]], None, False)[0], None)
    assert J_ECHO.run([""], None, True) == ("", None)


def test_j_characters_are_bytes_unless_unicode_strings():
    # a character below U+0100 stands for a byte in J's default display
    assert J_ECHO.run(["caf\u00e9"], None, True)[1] == "caf\ufffd"
    k = ririvud.compile("j", "{x}", extensions=["j_unicode_strings"])
    assert k.run(["caf\u00e9"], None, True)[1] == "caf\u00e9"
    assert J_ECHO.run(["caf\u00c3\u00a9"], None, True) == ("caf\u00c3\u00a9", "caf\u00e9")
