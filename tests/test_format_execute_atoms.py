"""Default format of one number and execute of a text that is one number: the text and the value
are those the whole layout and the whole sentence give (a one-item list, a parenthesised text)."""
import pytest

from conftest import display_of, error_of, run_j

NUMBERS = ["0", "5", "_5", "1=1", "9223372036854775807", "_9223372036854775807", "2x^100", "-2x^100", "1r3",
           "_22r7", "2.5", "_0.125", "1e20", "1.5e_7", "123456789.123", "0.1+0.2", "_", "__", "_.", "-0.0",
           "1j2", "_1.5j_0.25", "%3"]


@pytest.mark.parametrize("number", NUMBERS)
def test_the_format_of_one_number_is_that_of_the_number_in_a_list(number):
    assert run_j(f"(\": {number}) -: \": , {number}") is True
    assert run_j(f"$ \": {number}") == run_j(f"$ \": , {number}")


def test_the_format_of_one_number_follows_the_print_precision():
    assert run_j("9!:11 ] 10\n\": 1r3 + 0.0") == "0.3333333333"


TEXTS = ["5", " 5 ", "\t7\t", "_5", "0", "1", "5x", "_123456789012345678901234567890x", "1.5", "1e3",
         "_1.5e_3", "_", "__", "_.", "1r3", "_4r6", "1j2", "2b101", "16bff", "1p1", "2ad90", "1e400", "00012",
         "a.", "9223372036854775808", "1:", "_9:"]


@pytest.mark.parametrize("text", TEXTS)
def test_executing_one_number_gives_what_the_whole_sentence_gives(text):
    alone, whole = f"\". '{text}'", f"\". '({text})'"
    assert display_of("j", alone) == display_of("j", whole)
    assert run_j(f"3!:0 {alone}") == run_j(f"3!:0 {whole}")


@pytest.mark.parametrize(
    "text, want",
    [
        ("5 6", [5, 6]),  # two words: a list
        ("abc", []),  # an undefined name reads as nothing
        ("x =. 4", 4),
    ],
)
def test_texts_that_are_not_one_number_take_the_sentence(text, want):
    got = run_j(f"\". '{text}'")
    assert (got.tolist() if hasattr(got, "tolist") else got) == want


@pytest.mark.parametrize(
    "text, message",
    [
        ("1e", "invalid number"),
        ("1.5x", "invalid number: 1.5x"),
        ("1..2", "invalid number"),
    ],
)
def test_a_malformed_number_is_the_sentence_error(text, message):
    assert message in error_of("j", f"\". '{text}'")


def test_a_number_text_round_trips_through_format_and_execute():
    assert run_j("revdig=:('x',~|.)&.\":\"0\n(+revdig)^:20 x: 1 10 89").tolist() == [49710694, 853595347, 93445163438]
