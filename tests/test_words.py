"""J word formation: monadic ;: cuts a text into the words of J."""
import pytest

import ririvud
from conftest import error_of, first_line, run_j


def words(text):
    src = ";: " + "'" + text.replace("'", "''") + "'"
    return ["".join(w) for w in ririvud.compile("j", src).run([], None, True)[0].tolist()]


@pytest.mark.parametrize(
    "text, expected",
    [
        ("sum =: +/ % #", ["sum", "=:", "+", "/", "%", "#"]),
        ("x =. 1 2 3 + 4", ["x", "=.", "1 2 3", "+", "4"]),
        ("1 a", ["1", "a"]),
        ("3j4 16b1f", ["3j4 16b1f"]),
        ("i.5", ["i.", "5"]),
        ("{:: ]", ["{::", "]"]),
        ("'it''s' NB. note", ["'it''s'", "NB. note"]),
        ("a", ["a"]),
        ("   ", []),
        ("1  _2 \t3 ", ["1  _2", "3"]),
        ("a_b1: q.:", ["a_b1:", "q.", ":"]),
        # a literal's UTF-8 bytes are cut one by one, undecoded
        ("×/", ["\xc3", "\x97", "/"]),
    ],
)
def test_words(text, expected):
    assert words(text) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        (";: 'a ''b'", "parse error: a word list ends inside a string"),
        (";: 5", "domain error: words reads a character list"),
    ],
)
def test_word_errors(source, message):
    assert first_line(error_of("j", source)) == message


def test_empty_text_and_rows():
    assert run_j("$ ;: ''").tolist() == [0]
    assert run_j("$ ;: 2 3 $ 'a b+c'").tolist() == [2, 2]


def test_a_newline_ends_a_comment_and_is_a_word():
    out = ririvud.compile("j", ";: 'a NB. c', (10{a.), 'b'").run([], None, True)[0].tolist()
    assert ["".join(w) for w in out] == ["a", "NB. c", "\n", "b"]
