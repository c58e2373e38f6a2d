"""Razes and character codes over whole lists give what the general paths give: a raze of words
(held as a text and places) or of boxes of atoms against the same boxes held one by one, codes
read in place against Python's own, and the same errors."""

import pytest

from conftest import error_of, first_line, run_apl, run_j

# y: boxes held as words or atoms; z: the same boxes held one by one (a join with another box
# and its removal).
HELD = "y =. HELD\nz =. }: y , < 0j1\n"


def same_as_general(lang, setup, prims, *args):
    """The prims that answer differently on y and on z, in value or in kind (a J result's kind is
    3!:0, an APL result's is its prototype)."""
    if lang == "j":
        checks = [f"((3!:0 r) -: 3!:0 {p.replace('y', 'z')}) *. (r =. {p}) -: {p.replace('y', 'z')}" for p in prims]
        src = setup + "\n".join(f"c{i} =. {c}" for i, c in enumerate(checks)) + "\n" + \
            " , ".join(f"c{i}" for i in range(len(checks)))
        got = run_j(src, *args)
    else:
        checks = [f"(({p})≡{p.replace('y', 'z')})∧(0↑{p})≡0↑{p.replace('y', 'z')}" for p in prims]
        src = setup + "\n".join(f"c{i}←{c}" for i, c in enumerate(checks)) + "\n" + \
            ",".join(f"c{i}" for i in range(len(checks)))
        got = run_apl(src, *args)
    return [p for p, ok in zip(prims, got.tolist()) if ok != 1]


J_RAZES = ["; y", ",&.>/ y", "; 2 # y", "# ; y"]

# Words with no characters at all, one word among empty ones, letters past one byte, one long
# word, and lists just below and above the length from which words are held as places.
TEXTS = [" " * 5000, " " * 3000 + "x" + " " * 3000, "é🙂 ab " * 1500, ("ab " * 3000) + "x" * 300,
         " ".join(["abc"] * 4095), " ".join(["abc"] * 4097), "a", ""]


@pytest.mark.parametrize("t", TEXTS, ids=range(len(TEXTS)))
def test_razes_of_words(t):
    assert same_as_general("j", HELD.replace("HELD", "<;._1 ' ', {t}"), J_RAZES, t) == []
    assert same_as_general("apl", "y←(' '≠,{t})⊆,{t}\nz←¯1↓y,⊂0J1\n", ["∊y", "⊃,/y", "↑,/y", ",/y", "∊2/y"], t) == []


# Boxes of atoms of every kind that is held as atoms, and of exact numbers, which are not.
ATOMS = ["i. 5000", "(10 , 500) $ i. 5000", "5000 $ 0 1", "0.5 * i. 5000", "5000 $ 'ab'", "5000 $ 1j2 3", "s: 5000 $ <'ab'",
         "x: i. 5000", "5000 $ 2r3", "i. 5", "i. 1"]


@pytest.mark.parametrize("atoms", ATOMS)
def test_razes_of_boxed_atoms(atoms):
    assert same_as_general("j", HELD.replace("HELD", f'<"0 ({atoms})'), J_RAZES) == []


@pytest.mark.parametrize(
    "source, expected",
    [
        # the kind rules of a raze: booleans with integers are integers, with floats floats
        ("; (<1 0 1) , <2 3", [1, 0, 1, 2, 3]),
        ("; 1 0 ; 2.5", [1.0, 0.0, 2.5]),
        ("; 'ab' ; ''", "ab"),
        ("# ; 0 $ <'ab'", 0),
        # items of different ranks: the lower-ranked boxes are filled out, a scalar spread
        ("; 'ab' ; 2 3 $ 'xyz'", [["a", "b", " "], ["x", "y", "z"], ["x", "y", "z"]]),
        ("; 1 ; 2 2 $ 5", [[1, 1], [5, 5], [5, 5]]),  # a scalar spreads over an item
    ],
)
def test_raze_kinds_and_fills(source, expected):
    got = run_j(source)
    assert (got.tolist() if hasattr(got, "tolist") else got) == expected


@pytest.mark.parametrize(
    "source, expected",
    [
        ("∊(1 0 1)(2 3)", [1, 0, 1, 2, 3]),
        ("∊(1 0)(2.5)", [1.0, 0.0, 2.5]),
        ("∊'ab'(⊂'cd' (⊂'e'))", "abcde"),
        ("∊(2 2⍴⍳4)(⍳0)5", [1, 2, 3, 4, 5]),
        ("∊'ab' 1", ["a", "b", 1]),
        ("≢∊(⍳0)''", 0),
    ],
)
def test_enlist_kinds(source, expected):
    got = run_apl(source)
    assert (got.tolist() if hasattr(got, "tolist") else got) == expected


def test_enlist_of_exact_numbers():
    assert run_apl("∊(1 2)(3 4)").tolist() == [1, 2, 3, 4]
    assert run_j("; (x: 1 2) ; 2r3").tolist() == run_j("(x: 1 2) , 2r3").tolist()
    assert run_j("3!:0 ; (x: 1 2) ; 3") == 64


def test_raze_past_the_ceiling_gives_the_general_error():
    src = "y =. <;._1 ' ', {t}\n; (2^40) $ y"
    t = " ".join(["abcdefgh"] * 5000)
    assert error_of("j", src, t) == error_of("j", src.replace("<;._1", "}: (<;._1 ' ', {t}) , < 0j1 [ ]"), t)


# Codes of 10^5 characters: bytes, letters past one byte and past the basic plane.
BYTES = "".join(chr(i % 256) for i in range(100_000))
WIDE = "".join(chr(c) for c in [97, 233, 0x3B1, 0x1F600, 0x10FFFF] * 20_000)


@pytest.mark.parametrize("t", [BYTES, WIDE, "a", "é"], ids=["bytes", "wide", "one", "one byte"])
def test_codes_of_characters(t):
    codes = [ord(c) for c in t]
    one = len(t) == 1
    for got in (run_j("3 u: {t}", t), run_apl("⎕UCS {t}", t)):
        assert (got if one else got.tolist()) == (codes[0] if one else codes)
    got = run_j("a. i. {t}", t)
    assert (got if one else got.tolist()) == ([c if c < 256 else 256 for c in codes][0] if one else
                                               [c if c < 256 else 256 for c in codes])


# Each form's reading of a code: J u: and 4 u: take codes modulo 2^16, 10 u: modulo 2^32, APL
# ⎕UCS as they are; the first code without a character is named.
WIDTHS = {"u:": 16, "4 u:": 16, "10 u:": 32, "⎕UCS": None}


def chars_of(form, codes):
    """The str the form gives, or the end of its error's first line."""
    m = WIDTHS[form]
    out = []
    for c in codes:
        if m is not None and not -(1 << m) <= c < 1 << m:
            return f"{c} is not a Unicode codepoint"
        w = c + (1 << m) if m is not None and c < 0 else c
        if not (0 <= w <= 0x10FFFF and not 0xD800 <= w <= 0xDFFF):
            return f"{w} is not a Unicode codepoint"
        out.append(chr(w))
    return "".join(out)


def convert(form, codes, floats=False):
    """The form applied to the codes, the message of its error or the str it gives."""
    lang = "apl" if form == "⎕UCS" else "j"
    arg = ("0.5+{c}-0.5" if lang == "apl" else "0.5 + {c} - 0.5") if floats else "{c}"
    try:
        return (run_apl if lang == "apl" else run_j)(f"{form} {arg}", codes)
    except Exception:
        return first_line(error_of(lang, f"{form} {arg}", codes))


CODES = {
    "bytes": [ord(c) for c in BYTES],
    "wide": [ord(c) for c in WIDE],
    "booleans": [1, 0, 1] * 2000,
    "negative": [-1, -65, 66] * 3000,
    "one": [955],
}
BAD = [55296, 0x110000, 65536, -65537, 1 << 40, -(1 << 62)]


@pytest.mark.parametrize("form", list(WIDTHS))
@pytest.mark.parametrize("codes", list(CODES) + [f"bad {b}" for b in BAD])
def test_characters_of_codes(form, codes):
    c = CODES[codes] if codes in CODES else [65] * 50_000 + [int(codes[4:])] + [66, int(codes[4:]) + 1]
    want, got = chars_of(form, c), convert(form, c)
    if codes == "booleans":
        lang = "apl" if form == "⎕UCS" else "j"
        got = (run_apl if lang == "apl" else run_j)(f"{form} 1={{c}}" if lang == "apl" else f"{form} 1 = {{c}}", c)
    if want.endswith(" is not a Unicode codepoint"):
        assert got.startswith("domain error: " + want)
    else:
        assert got == want
    if all(abs(v) < 1 << 52 for v in c):  # as floats the codes are read one by one, and answer alike
        assert convert(form, c, floats=True) == got


def test_characters_of_codes_through_the_alphabet():
    codes = [ord(c) for c in BYTES]
    assert run_j("{c} { a.", codes) == BYTES
    assert run_j("(- 256 - {c}) { a.", codes) == BYTES
    assert run_j("3 u: {c} { a.", codes).tolist() == codes


def test_indices_out_of_range_for_the_alphabet():
    assert "index" in error_of("j", "{c} { a.", [1, 2, 256] * 5000)
    assert "index" in error_of("j", "{c} { a.", [1, 2, -257] * 5000)
