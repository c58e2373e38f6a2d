"""Answers that must not lose digits or shape: scans and number bases of exact data, tiles of
negative sizes, stitch's rank, the obverse of ;: row by row, and exact numbers refused only past
their byte budget."""
import pytest

from conftest import display_of, error_of, first_line, run_apl, run_j


def j_shows(source):
    return display_of("j", source).rstrip("\n")


def apl_shows(source):
    return display_of("apl", source).rstrip("\n")


# J's type codes: 4 integer, 8 float, 16 complex, 64 extended, 128 rational.
EXT, RAT, CX = 64, 128, 16


# ---- scans keep exact data exact ----

BIG = "100000000000000000000x"


@pytest.mark.parametrize(
    "source, shown, kind",
    [
        # prefix: + - * <. >. over extended and rational data
        (f"+/\\ {BIG} 1", "100000000000000000000 100000000000000000001", EXT),
        ("+/\\ 1r3 1r3 1r3", "1r3 2r3 1", RAT),
        (f"*/\\ 3x {BIG}", "3 300000000000000000000", EXT),
        (f"-/\\ {BIG} 1 1", "100000000000000000000 99999999999999999999 100000000000000000000", EXT),
        ("-/\\ 1r2 1r3 1r5", "1r2 1r6 11r30", RAT),
        (f">./\\ 1x {BIG} 2x", "1 100000000000000000000 100000000000000000000", EXT),
        ("<./\\ 1r2 1r3 1r2", "1r2 1r3 1r3", RAT),
        # suffix
        (f"+/\\. {BIG} 1", "100000000000000000001 1", EXT),
        ("+/\\. 1r3 1r3 1r3", "1 2r3 1r3", RAT),
        (f"*/\\. 3x {BIG}", "300000000000000000000 100000000000000000000", EXT),
        (f"-/\\. {BIG} 1 1", "100000000000000000000 0 1", EXT),
        # items of several atoms
        (f"+/\\ 2 2 $ {BIG} 1 1 1r2", "100000000000000000000   1\n100000000000000000001 3r2", RAT),
        # infix, overlapping and not
        (f"2 +/\\ {BIG} 1 1", "100000000000000000001 2", EXT),
        ("2 +/\\ 1r3 1r3 1r6", "2r3 1r2", RAT),
        (f"_2 */\\ 3x {BIG} 7x", "300000000000000000000 7", EXT),
        # a scan of a fork
        ("(+/ % #)\\ 1r2 1r3", "1r2 5r12", RAT),
    ],
)
def test_j_scans_of_exact_data(source, shown, kind):
    assert j_shows(source) == shown
    assert run_j(f"3!:0 {source}") == kind


@pytest.mark.parametrize(
    "source, shown",
    [
        ("+/\\ 1j1 2j_1 3", "1j1 3 6"),
        ("*/\\ 1j1 1j1 2", "1j1 0j2 0j4"),
        ("-/\\ 1j1 2 3j2", "1j1 _1j1 2j3"),
        ("+/\\. 1j1 2j_1 3", "6 5j_1 3"),
        ("-/\\. 1j1 2 3j2", "2j3 _1j_2 3j2"),
        ("2 +/\\ 1j1 2j_1 3", "3 5j_1"),
    ],
)
def test_j_scans_of_complex_data(source, shown):
    assert j_shows(source) == shown


@pytest.mark.parametrize(
    "source, shown",
    [
        ("+\\ 1j1 2j¯1 3", "1J1 3 6"),
        ("×\\ 1j1 1j1 2", "1J1 0J2 0J4"),
        ("-\\ 1j1 2 3j2", "1J1 ¯1J1 2J3"),
        ("+⍀ 2 2⍴1j1 2 3 4j¯1", "1J1 2\n4J1 6J¯1"),
        ("2 +/ 1j1 2j¯1 3", "3 5J¯1"),
    ],
)
def test_apl_scans_of_complex_data(source, shown):
    assert apl_shows(source) == shown


def _plain(v):
    return v.tolist() if hasattr(v, "tolist") else v


@pytest.mark.parametrize(
    "source, arg, want",
    [
        ("+\\ {x}", [10**20, 1, 2], [10**20, 10**20 + 1, 10**20 + 3]),
        ("×\\ {x}", [3, 10**20], [3, 3 * 10**20]),
        ("⌈\\ {x}", [1, 10**20, 2], [1, 10**20, 10**20]),
        ("+⍀ {x}", [10**20, 1], [10**20, 10**20 + 1]),
        ("-\\ {x}", [10**20, 1, 1], [10**20, 10**20 - 1, 10**20]),
    ],
)
def test_apl_scans_of_extended_arguments(source, arg, want):
    assert _plain(run_apl(source, arg)) == want
