"""APL ⎕CC: the characters of numbered classes."""
import pytest

from conftest import display_of, error_of, first_line


@pytest.mark.parametrize(
    "source, display",
    [
        ("⎕CC 10", "0123456789"),
        ("⎕CC 1", "0123456789"),
        ("⎕CC ¯26", "abcdefghijklmnopqrstuvwxyz"),
        ("⎕CC 16", "0123456789ABCDEF"),
        ("⎕CC ¯16", "0123456789abcdef"),
        ("⎕CC 17", "0123456789ABCDEFabcdef"),
        ("⎕CC 33", "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567="),
        ("⎕CC 65", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        ("⎕CC 48", "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩαβγδεζηθικλμνξοπρστυφχψω"),
        ("⍴⎕CC 48", "48"),
        ("⍴⎕CC 7", "6 10"),
        ("⍴⎕CC 9", "4 7"),
        ("⍴⎕CC 5", "21"),
        ("⍴⎕CC 6", "20"),
        ("⍴⎕CC 95", "95"),
        ("⍴⎕CC 128", "128"),
        ("⎕CC 10.00000000001", "0123456789"),
        ("⍴⎕CC 0 2⍴0", "0 2"),
        ("⍴¨⎕CC 2 3", " 26  26 "),
    ],
)
def test_char_class(source, display):
    assert display_of("apl", source).rstrip() == display.rstrip()


@pytest.mark.parametrize(
    "source, message",
    [
        ("⎕CC 10 11", "domain error: 11 names no ⎕CC character class"),
        ("⎕CC ¯5", "domain error: -5 names no ⎕CC character class"),
        ("⎕CC 10.5", "domain error: ⎕CC takes the whole number of a character class"),
        ("⎕CC 'a'", "domain error: ⎕CC takes the whole number of a character class"),
    ],
)
def test_char_class_errors(source, message):
    assert first_line(error_of("apl", source)) == message
