"""APL dyadic ⎕CR: hexadecimal, base-64 and UTF-8 conversions."""
import pytest

from conftest import display_of, error_of, first_line


@pytest.mark.parametrize(
    "source, display",
    [
        ("5 ⎕CR 0 15 255", "000FFF"),
        ("6 ⎕CR ¯1", "ff"),
        ("5 ⎕CR 'AB'", "4142"),
        ("⍴5 ⎕CR 2 2⍴1 2 3 4", "2 4"),
        ("⍴5 ⎕CR 7", "2"),
        ("13 ⎕CR '4142'", "AB"),
        ("13 ⎕CR '4a4B'", "JK"),
        ("⍴13 ⎕CR ⍬", "0"),
        ("16 ⎕CR 'Man'", "TWFu"),
        ("16 ⎕CR 'Ma'", "TWE="),
        ("16 ⎕CR 'M'", "TQ=="),
        ("⍴16 ⎕CR ''", "0"),
        ("17 ⎕CR 'TWE='", "Ma"),
        ("17 ⎕CR 'TWFuTQ=='", "ManM"),
        ("⍴17 ⎕CR 'T=Fu'", "0"),
        ("18 ⎕CR 'é'", "195 169"),
        ("19 ⎕CR 195 169", "é"),
        ("19 ⎕CR 18 ⎕CR '⍳∆x'", "⍳∆x"),
    ],
)
def test_conversions(source, display):
    assert display_of("apl", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("13 ⎕CR 'ABC'", "length error: 13 ⎕CR reads two hexadecimal digits per byte, and this text has an odd number"),
        ("13 ⎕CR 'GG'", "domain error: 13 ⎕CR reads hexadecimal digits, 0 to 9 and A to F"),
        ("17 ⎕CR 'TWE'", "length error: 17 ⎕CR reads base 64 four characters at a time"),
        ("17 ⎕CR 'TW!='", "domain error: 17 ⎕CR reads the base-64 alphabet, and '!' is not in it"),
        ("19 ⎕CR 255", "domain error: 19 ⎕CR reads bytes that spell UTF-8, and these do not"),
        ("19 ⎕CR 2 2⍴0", "rank error: 19 ⎕CR takes a vector of bytes"),
        ("16 ⎕CR 'ā'", "domain error: ⎕CR converts characters that fit in a byte, and 'ā' does not"),
        ("5 ⎕CR 256", "domain error: ⎕CR converts bytes, from ¯128 to 255, and 256 is not one"),
        ("5 ⎕CR 1.5", "domain error: ⎕CR converts whole numbers and characters"),
        ("16 ⎕CR 2 2⍴'ab'", "rank error: 16 ⎕CR takes a character vector"),
        ("16 ⎕CR 1 2", "domain error: 16 ⎕CR takes characters"),
        ("2 ⎕CR 'x'", "not supported yet: 2 ⎕CR, which reports on an interpreter's own display or storage is not supported yet"),
        ("21 ⎕CR 'x'", "domain error: ⎕CR has no conversion numbered 21"),
        ("¯1 ⎕CR 'x'", "domain error: ⎕CR has no conversion numbered -1"),
        ("1 2 ⎕CR 'x'", "domain error: ⎕CR is chosen by one whole number"),
        ("1.5 ⎕CR 'x'", "domain error: ⎕CR is chosen by one whole number"),
    ],
)
def test_conversion_errors(source, message):
    assert first_line(error_of("apl", source)) == message


@pytest.mark.parametrize(
    "source, display",
    [
        ("∇R←F X\nR←X+1\n∇\n⍴⎕CR 'F'", "2 5"),
        ("⎕FX 'R←H X' 'R←X'\n⎕CR 'H'", "R←H X\nR←X  "),
        ("⍴⎕CR 'nosuchname'", "0 0"),
        ("⍴⎕CR ''", "0 0"),
    ],
)
def test_lines_of_a_definition(source, display):
    assert display_of("apl", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("G←{⍵} ⋄ ⎕CR 'G'",
         "not supported yet: ⎕CR of G: only a ∇ or ⎕FX definition was written as lines of text is not supported yet"),
        ("⎕CR 2 2⍴'ab'", "rank error: ⎕CR takes one name"),
        ("⎕CR 5", "domain error: ⎕CR takes the characters of a name"),
    ],
)
def test_lines_of_a_definition_errors(source, message):
    assert first_line(error_of("apl", source)) == message
