"""The steps a tacit program takes item by item: extended sums, executing one numeric word, joining
lists or atoms of one kind, matching two atoms, a fork whose right tine gives its argument back,
a primitive picked by agenda. Each answers, with its kind, as the general path does."""
import pytest

from conftest import error_of, run_j, run_apl

REVDIG = "revdig=:('x',~|.)&.\":\"0\n"


def j_list(source):
    got = run_j(source)
    return got.tolist() if hasattr(got, "tolist") else got


@pytest.mark.parametrize(
    "source, want, kind",
    [
        ("(10^30x) + 5", 10**30 + 5, 64),
        ("_5x - 10^40x", -5 - 10**40, 64),
        ("1 0 1 + 3x _4x 5x", [4, -4, 6], 64),  # booleans beside extended integers
        ("(2 3x) - _9223372036854775807", [9223372036854775809, 9223372036854775810], 64),
        ("(i.0x) + i.0", [], 4),  # empty: the kind the empty rule gives
        ("(2x) - 1r2", None, 128),  # a rational operand leaves the whole numbers
    ],
)
def test_extended_sums_and_differences(source, want, kind):
    if want is not None:
        assert j_list(source) == want
    assert run_j(f"3!:0 ({source})") == kind


@pytest.mark.parametrize(
    "word, kind",
    [("123", 4), ("_12", 4), ("123x", 64), ("12345678901234567890", 8), ("1e3", 8), ("2b101", 4), ("1r2", 128),
     ("0j1", 16), ("1", 1), ("1x2", 8), ("1 2", 4), ("_", 8)],
)
def test_executing_one_numeric_word_reads_it_as_written_in_a_sentence(word, kind):
    assert j_list(f"\". '{word}'") == j_list(word)
    assert run_j(f"3!:0 \". '{word}'") == kind


@pytest.mark.parametrize("word", ["1.5x", "9a"])
def test_executing_an_invalid_numeric_word_names_it(word):
    assert f"invalid number: {word}" in error_of("j", f"\". '{word}'")


@pytest.mark.parametrize(
    "lang, source, want",
    [
        ("j", "'abc','d'", "abcd"),
        ("j", "'a','b'", "ab"),
        ("j", "1 2,3", [1, 2, 3]),
        ("j", "(2 3x),4x", [2, 3, 4]),
        ("j", "'abc',''", "abc"),
        ("j", "(0$0),5", [5]),
        ("j", "2.5,1e300", [2.5, 1e300]),
        ("j", "(1=1),0=1", [True, False]),
        ("apl", "'ab','c'", "abc"),
        ("apl", "⍬,5", [5]),
    ],
)
def test_joining_lists_and_atoms(lang, source, want):
    got = (run_j if lang == "j" else run_apl)(source)
    got = got.tolist() if hasattr(got, "tolist") else got
    if isinstance(want, str):
        got = "".join(got) if isinstance(got, list) else got
    assert got == want


@pytest.mark.parametrize(
    "source, want",
    [
        ("1 -: 1.0", True),
        ("0 -: 1e_20", False),
        ("1 -: 1+1e_15", True),  # within the tolerance
        ("1 -:!.0 (1+1e_15)", False),
        ("(1=1) -: 1", True),
        ("(0=1) -: 0.0", True),
        ("_ -: _", True),
        ("_ -: __", False),
        ("5 -: 5.5", False),
    ],
)
def test_two_atoms_match(source, want):
    assert bool(run_j(source)) is want


@pytest.mark.parametrize(
    "source, want",
    [
        ("(1 ~: ]) 1", False),
        ("(1 ~: ]) 1 2 3", [False, True, True]),
        ("(1 ~: [) 1 2", [False, True]),
        ("(1 , ]) i.0", [1]),
        ("(2 * ])\"0 i. 3", [0, 2, 4]),
    ],
)
def test_a_noun_fork_with_a_right_tine_that_gives_its_argument_back(source, want):
    assert j_list(source) == want


@pytest.mark.parametrize(
    "source, want",
    [
        ("-:`>:@.(2&|)\"0 (1 2 3 4)", [2, 1.0, 4, 2.0]),
        ("-`+:@.(0&>)\"0 (_3 4)", [-6, -4]),
        ("<:`]@.(1&=)\"0 (1 5x)", [1, 4]),
    ],
)
def test_agenda_applies_the_primitive_it_picks(source, want):
    assert j_list(source) == want


@pytest.mark.parametrize(
    "y, want",
    [
        ("12x 5x", [132, 22]),
        ("89x", 8813200023188),
        ("0x", 0),
    ],
)
def test_reversed_digits_added_item_by_item(y, want):
    steps = 24 if y == "89x" else 3
    assert j_list(REVDIG + f"y =: {y}\n(+revdig)^:{steps} y") == want


def test_reversed_digits_of_a_negative_number_fail_mid_way_with_the_word_named():
    assert "invalid number: 5_x" in error_of("j", REVDIG + "(+revdig)^:3 (12x, _5x)")
    assert "invalid number: 21_x" in error_of("j", REVDIG + "revdig _12x")
