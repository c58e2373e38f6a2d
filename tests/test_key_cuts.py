"""J key and oblique, APL ⌸, and the J cuts: fret cuts along the first axis and per axis,
rectangles and tessellations, with their messages and empty results."""
import numpy as np
import pytest

from conftest import display_of, error_of, first_line, run_j


def boxes(*parts):
    """The display of a boxed list of simple texts."""
    rule = "+" + "+".join("-" * len(p) for p in parts) + "+"
    return "\n".join([rule, "|" + "|".join(parts) + "|", rule])


@pytest.mark.parametrize(
    "source, display",
    [
        ("1 2 1 3 2 </. 'abcde'", boxes("ac", "be", "d")),
        ("#/.~ 1 2 1 3 2", "2 2 1"),
        ("1 2 1 3 2 +//. 10 20 30 40 50", "40 70 40"),
        ("(3 2$'ababcd') </. 'xyz'", boxes("xy", "z")),
        ("1 1 0 0 1 #/. i. 5", "3 2"),
        ("(1 2 1 ,. 0 0 0) +//. 1 2 3", "4 2"),
        # tolerant keys group by matching; tolerance 0 by exact bits, both zeros one key
        ("(1, 1+1e_15) #/. 1 2", "2"),
        ("(1, 1+1e_15) #/.!.0 ] 1 2", "1 1"),
        ("z =: 0.5 - 0.5\n(z, -z) </.!.0 ] 1 2", boxes("1 2")),
        ("(1;'a';1) #/. 1 2 3", "2 1"),
        ("1j1 2 1j1 #/. 3 4 5", "2 1"),
        ("7 #/. 8", "1"),
        # gerund operands take the groups in turn
        ("1 2 1 3 +/`#/. 10 20 30 40", "40 1 40"),
        # oblique: anti-diagonals of a table, one cell per item of a list
        ("#/. i. 2 3", "1 2 2 1"),
        ("</. i. 3 3", boxes("0", "1 3", "2 4 6", "5 7", "8")),
        ("+//. 1 2 3", "1 2 3"),
        ("$ </. i. 0 3", "0"),
    ],
)
def test_key_and_oblique(source, display):
    assert display_of("j", source) == display


@pytest.mark.parametrize(
    "source, shape",
    [
        ("$ '' </. ''", "0"),  # a pure verb shapes the empty result
        ("$ (i. 0 2) +//. i. 0 2", "0 2"),
        ("$ '' (3 : 'y')/. ''", "0 0"),  # an impure one gives 0 0 of y's kind
    ],
)
def test_key_over_no_groups(source, shape):
    assert display_of("j", source) == shape


@pytest.mark.parametrize(
    "source, display",
    [
        ("(1, 1+1e_15) #/. 1 2", "1 1"),
        ("z =: 0.5 - 0.5\n(z, -z) #/. 1 2", "2"),
        ("(_. , _.) #/. 1 2", "2"),
        ("(1j1 1j2 1j1) #/. 1 2 3", "2 1"),
    ],
)
def test_key_under_tolerance_zero_hashes_exact_bits(source, display):
    assert display_of("j", source, comparison_tolerance=0.0) == display


def test_key_counts_agree_with_numpy_on_a_long_list():
    rng = np.random.default_rng(7)
    for data in (rng.integers(0, 50, 100000), rng.integers(-(2**62), 2**62, 100000) // 3, rng.random(1000).round(1)):
        got = np.array(run_j("#/.~ {y}", data, comparison_tolerance=0.0).tolist())
        keys, first, counts = np.unique(data, return_index=True, return_counts=True)
        assert np.array_equal(got, counts[np.argsort(first)])


@pytest.mark.parametrize(
    "source, message",
    [
        ("1 2 3 4 </. 'abcde'", "length error: 4 key(s) for 5 item(s)"),
        ("</. i. 2 2 2", "not supported yet: oblique (u/.) on a rank-3 or higher argument is not supported yet"),
    ],
)
def test_key_errors(source, message):
    assert first_line(error_of("j", source)) == message


@pytest.mark.parametrize(
    "source, display",
    [
        ("{≢⍵}⌸ 'abcab'", "2 2 1"),
        ("{+/⍵}⌸ 'abab'", "4 6"),
        ("{⍺}⌸ 'abab'", "ab"),
        ("'abab' {+/⍵}⌸ 10 20 30 40", "40 60"),
        ("'abab' {⍺}⌸ 10 20 30 40", "ab"),
        ("(2 2⍴'abab') {+/⍵}⌸ 1 2", "3"),
        ("⍴ {+/⍵}⌸ ⍬", "0"),
    ],
)
def test_apl_key_operator(source, display):
    assert display_of("apl", source) == display


def test_apl_key_positions_follow_the_index_origin():
    assert display_of("apl", "{+/⍵}⌸ 'abab'", index_origin=0) == "2 4"


def test_apl_key_count_mismatch():
    assert first_line(error_of("apl", "'abc' {⍵}⌸ 1 2")) == "length error: 3 key(s) for 2 item(s)"


@pytest.mark.parametrize(
    "source, display",
    [
        ("1 0 0 1 0 <;.1 'abcde'", boxes("abc", "de")),
        ("1 0 0 1 0 <;._1 'abcde'", boxes("bc", "e")),
        ("0 0 1 0 1 <;.2 'abcde'", boxes("abc", "de")),
        ("0 0 1 0 1 <;._2 'abcde'", boxes("ab", "d")),
        ("0 1 0 1 <;.1 'abcd'", boxes("bc", "d")),
        ("<;.1 'abcab'", boxes("abc", "ab")),
        ("<;.2 'abcbc'", boxes("abc", "bc")),
        ("1 #;.1 'abc'", "1 1 1"),
        ("1 #;._1 'abc'", "0 0 0"),
        ("'' #;.1 'abc'", "3"),
        ("1 0 1 +/;.1 i. 3 2", "2 4\n4 5"),
        ("1 0 1 +/`#;.1 ] 5 6 7", "11 1"),
        # several axes at once
        ("$ (1 0 1;1 0 1 0) <;.1 i. 3 4", "2 2"),
        ("(1 0 1;1 0 1 0) +/@,;.1 i. 3 4", "10 18\n17 21"),
        ("('';'') +/@,;.1 i. 2 2", "6"),
        ("(0$a:) +/@,;.1 i. 2 2", "6"),
        # rectangles
        ("(1 1,:2 2) ];.0 i. 4 4", "5  6\n9 10"),
        ("(1 1,:_2 _2) ];.0 i. 4 4", "10 9\n 6 5"),
        ("(_1,:3) ];.0 i. 5", "2 3 4"),
        ("(_5,:3) ];.0 i. 5", "0"),
        ("(3,:10) ];.0 i. 5", "3 4"),
        ("$ (5,:2) ];.0 i. 5", "0"),
        ("2 ];.0 i. 3 3", "0 1 2\n3 4 5"),
        ("];.0 i. 2 3", "5 4 3\n2 1 0"),
        # tessellations
        ("(2 ,: 3) #;.3 i. 7", "3 3 3 1"),
        ("(2 ,: 3) #;._3 i. 7", "3 3 3"),
        ("(2 ,: 0) #;._3 i. 7", "0 0 0 0"),
        ("_1 +/;.3 i. 4", "0 1 2 3"),
        ("$ <;._3 i. 3 5", "1 3"),
        ("$ <;.3 i. 3 5", "3 5"),
        ("<;.3 ] 5", "+-+\n|5|\n+-+"),
        ("$ (1 ,: 9) +/;._3 i. 4", "0"),
    ],
)
def test_cuts(source, display):
    assert display_of("j", source) == display


@pytest.mark.parametrize(
    "source, shape",
    [
        ("$ 0 0 0 +/;.1 i. 3", "0"),
        ("$ 0 0 0 <;.1 i. 3", "0"),
        ("$ 0 0 0 (3 : 'y');.1 'abc'", "0"),
        ("$ 0 0 0 (3&{.);.1 i. 3", "0 3"),
        ("$ (0 0;1 1) <;.1 i. 2 2", "0 2"),
    ],
)
def test_cuts_without_pieces(source, shape):
    assert display_of("j", source) == shape


@pytest.mark.parametrize(
    "source, message",
    [
        ("2 0 1 <;.1 'abc'", "domain error: 2 is not a fret: a fret is 0 or 1"),
        ("1.5 0 1 <;.1 'abc'", "domain error: cut frets must be integers"),
        ("1 0 1 <;.1 'abcde'", "length error: 3 fret(s) for 5 item(s)"),
        ("(1;1;1) <;.1 i. 2 2", "length error: 3 box(es) of frets for a rank-2 value"),
        ("(<2 2$1) <;.1 i. 2 2", "rank error: a box of cut frets holds a list"),
        ("(_6,:3) ];.0 i. 5", "domain error: index -6 is out of range: axis 0 has 5 item(s)"),
        ("(6,:1) ];.0 i. 5", "domain error: index 6 is out of range: axis 0 has 5 item(s)"),
        ("1 2 3 ];.0 i. 5", "rank error: a cut of 3 axis/axes into a rank-1 value"),
        ("(0,:_9223372036854775808) ];.0 i. 5", "domain error: a cut size of -9223372036854775808 has no magnitude"),
        ("1.5 ];.0 i. 5", "domain error: a cut rectangle is whole numbers"),
        ("(3 2$1) ];.0 i. 5", "length error: a cut rectangle is a vector of sizes, or two rows of origins and sizes"),
        ("(0,:3) #;.3 i. 7", "domain error: a tessellation moves by a positive step"),
        ("(1 1,:2 2) #;.3 i. 7", "rank error: a tessellation of 2 axis/axes into a rank-1 value"),
    ],
)
def test_cut_errors(source, message):
    assert first_line(error_of("j", source)) == message
