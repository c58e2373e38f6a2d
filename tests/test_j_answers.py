"""J answers that must hold exactly: cycles applied in turn, fetch of several boxes, the
tolerance of -., adverbs given [:, control structures as values, exact formats of extended and
rational numbers, and the obverse of m&#."""
import pytest

from conftest import display_of, error_of, first_line, run_apl


def _plain(v):
    return v.tolist() if hasattr(v, "tolist") else v


def apl(source, **kw):
    return _plain(run_apl(source, **kw))


def j_shows(source):
    return display_of("j", source).rstrip("\n")


# ---- J cycles act in turn ----


@pytest.mark.parametrize(
    "source, shown",
    [
        ("(1 0;2 1) C. 'abc'", "cab"),
        ("C. (1 0;2 1)", "2 0 1"),
        ("((1 0;2 1) C. 'abc') -: (<1 0) C. (<2 1) C. 'abc'", "1"),
        ("(0 1;2 3) C. 'abcd'", "badc"),
        ("(<0 1) C. 'abcd'", "bacd"),
        ("(<_1 0) C. 'abcd'", "dbca"),
        ("C. (<0 2)", "2 1 0"),
        ("(0 1;1 2;0 2) C. 'abc'", "acb"),
        ("/:~ C. (0 1;1 2;0 2;3 1)", "0 1 2 3"),
        ("(<0 1 0) C. 'abc'", "abc"),
    ],
)
def test_cycles_in_turn(source, shown):
    assert j_shows(source) == shown


# ---- J fetch opens only a single box ----


@pytest.mark.parametrize(
    "source, shown",
    [
        ("((,1) {:: 2 2 $ 'a';'b';'c';'d') -: 1 { 2 2 $ 'a';'b';'c';'d'", "1"),
        ("(<1 0) {:: 2 2 $ 'a';'b';'c';'d'", "c"),
        ("(,1) {:: 2 1 $ 'a';'b'", "b"),
        ("1 {:: 'ab';'cd'", "cd"),
        ("(0;1) {:: (1 2;3 4);5", "3 4"),
    ],
)
def test_fetch_of_several_boxes(source, shown):
    assert j_shows(source) == shown


def test_fetch_path_past_several_boxes():
    msg = first_line(error_of("j", "(1;0) {:: 2 2 $ 'a';'b';'c';'d'"))
    assert msg == "rank error: a path step into a rank-1 value that no box holds"


# ---- J -. takes a tolerance ----


@pytest.mark.parametrize(
    "source, shown",
    [
        ("'abc' -.!.0 'b'", "ac"),
        ("1 2 3 -.!.0 ] 2.0000000000001", "1 2 3"),
        ("1 2 3 -. 2.0000000000001", "1 3"),
        ("1 2 3 -.!.5e_11 ] 2.00000000001", "1 3"),
    ],
)
def test_less_with_fit(source, shown):
    assert j_shows(source) == shown


def test_less_fit_bounds():
    msg = first_line(error_of("j", "1 2 3 -.!.1 ] 2"))
    assert msg == "domain error: a comparison tolerance must be between 0 and 0.00000000005820766091346741"
    assert apl("1 2 3 (~⍠('CT' 0)) 2.0000000000001") == [1, 2, 3]


# ---- J adverbs of [: refuse it in their own words ----


@pytest.mark.parametrize(
    "source, message",
    [
        ("([: }) 1 2", "not supported yet: amend over a computed index is not supported yet"),
        ("([: /) 1 2", "not supported yet: noun-operand adverbs is not supported yet"),
        ("([: \\) 1 2", "not supported yet: noun-operand adverbs is not supported yet"),
        ("([: ~) 1 2", "not supported yet: noun-operand adverbs is not supported yet"),
        ("([: +) 1 2", "parse error: `[:` caps a fork; it has no verb of its own"),
    ],
)
def test_cap_with_adverbs(source, message):
    assert first_line(error_of("j", source)) == message


# ---- J control structures give the value of for. and select. ----

FOR = "f =: 3 : 0\nr =. ''\nfor_k. if. y do. 'ab' else. 'xyz' end. do. r =. r , k end.\nr\n)\n"
SELECT = "g =: 3 : 0\nselect. if. y do. 1 else. 2 end.\ncase. 1 do. 'one'\ncase. 2 do. 'two'\nend.\n)\n"


@pytest.mark.parametrize(
    "source, shown",
    [
        (FOR + "f 1", "ab"),
        (FOR + "f 0", "xyz"),
        (SELECT + "g 1", "one"),
        (SELECT + "g 0", "two"),
        # a structure that runs no sentence gives the empty result: no items to loop over
        ("h =: 3 : 0\nr =. 5\nfor. if. y do. 1 2 end. do. r =. r + 1 end.\nr\n)\nh 0", "5"),
        ("h =: 3 : 0\nr =. 5\nfor. if. y do. 1 2 end. do. r =. r + 1 end.\nr\n)\nh 1", "7"),
    ],
)
def test_control_values(source, shown):
    assert j_shows(source) == shown


# ---- J format of extended and rational numbers from their exact values ----


@pytest.mark.parametrize(
    "source, shown",
    [
        ("0 \": 10x^25", "10000000000000000000000000"),
        ("0j20 \": 1r3", "0.33333333333333333333"),
        ("0 \": _10x^25", "_10000000000000000000000000"),
        ("_10j2 \": 10x^25", "   1.00e25"),
        ("_12j3 \": _1r3", "   _3.333e_1"),
        ("0j2 \": 1r8", "0.12"),
        ("0j2 \": 3r8", "0.38"),
        ("0j0 \": 5r2 7r2", "2 4"),
        ("0j2 \": _1r1000", "0.00"),
        ("0j3 \": 2r3 _1r3", "0.667 _0.333"),
        ("5j2 \": 1r2", " 0.50"),
        ("3 \": 12345x", "***"),
        ("_8j1 \": 99r1000", "  9.9e_2"),
        ("_8j1 \": 999r10000", "  1.0e_1"),
        ("0j3 \": 0r1", "0.000"),
    ],
)
def test_exact_formats(source, shown):
    assert j_shows(source) == shown


# ---- J obverse of m&#. by repeated division ----


@pytest.mark.parametrize(
    "source, shown",
    [
        ("_2 #.^:_1 ] 5", "_1 _1 _1 _1"),
        ("_10 #.^:_1 ] 15", "_2 _5"),
        ("10 #.^:_1 ] 123", "1 2 3"),
        ("10 #.^:_1 ] 0", "0"),
        ("2 #.^:_1 ] 5 2", "1 0 1\n0 1 0"),
        ("0 #.^:_1 ] 7", "7"),
        ("1 #.^:_1 ] 0.5", "0.5"),
        ("# 10 #.^:_1 ] 10x^25", "26"),
        ("10x #.^:_1 ] 10x^25", "1" + " 0" * 25),
        ("3r2 #.^:_1 ] 7", "1 1r2 1 1"),
        ("10 #.^:_1 ] 2.5 12.5", "0 2.5\n1 2.5"),
        # a list of radices gives as many digits as it has
        ("24 60 60 #.^:_1 ] 3725", "1 2 5"),
        ("24 60 60 #.^:_1 ] 3725 0", "1 2 5\n0 0 0"),
    ],
)
def test_undecode(source, shown):
    assert j_shows(source) == shown


@pytest.mark.parametrize("m", ["0j3", "_2", "_10", "10", "2.5", "0j_2", "16", "_3j1"])
@pytest.mark.parametrize("y", ["5", "1 2 3 100", "0", "12345", "2r3 7"])
def test_undecode_decodes_back(m, y):
    assert j_shows(f"(] -: {m} #. {m} #.^:_1 ]) {y}") == "1"


@pytest.mark.parametrize(
    "source",
    ["0.5 #.^:_1 ] 3", "1 #.^:_1 ] 3", "_1 #.^:_1 ] 2", "0j1 #.^:_1 ] 1j1", "10 #.^:_1 ] _", "10 #.^:_1 ] _7"],
)
def test_undecode_without_finite_digits(source):
    msg = first_line(error_of("j", source))
    assert msg == "domain error: m&#. cannot be undone here: the radix gives these numbers no finite digits"


def test_undecode_counts_its_digits_before_dividing():
    msg = first_line(error_of("j", "1.0000001 #.^:_1 ] 1e300"))
    assert msg.startswith("limit error: a result of ") and msg.endswith(" elements is past the 4294967296-element ceiling")
