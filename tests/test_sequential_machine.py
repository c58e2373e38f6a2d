"""J dyadic ;: — the sequential machine, its result forms and its ordered checks."""
import pytest

from conftest import display_of, error_of, first_line

# Two classes (0 blank, 1 other) and two states (0 outside a word, 1 inside one).
MACHINE = "s =. 2 2 2 $ 0 0 1 1 0 3 1 0\nm =. 0 (32) } 256 $ 1\n"


@pytest.mark.parametrize(
    "sentence, display",
    [
        ("(0;s;m) ;: 'ab cd  e'", "+--+--+-+\n|ab|cd|e|\n+--+--+-+"),
        ("(1;s;m) ;: 'ab cd  e'", "abcde"),
        ("(2;s;m) ;: 'ab cd  e'", "0 2\n3 2\n7 1"),
        ("(3;s;m) ;: 'ab cd  e'", "2 2 2"),
        ("(4;s;m) ;: 'ab cd  e'", "0 2 2\n3 2 2\n7 1 2"),
        ("(5;s;m) ;: 'ab c'", "0 _1 0 1 1 1\n1  0 1 1 1 0\n2  0 1 0 0 3\n3 _1 0 1 1 1"),
        # the end of the input fed as class 0: one more step, in the trace too
        ("(5;s;m;0 _1 0 0) ;: 'ab c'",
         "0 _1 0 1 1 1\n1  0 1 1 1 0\n2  0 1 0 0 3\n3 _1 0 1 1 1\n4  3 1 0 0 3"),
        ("(0;s) ;: 1 1 0 1", "+---+-+\n|1 1|1|\n+---+-+"),
        ("$ (0;s;m) ;: ''", "0"),
        ("$ (5;s;m) ;: ''", "0 6"),
        ("(2;s;m;2 _1 0 _1) ;: 'ab cd'", "3 2"),
        ("$ (0;s;m;4 _1 0 _1) ;: 'ab c'", "0"),
        # code 6 stops at once: the open word is not emitted
        ("$ (0; 2 2 2 $ 0 0 1 1 0 6 1 0) ;: 1 1 0 1", "0"),
    ],
)
def test_machine(sentence, display):
    assert display_of("j", MACHINE + sentence) == display


@pytest.mark.parametrize(
    "sentence, message",
    [
        ("1 ;: 'ab'", "domain error: a sequential machine is a boxed description"),
        ("(<0) ;: 'a'", "domain error: a sequential machine is 2 to 4 boxes: f ; s ; m ; ijrd"),
        ("('a';s) ;: 1", "domain error: a sequential machine's result form is whole numbers"),
        ("('';s) ;: 1", "domain error: a sequential machine needs a result form"),
        ("(9;s) ;: 1", "domain error: 9 is not a result form of 0 to 5"),
        ("(_1;2 2$1) ;: 1", "domain error: -1 is not a result form of 0 to 5"),
        ("(0;(2 2$1);'x') ;: 1", "rank error: a sequential machine's transition table is shaped p q 2"),
        ("(0;(2 2 2$1.5);'x') ;: 1", "domain error: a transition table is whole numbers"),
        ("(0;s;'x';'abcd') ;: 1", "domain error: a sequential machine's starting values is whole numbers"),
        ("(0;s;'x';1 2) ;: 1", "length error: a sequential machine starts from four values: i j r d"),
        ("(0;s;'x') ;: 1", "domain error: a sequential machine's map is whole numbers"),
        ("(0;s;255$1) ;: 1 2", "domain error: a sequential machine's map reads characters, and this argument is numeric"),
        ("(0;s) ;: 'ab'", "domain error: a sequential machine over characters needs a map"),
        ("(0;s;255$1) ;: 'ab'", "length error: a sequential machine's map has 256 entries, not 255"),
        ("(0;s) ;: 0 2", "domain error: state 0 and class 2 are outside a 2 by 2 table"),
        ("(0;s;m;0 _1 5 _1) ;: 'a'", "domain error: state 5 and class 1 are outside a 2 by 2 table"),
        ("(0; 2 2 2 $ 0 0 1 4 0 3 1 0) ;: 0 1",
         "not supported yet: a sequential machine's vector output (codes 4 and 5) is not supported yet"),
        ("(0; 2 2 2 $ 0 9 1 1 0 3 1 0) ;: 0 1", "domain error: 9 is not a sequential machine output code"),
        ("(0; 2 2 2 $ 0 3 1 1 0 3 1 0) ;: 0 1", "domain error: a sequential machine ended a word before one had begun"),
    ],
)
def test_machine_errors_in_order(sentence, message):
    assert first_line(error_of("j", MACHINE + sentence)) == message


# Starting values that would put the machine outside its input are refused, never read past it.
@pytest.mark.parametrize("ijrd", ["5 _1 0 _1", "_1 _1 0 _1", "2 3 0 _1", "0 _2 0 _1", "4 9 0 0"])
def test_starting_values_outside_the_input(ijrd):
    msg = first_line(error_of("j", MACHINE + "(0;s;m;" + ijrd + ") ;: 'ab c'"))
    assert msg.startswith("domain error: a sequential machine starts inside its input: i from 0 to 4")
