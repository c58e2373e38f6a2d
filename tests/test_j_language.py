"""J end to end: sentences, trains, modifiers, rank and the sandbox."""
import pytest

import ririvud
from conftest import display_of, error_of, first_line, run_j


@pytest.mark.parametrize(
    "source, display",
    [
        ("x =: 1 + 2 * 3\nx", "7"),
        ("i. 2 3", "0 1 2\n3 4 5"),
        ("2 2 $ 1 10 100 1000", "  1   10\n100 1000"),
        ("1;'ab'", "+-+--+\n|1|ab|\n+-+--+"),
        ("> 1 ; 2.5", "1 2.5"),
        ("$ (2 3 $ i. 6) ,\"0 (10 20)", "2 3 2"),
        ("+/ 1 2 3", "6"),
        ("3 + i. 5", "3 4 5 6 7"),
        ("2 (+ * -) 5", "_21"),  # fork: (x + y) * (x - y)
        ("2 -~ 10", "8"),
        ("2 (* -) 3", "_6"),  # dyadic hook: x * (- y)
        ("(* -) 3", "_9"),  # monadic hook: y * (- y)
        ("(2 3 $ i. 6) +\"1 (10 20 30)", "10 21 32\n13 24 35"),
        ("1 2 3 +\"0 1 (10 20)", "11 21\n12 22\n13 23"),
        ("_16bff", "_225"),
        ("1r3", "1r3"),
        ("1e3", "1000"),
        ("2ad90", "0j2"),
    ],
)
def test_j_sentences(source, display):
    assert display_of("j", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("(1 2) ,\"0 (1 2 3)", "length error: arguments do not agree: left shape 2, right shape 3"),
        ("6!:1 ''", "closed by the sandbox: 6!:1 reads the clock, which is outside the program"),
        ("1_2", "parse error: invalid number: 1_2"),
        ("undefined_name + 1", None),
    ],
)
def test_j_errors(source, message):
    msg = error_of("j", source)
    if message is not None:
        assert first_line(msg) == message


def test_nesting_bound_is_the_same_at_compile_and_run_time():
    assert run_j(" ".join(["-"] * 400) + " 1") == 1
    assert run_j("a =: " + " ".join(["-"] * 400) + " 1\na") == 1
    msg = error_of("j", " ".join(["-"] * 401) + " 1")
    assert first_line(msg) == "limit error: this program nests more than 400 applications deep"


def test_parameters_in_trains_and_sentences():
    assert run_j("+/ {xs} * {xs}", [1, 2, 3]) == 14
    assert run_j("{x} - {y}", 10, 3) == 7


@pytest.mark.parametrize(
    "source, display",
    [
        ("(+/ % #) 1 2 3 4", "2.5"),
        ("1 2 3 ([: +/ *) 4 5 6", "32"),
        ("2 (- @: +) 4", "_6"),
        ("2 (+ & -) 4", "_6"),
        ("2 (+ &: -) 4", "_6"),
        ("3&+ 4", "7"),
        ("(+&3) 4", "7"),
        ("1 2 3 +\"0 1 i. 2", "1 2\n2 3\n3 4"),
        ("2 -~ 7", "5"),
        ("(1: :: 0:) 1", "1"),
        ("1 2 3 % 2", "0.5 1 1.5"),
        ("<\"0 i. 3", "+-+-+-+\n|0|1|2|\n+-+-+-+"),
        ("+/ % #", "+/ % #"),
        ("[: +/ *", "[: +/ *"),
        ("1 2&+", "1 2&+"),
        ("+`-`*@.1", "-"),
    ],
)
def test_j_trains_and_modifiers(source, display):
    assert display_of("j", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("+`-`*@.3", "domain error: agenda 3 is out of range: the gerund has 3 verbs"),
        ("6!:0 ''", None),
        ("2!:0 'ls'", None),
        ("'x' 1!:2 <'f'", None),
    ],
)
def test_j_refusals(source, message):
    msg = first_line(error_of("j", source))
    if message:
        assert msg == message
    else:
        assert msg.startswith(("closed by the sandbox", "not in the language"))


def test_sparse_monad_is_not_misread_as_code_points():
    assert display_of("j", "$. 1 0 2") == "0 | 1\n2 | 2"


# A primitive inside a train or composition is applied by the train's own application: what a
# sibling tine hands it (a sparse or column-major result, the quiet mark of an executed
# assignment) must still be dealt with as a whole application would.
@pytest.mark.parametrize(
    "source, display",
    [
        ("(# , $.) 0 0 3", "3 0 0 3"),
        ("($. + #) 0 0 3", "3 3 6"),
        ("(|: + |:) i. 2 3", "0  6\n2  8\n4 10"),
        ("(|: ,. #) i. 2 3", "0 3 2\n1 4 2\n2 5 2"),
        ("2 (|:@] - [) i. 2 3", "_2 1\n_1 2\n 0 3"),
        ("(\". , #) 'x =: 3'", "3 6"),
        ("(# , \".) 'x =: 3'", "6 3"),
        ("(% #) 1 2 4", "0.333333 0.666667 1.33333"),
        ("(+/ % #)&> <@i.\"0 (1 2 3)", "0 0.5 1"),
        # boxing a sparse tine's result inside each box: the box holds the dense form
        ("(< @ $.)&.> (2 2 $ 0 0 3 1) ; 2 2 $ 1 0 0 2",
         "+-----+-----+\n|+---+|+---+|\n||0 0|||1 0||\n||3 1|||0 2||\n|+---+|+---+|\n+-----+-----+"),
    ],
)
def test_primitive_tines_take_what_their_siblings_give(source, display):
    assert display_of("j", source) == display


def test_errors_and_bounds_through_primitive_tines():
    msg = error_of("j", "(# + {.) 'abc'")
    assert msg == "type error: cannot mix character and numeric data\n  (# + {.) 'abc'\n  ^^^^^^^^^^^^^^"
    # Recursion through an executed tine still meets the bound on definitions calling each other.
    msg = error_of("j", "f =: 3 : '(\". , #) ''f y'''\nf 1")
    assert "explicit definitions called each other more than 48 deep" in msg


# A primitive applied to each cell on the thread of its rank's application goes straight to its
# cases; cells on the pool's threads (a long frame) take the whole entry on their own thread.
@pytest.mark.parametrize(
    "source, display",
    [
        ('<@(-@i.)"0 (2 3)', "+----+-------+\n|0 _1|0 _1 _2|\n+----+-------+"),
        ('|.&> (< $. 0 0 3) , < 1 2 0', "3 0 0\n0 2 1"),
        ('<@|:"2 i. 2 2 3', "+---+----+\n|0 3|6  9|\n|1 4|7 10|\n|2 5|8 11|\n+---+----+"),
        ('+/ #@i."0 (70000 $ 1 2 3)', "139999"),
        ('+/@:(#&>) <@i."0 (70000 $ 1 2 3)', "139999"),
        ('+/ (+/ % #)&> <@i."0 (70000 $ 1 2 3)', "34999.5"),
    ],
)
def test_primitive_cells_within_their_rank(source, display):
    assert display_of("j", source) == display
