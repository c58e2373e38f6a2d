"""Format and execute of one number item by item, as in `u&.":"0`: each read and written straight
between the number and its characters, with the values, kinds and errors the general layout and
sentence give, and cell results that are extended integers framed as one list."""
import pytest

from conftest import display_of, error_of, first_line, run_j

BIG = "1" + "234567890" * 30  # 271 digits

# Texts of one word: plain decimal ones read straight, the rest by the word former or the sentence.
TEXTS = ["1", "0", "_0", "_1", "2", "007", "000000000000000000000000000012", "9223372036854775807",
         "_9223372036854775807", "_9223372036854775808", "18446744073709551616", "99999999999999999999",
         "0x", "_0x", "1x", "_7x", "9223372036854775807x", "9223372036854775808x", "_9223372036854775809x",
         "0000000000000000000000000000000012x", BIG + "x", "_" + BIG + "x", BIG, "_" + BIG, "  42  ",
         "\t_3x\t", "2x1", "12e2", "1.0", "1r2", "_.", "1 2", "1x 2", "5 _6x"]


@pytest.mark.parametrize("text", TEXTS)
def test_executing_a_number_word_gives_the_sentences_value_and_kind(text):
    alone, whole = f"\". '{text}'", f"\". '({text})'"
    assert display_of("j", alone) == display_of("j", whole)
    assert run_j(f"3!:0 {alone}") == run_j(f"3!:0 {whole}")
    assert run_j(f"$ {alone}").tolist() == run_j(f"$ {whole}").tolist()


@pytest.mark.parametrize(
    "text, value, code",
    [
        ("1", 1, 1),  # 0 and 1 read as booleans
        ("_0", 0, 1),
        ("_1", -1, 4),
        ("12", 12, 4),
        ("12x", 12, 64),
        ("_12x", -12, 64),
        ("9223372036854775807", 9223372036854775807, 4),
        ("9223372036854775808", 9223372036854775808.0, 8),  # past the integers: a float
        (BIG + "x", int(BIG), 64),
        ("_" + BIG + "x", -int(BIG), 64),
    ],
)
def test_a_number_word_reads_to_its_value_and_kind(text, value, code):
    got = run_j(f"\". '{text}'")
    assert (got.tolist() if hasattr(got, "tolist") else got) == value
    assert run_j(f"3!:0 \". '{text}'") == code


@pytest.mark.parametrize("text", ["12_3", "__5", "1_", "5x_", "_", "12a", "1..2"])
def test_words_that_are_no_plain_number_fail_or_read_as_the_sentence_does(text):
    alone, whole = f"\". '{text}'", f"\". '({text})'"
    try:
        want = display_of("j", whole)
    except Exception:
        want = None
    if want is None:
        assert first_line(error_of("j", alone)).split(": ")[:2] == first_line(error_of("j", whole)).split(": ")[:2]
    else:
        assert display_of("j", alone) == want


# Integer atoms of each kind around the edges of 64 bits, and far past them.
ATOMS = [("0", "0"), ("1=1", "1"), ("5", "5"), ("_5", "_5"), ("9223372036854775807", "9223372036854775807"),
         ("_9223372036854775807", "_9223372036854775807"), ("0x", "0"), ("_1x", "_1"),
         ("<: 2x^63", "9223372036854775807"), ("- 2x^63", "_9223372036854775808"), ("2x^63", "9223372036854775808"),
         ("- >: 2x^63", "_9223372036854775809"), ("10x^30", "1" + "0" * 30), ("- 10x^30", "_1" + "0" * 30),
         ("<: 10x^300", "9" * 300)]


@pytest.mark.parametrize("atom, text", ATOMS)
def test_the_format_of_an_integer_atom_is_its_digits(atom, text):
    assert display_of("j", f"\": {atom}") == text
    assert run_j(f"(\": {atom}) -: \": , {atom}") is True
    assert run_j(f"$ \": {atom}").tolist() == [len(text)]


def test_the_format_of_an_atom_in_apl_writes_apls_sign():
    assert display_of("apl", "⍕¯5") == "¯5"
    assert run_apl_shape("⍴⍕¯12") == [3]


def run_apl_shape(source):
    from conftest import run_apl

    return run_apl(source).tolist()


@pytest.mark.parametrize(
    "y",
    ["120", "10", "_12", "7x", "_7x", "1.5", "0", "(2x^70)", "1e3", "1r2", "12345678901234567"],
)
def test_under_format_is_execute_of_the_verb_on_the_format(y):
    sentence = f"|.&.\": {y}"
    general = f"\". |. \": {y}"
    try:
        want = display_of("j", general)
    except Exception:
        want = None
    if want is None:
        assert first_line(error_of("j", sentence)).split(": ")[:2] == first_line(error_of("j", general)).split(": ")[:2]
    else:
        assert display_of("j", sentence) == want
        assert run_j(f"3!:0 {sentence}") == run_j(f"3!:0 {general}")


def lychrel(n, steps=20):
    for _ in range(steps):
        n = n + int(str(n)[::-1])
    return n


REVDIG = "revdig=:('x',~|.)&.\":\"0\n"


def test_lychrel_steps_match_the_reversed_digits_sum():
    got = run_j(REVDIG + "(+revdig)^:20 x: 1 + i. 300")
    assert got.tolist() == [lychrel(n) for n in range(1, 301)]
    assert run_j(REVDIG + "3!:0 (+revdig)^:20 x: 1 + i. 300") == 64


def test_lychrel_steps_on_numbers_of_hundreds_of_digits():
    starts = [10**200 + 7, 10**250 - 3, 196]
    got = run_j(REVDIG + "(+revdig)^:20 (7 + 10x^200) , (_3 + 10x^250) , 196x")
    assert got.tolist() == [lychrel(n) for n in starts]


def test_revdig_of_a_negative_or_a_float_fails_as_the_sentence_does():
    for y, text in [("_12x", "21_x"), ("1.5", "5.1x")]:
        got = first_line(error_of("j", REVDIG + f"revdig {y}"))
        want = first_line(error_of("j", f"\". '{text}'"))
        assert got.split(": ")[:2] == want.split(": ")[:2]


@pytest.mark.parametrize(
    "source, values, code",
    [
        (">:\"0 x: 1 2 3", [2, 3, 4], 64),
        ("(3 : 'if. y > 2 do. y else. x: y end.')\"0 ] 1 2 3 4", [1, 2, 3, 4], 64),  # extended first
        ("(3 : 'if. y < 3 do. y else. x: y end.')\"0 ] 1 2 3 4", [1, 2, 3, 4], 64),  # extended last
        ("(3 : 'if. y = 2 do. 2.5 else. x: y end.')\"0 ] 1 2 3", [1.0, 2.5, 3.0], 8),
        ("(3 : 'if. y = 1 do. 1 2x else. x: y end.')\"0 ] 0 1 2", [[0, 0], [1, 2], [2, 0]], 64),
        ("(3 : '(10x^40) + y')\"0 i. 3", [10**40, 10**40 + 1, 10**40 + 2], 64),
        ("(3 : 'x: y')\"0 ] 0 1", [0, 1], 64),
    ],
)
def test_extended_cell_results_frame_as_the_general_frame_does(source, values, code):
    assert run_j(source).tolist() == values
    assert run_j(f"3!:0 {source}") == code


def test_framing_leaves_the_arguments_and_names_the_cells_share_unchanged():
    # Cell results that share their number with a name or the argument are copied, not taken over.
    assert run_j("n =: 7x\nr =: (3 : 'n')\"0 i. 3\nn , r").tolist() == [7, 7, 7, 7]
    assert run_j("y0 =: x: 1 2 3\nr =: (3 : 'y')\"0 y0\ny0 , r").tolist() == [1, 2, 3, 1, 2, 3]
    assert run_j("y0 =: x: 1 2 3\nr =: ]\"0 y0\ny0 , r").tolist() == [1, 2, 3, 1, 2, 3]


@pytest.mark.parametrize(
    "source, swapped",
    [
        ("('x' ,~ ]) 'ab'", "(] , 'x'\"_) 'ab'"),
        ("(] -~ +:) 5", "(+: - ]) 5"),
        ("(%~ >:) 3", "(>: % ]) 3"),
        ("(] ,~ i.) 3", "(i. , ]) 3"),
        ("(] ,~ 'ab'\"_) 1 2", "('ab'\"_ , ]) 1 2"),  # a type error either way
        ("(] ,~\"1 i.) 2 2", "(i. ,\"1 ]) 2 2"),
    ],
)
def test_a_swapped_primitive_in_a_train_is_the_primitive_on_swapped_arguments(source, swapped):
    try:
        want = display_of("j", swapped)
    except Exception:
        want = None
    if want is None:
        assert first_line(error_of("j", source)) == first_line(error_of("j", swapped))
    else:
        assert display_of("j", source) == want
