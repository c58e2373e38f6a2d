"""Answers that must not lose digits or shape: scans and number bases of exact data, tiles of
negative sizes, stitch's rank, the obverse of ;: row by row, and exact numbers refused only past
their byte budget."""
import pytest

from conftest import display_of, error_of, first_line, run_apl, run_j


def j_shows(source):
    return display_of("j", source).rstrip("\n")


def apl_shows(source):
    return display_of("apl", source).rstrip("\n")


# J's type codes of extended and rational data.
EXT, RAT = 64, 128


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
    assert run_j(f"3!:0 ] {source}") == kind


def test_long_exact_prefix_scans_run_by_running_values():
    # Applying the insert to each of 20000 prefixes would take 200 million exact additions.
    assert j_shows("(+/\\ 20000 $ 1r3) -: (>: i. 20000) * 1r3") == "1"
    assert j_shows("{: */\\ 20000 $ _1x") == "1"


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
        ("+⍀ 2 2⍴1j1 2 3 4j¯1", "1J1    2\n4J1 6J¯1"),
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


# ---- number bases keep exact data exact ----

N20 = "12345678901234567890x"


@pytest.mark.parametrize(
    "source, shown",
    [
        (f"1000 #: {N20}", "890"),
        (f"(20#10) #: {N20}", "1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0"),
        (f"10 10 10 #: _{N20}", "1 1 0"),
        ("10 10 #: 0x", "0 0"),
        (f"0 1000 #: {N20}", "12345678901234567 890"),
        (f"24 60 60 #: {N20}", "7 31 30"),
        (f"_1000 #: {N20}", "_110"),
        (f"(2 # 10000000000x) #: {N20}", "1234567890 1234567890"),
        (f"1000 #: {N20} 1234x", "890 234"),
        (f"(20#10) #. (20#10) #: {N20}", "12345678901234567890"),
        ("10 #. 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0x", "12345678901234567890"),
        (f"10 #.^:_1 ] {N20}", "1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0"),
    ],
)
def test_j_antibase_of_extended_integers(source, shown):
    assert j_shows(source) == shown
    assert run_j(f"3!:0 ] {source}") == EXT


@pytest.mark.parametrize(
    "source, arg, want",
    [
        ("1000⊤{x}", 12345678901234567890, 890),
        ("(20⍴10)⊤{x}", 12345678901234567890, [1, 2, 3, 4, 5, 6, 7, 8, 9, 0] * 2),
        ("0 1000⊤{x}", 12345678901234567890, [12345678901234567, 890]),
        ("10 10 10⊤{x}", -12345678901234567890, [1, 1, 0]),
        ("¯1000⊤{x}", 12345678901234567890, -110),
        ("(2 2⍴1000 100)⊤{x}", 12345678901234567890, [[567, 78], [890, 90]]),
        ("10⊥{x}", [1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10**20],
         1234567890123456789 * 10 + 10**20),
        ("{x}⊥1 2 3", [10**20, 10**20, 10**20], 10**40 + 2 * 10**20 + 3),
        ("(20⍴10)⊥(20⍴10)⊤{x}", 12345678901234567890, 12345678901234567890),
        # integers stay exact while they fit 64 bits
        ("1000000⊥1 2 3 4", 0, 1000002000003000004),
    ],
)
def test_apl_bases_of_extended_integers(source, arg, want):
    assert _plain(run_apl(source, arg) if "{x}" in source else run_apl(source)) == want


# ---- tiles of negative size ----


@pytest.mark.parametrize(
    "source, shown",
    [
        ("$ _3 _3 <;._3 i. 5 5", "3 3"),
        ("> {. , _3 _3 <;._3 i. 5 5", "12 11 10\n 7  6  5\n 2  1  0"),
        ("> {. , _3 3 <;._3 i. 5 5", "10 11 12\n 5  6  7\n 0  1  2"),
        ("> {. , 3 _3 <;._3 i. 5 5", " 2  1  0\n 7  6  5\n12 11 10"),
        ("> {. , 3 3 <;._3 i. 5 5", " 0  1  2\n 5  6  7\n10 11 12"),
        ("_3 _3 +/@,;._3 i. 5 5", " 54  63  72\n 99 108 117\n144 153 162"),
        ("_2 <;._3 i. 4", "+---+---+---+\n|1 0|2 1|3 2|\n+---+---+---+"),
        ("_2 <;.3 i. 4", "+---+---+---+-+\n|1 0|2 1|3 2|3|\n+---+---+---+-+"),
        ("(2 ,: _2) <;.3 i. 5", "+---+---+-+\n|1 0|3 2|4|\n+---+---+-+"),
        ("(2 ,: _2) <;._3 i. 5", "+---+---+\n|1 0|3 2|\n+---+---+"),
        ("$ _6 <;._3 i. 5", "0"),
        ("$ _5 _1 <;._3 i. 5 5", "1 5"),
    ],
)
def test_tiles_of_negative_size(source, shown):
    assert j_shows(source) == shown


# ---- stitch has infinite rank ----


@pytest.mark.parametrize(
    "source, shown",
    [
        (",. b. 0", "_ _ _"),
        ("# $ 1 <@,. 10 20 30", "0"),
        ("$ > 1 <@,. 10 20 30", "3 2"),
        ("1 2 ,. 3 4", "1 3\n2 4"),
        ("(i. 2 2) ,. 7", "0 1 7\n2 3 7"),
        ("(i. 2 2) ,. 5 6", "0 1 5\n2 3 6"),
        ("'ab' ,. 'cd'", "ac\nbd"),
        ("1 ,. 2", "1 2"),
        ("(i. 2 1 2) ,. i. 2 2", "0 1\n0 1\n\n2 3\n2 3"),
        (",./ i. 2 3", "0 3\n1 4\n2 5"),
        ("a =: i. 3\na =: a ,. 5\na", "0 5\n1 5\n2 5"),
    ],
)
def test_stitch(source, shown):
    assert j_shows(source) == shown


def test_stitch_refuses_unequal_item_counts():
    assert first_line(error_of("j", "1 2 ,. 1 2 3")).startswith("length error")


# ---- the obverse of ;: works row by row ----


@pytest.mark.parametrize(
    "source, shown",
    [
        ("(,:~)&.;: 'ab cd'", "ab cd\nab cd"),
        (";:^:_1 (2 2 $ 'ab';'cd';'ef';'gh')", "ab cd\nef gh"),
        (";:^:_1 ;: 'ab c'", "ab c"),
        (";:^:_1 (2 2 $ 'a';'bcd';'ef';'g')", "a bcd\nef g"),
    ],
)
def test_obverse_of_words(source, shown):
    assert "\n".join(line.rstrip() for line in j_shows(source).split("\n")) == shown


# ---- exact numbers are refused only past their byte budget ----


@pytest.mark.parametrize(
    "source, value",
    [
        ("10 | ! 200001x", 0),
        ("(! 200001x) -: 200001x * ! 200000x", 1),
        ("10 | 2x ^ 33554433", 2),
        ("10 | 3x ^ 1000000", 1),
        ("1x ^ 5000000000", 1),
        ("_1x ^ 5000000001", -1),
        ("(2r3 ^ _3) -: 27r8", 1),
    ],
)
def test_exact_numbers_within_the_budget(source, value):
    assert run_j(source) == value


@pytest.mark.parametrize(
    "source, parts",
    [
        ("2x ^ 20000000000", ["limit error: the exact power needs 2500000001 bytes of digits",
                              "past the 2147483648-byte budget of exact numbers"]),
        ("1r3 ^ _20000000000", ["the exact power needs 3962406252 bytes of digits"]),
        ("2r3 ^ 20000000000", ["the exact power needs 6462406253 bytes of digits"]),
        ("! 1000000000x", ["limit error: the factorial of 1000000000 needs ",
                           "bytes of digits, past the 2147483648-byte budget of exact numbers"]),
        ("! 10x ^ 100", ["limit error: this factorial needs more than 2^64 bytes of digits"]),
    ],
)
def test_exact_numbers_past_the_budget(source, parts):
    line = first_line(error_of("j", source))
    for p in parts:
        assert p in line
