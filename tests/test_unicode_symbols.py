"""J u: and APL ⎕UCS (characters and code points, the conversion forms), J s: (symbols)."""
import pytest

from conftest import display_of, error_of, first_line, run_j

UNI = {"extensions": ["j_unicode_strings"]}


@pytest.mark.parametrize(
    "src, want",
    [
        # monad: characters pass, numbers wrap modulo 65536
        ("u: 65 66", "AB"),
        ("u: 'abc'", "abc"),
        ("3 u: u: _1", "65535"),
        ("3 u: u: _65536 65535", "0 65535"),
        ("u: 65.0000000000001", "A"),
        ("$ u: 2 3 $ 97", "2 3"),
        ("$ u: i. 0 4", "0 4"),
        # forms on characters
        ("3 u: 'AB'", "65 66"),
        ("$ 3 u: ''", "0"),
        ("3 u: 1 u: u: 321 65", "65 65"),
        ("2 u: 'ab'", "ab"),
        ("3 u: 5 u: 7 u: 10 u: u: 955", "955"),
        ("3 u: 6 u: 'A',(0{a.)", "65"),
        ("3 u: 6 u: 0 216 65 0 { a.", "65533 65"),
        ("$ 6 u: 2 2 $ 'abcd'", "2"),
        ("3 u: 8 u: u: 955", "206 187"),
        ("8 u: 'abc'", "abc"),
        ("3 u: 9 u: 8 u: 955", "955"),
        ("$ 9 u: 8 u: 955", "1"),
        ("# $ 9 u: 'a'", "0"),
        ("9 u: 'abc'", "abc"),
        ("3 u: 9 u: 240 159 152 128 { a.", "128512"),
        ("3 u: 9 u: 'a', u: 955", "97 955"),  # a character past 255: unchanged
        # forms on numbers
        ("3 u: 4 u: 955 _1", "955 65535"),
        ("3 u: 8 u: 128512", "240 159 152 128"),
        ("$ 8 u: 65", "1"),
        ("3 u: 9 u: 128512", "128512"),
        ("3 u: 10 u: 128512 _4294967295", "128512 1"),
        # an empty argument is empty before any kind check
        ("$ 4 u: ''", "0"),
        ("$ 1 u: 0 3 $ 5", "0 3"),
        ("3!:0 ] 3 u: i. 0", "4"),
        ("3!:0 ] 2 u: i. 2 0", "2"),
        # the form is the first of x, 3 for (3 4)
        ("(3 4) u: 'a'", "97"),
    ],
)
def test_j_unicode(src, want):
    assert display_of("j", src) == want


@pytest.mark.parametrize(
    "src, msg",
    [
        ("u: 65536", "domain error: 65536 is not a Unicode codepoint"),
        ("u: _65537", "domain error: -65537 is not a Unicode codepoint"),
        ("u: 4294967295", "domain error: 4294967295 is not a Unicode codepoint"),
        ("u: 55296", "domain error: 55296 is not a Unicode codepoint"),
        ("u: 1.5", "domain error: a codepoint must be an integer"),
        ("u: <65", "domain error: a codepoint must be an integer"),
        ("u: 2 ^ 70x", "domain error: a codepoint must be an integer"),
        ("2 u: 65", "domain error: form 2 converts characters, not numbers"),
        ("7 u: 65", "domain error: form 7 converts characters, not numbers"),
        ("6 u: 65 0", "domain error: form 6 converts characters, not numbers"),
        ("3 u: 65", "domain error: form 3 converts characters to codepoints"),
        ("4 u: 'a'", "domain error: form 4 converts numbers, not characters"),
        ("6 u: 'A'", "length error: form 6 reads bytes two at a time"),
        ("6 u: 'A', u: 300", "domain error: form 6 reads bytes, and these are wider"),
        ("8 u: 2 2 $ 'abcd'", "rank error: form 8 converts an atom or a list"),
        ("9 u: 1 1 $ 65", "rank error: form 9 converts an atom or a list"),
        ("9 u: 200 { a.", "domain error: form 9 reads UTF-8, and these bytes are not"),
        ("9 u: 192 128 { a.", "domain error: form 9 reads UTF-8, and these bytes are not"),  # overlong
        ("9 u: 237 160 128 { a.", "domain error: form 9 reads UTF-8, and these bytes are not"),  # surrogate
        ("9 u: 226 130 { a.", "domain error: form 9 reads UTF-8, and these bytes are not"),  # cut short
        ("8 u: 55296", "domain error: 55296 is not a Unicode codepoint"),
        ("10 u: 1114112", "domain error: 1114112 is not a Unicode codepoint"),
        ("10 u: _1", "domain error: 4294967295 is not a Unicode codepoint"),
        ("10 u: 4294967296", "domain error: 4294967296 is not a Unicode codepoint"),
        ("4 u: 56000", "domain error: 56000 is not a Unicode codepoint"),
        ("0 u: 'a'", "not supported yet: the unicode conversion form (0 u:) is not supported yet"),
        ("11 u: 'a'", "not supported yet: the unicode conversion form (11 u:) is not supported yet"),
        ("'' u: 'a'", "not supported yet: the unicode conversion form (0 u:) is not supported yet"),
        ("_3 u: ''", "not supported yet: the unicode conversion form (-3 u:) is not supported yet"),
        ("3.5 u: 'a'", "domain error: a conversion form is an integer"),
        ("'a' u: 'a'", "domain error: a conversion form is an integer"),
    ],
)
def test_j_unicode_errors(src, msg):
    assert first_line(error_of("j", src)) == msg


def test_j_unicode_strings_hold_characters():
    assert display_of("j", "3 u: 'λa'", **UNI) == "955 97"
    assert display_of("j", "3 u: 8 u: 'λ'", **UNI) == "206 187"
    assert display_of("j", "3 u: 'λ'") == "206 187"  # byte text by default


@pytest.mark.parametrize(
    "src, want",
    [
        ("⎕UCS 'abc'", "97 98 99"),
        ("⎕UCS 955", "λ"),
        ("⎕UCS 128512 1114111", "\U0001F600\U0010FFFF"),
        ("⍴⎕UCS 2 3⍴'abcdef'", "2 3"),
        ("⎕UCS 65.00000000000001", "A"),
        ("⎕UCS ⎕UCS 'λx'", "λx"),
    ],
)
def test_apl_ucs(src, want):
    assert display_of("apl", src) == want


@pytest.mark.parametrize(
    "src, msg",
    [
        ("⎕UCS 1114112", "domain error: 1114112 is not a Unicode codepoint"),
        ("⎕UCS 57343", "domain error: 57343 is not a Unicode codepoint"),
        ("⎕UCS 65.5", "domain error: a codepoint must be an integer"),
        ("⎕UCS ⊂1 2", "domain error: a codepoint must be an integer"),
    ],
)
def test_apl_ucs_errors(src, msg):
    assert first_line(error_of("apl", src)) == msg


@pytest.mark.parametrize(
    "src, want",
    [
        ("s: ' ab cd'", "`ab `cd"),
        ("# s: ' ab  cd '", "4"),
        ("#@> 5 s: s: ' ab  cd '", "2 0 2 0"),
        ("$ s: ''", "0"),
        ("$ s: ' '", "1"),
        ("# 2 s: s: ' '", "0"),
        ("s: '/a b/c'", "`a b `c"),
        ("s: 2 3 $ 'ab cd '", "`ab `cd"),
        ("$ s: 2 2 3 $ 'ab cd '", "2 2"),
        ("s: 2 0 $ ' '", "` `"),
        ("s: 'ab';'cd '", "`ab `cd "),
        ("s: <''", "`"),
        ("s: <i. 0", "`"),
        ("$ s: 2 2 $ <'a'", "2 2"),
        ("(s: ' ab') = s: <'ab'", "1"),
        ("(s: ' ab') = s: 1 3 $ 'ab '", "1"),
        ("5 s: s: ' a bc'", "+-+--+\n|a|bc|\n+-+--+"),
        ("3 s: s: ' a bc'", "a \nbc"),
        ("4 s: s: ' a bc'", "a \nbc"),
        ("$ 3 s: 2 2 $ s: ' a bc'", "2 2 2"),
        ("2 s: s: ' a bc'", "abc"),
        ("$ 5 s: i. 0", "0"),
        ("$ 3 s: ''", "0 0"),
        ("$ 6 s: 0 2 $ s: ' a'", "0 2"),
        ("$ 7 s: 0 2 $ s: ' a'", "0"),
        # byte text keeps its bytes through a name
        ("3 u: 2 s: s: ' é'", "195 169"),
        ("s: ' é'", "`é"),
    ],
)
def test_j_symbols(src, want):
    assert display_of("j", src) == want


@pytest.mark.parametrize(
    "src, msg",
    [
        ("s: <2 2$'ab'", "rank error: a boxed symbol name is a character list"),
        ("s: <5", "domain error: a symbol is made from characters"),
        ("s: 1 2", "domain error: s: makes symbols from characters, not integer data"),
        ("s: s: ' a'", "domain error: s: makes symbols from characters, not symbol data"),
        ("s: 1e10 0 $ ' '", "limit error: a result of 10000000000 elements is past the 4294967296-element ceiling"),
        ("'a' s: s: ' a'", "domain error: a symbol form is an integer"),
        ("8 s: 1", "domain error: 8 s: names no symbol form"),
        ("_3 s: 1", "domain error: -3 s: names no symbol form"),
        ("0 s: 1", "not supported yet: the symbol-table form (0 s:) is not supported yet"),
        ("_1 s: 1", "not supported yet: the symbol-table form (-1 s:) is not supported yet"),
        ("'' s: 1", "not supported yet: the symbol-table form (0 s:) is not supported yet"),
        ("6 s: s: ' a'", "not supported yet: the symbol-table form (6 s:) over symbols is not supported yet"),
        ("5 s: 1 2", "domain error: 5 s: reads symbols, not integer data"),
        ("2 s: 'ab'", "domain error: 2 s: reads symbols, not character data"),
        ("3 s: 5", "domain error: 3 s: reads symbols, not integer data"),
        # many uses of one long name are measured before they are written
        ("3 s: 100000 $ s: ' ', 50000 $ 'a'", "limit error: a result of 5000000000 elements is past the 4294967296-element ceiling"),
        ("2 s: 100000 $ s: ' ', 50000 $ 'a'", "limit error: a result of 5000000000 elements is past the 4294967296-element ceiling"),
    ],
)
def test_j_symbol_errors(src, msg):
    assert first_line(error_of("j", src)) == msg


def test_symbol_names_under_unicode_strings_and_in_python():
    assert display_of("j", "3 u: 2 s: s: ' λ'", **UNI) == "955"
    assert run_j("s: ' ab cd'").tolist() == ["ab", "cd"]
    # a name of bytes that are not UTF-8 still comes back, as the display shows it
    assert run_j("s: < 200 { a.") == "\ufffd"


@pytest.mark.parametrize(
    "text",
    ["", "a", "ab", "x" * 40, "\x7f\x80", "é" * 3, "ab\u4e00", "\uffff\U00010000", "\U0001f600x",
     "\U0010ffff", "a" * 100003 + "é", "é" * 100003 + "\U0001f600"],
)
def test_str_in_and_out_of_characters(text):
    """A str taken in as characters and given back is the same str, in the narrowest storage."""
    got = run_j("{y}", text)
    assert isinstance(got, str) and got == text
    if len(text) > 1:
        assert run_j("3 u: {y}", text).tolist() == [ord(c) for c in text]


@pytest.mark.parametrize("text", ["\ud800", "ab\udfff", "\U0001f600\udc00"])
def test_str_with_a_surrogate_is_refused(text):
    with pytest.raises(UnicodeEncodeError):
        run_j("{y}", text)
