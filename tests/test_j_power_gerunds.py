"""J power, agenda, tie, evoke, cuts and fits, and verbs written back out as J text."""
import pytest

from conftest import display_of, error_of, first_line, run_j


@pytest.mark.parametrize(
    "source, text",
    [
        ("+/", "+/"),
        ("+/ % #", "+/ % #"),
        ("[: +/ *", "[: +/ *"),
        ("1 2&+", "1 2&+"),
        ("+`-`*@.1", "-"),
        ("+`-`*@.(0 1 2)", "+ - *"),
        ("(+`-`*)`:6", "+ - *"),
        ("+^:3", "+^:3"),
        ("+^:_", "+^:_"),
        ("<;._1", "<;._1"),
        ("=!.0", "=!.0"),
        ("i.!.1", "i."),
        ("+L:0", "+L:0"),
    ],
)
def test_a_verb_value_is_its_linear_text(source, text):
    assert run_j(source) == text


@pytest.mark.parametrize(
    "source, display",
    [
        ("(2&*)^:3 ] 1", "8"),
        ("2 +^:3 ] 1", "7"),
        ("(2&*)^:0 1 2 3 ] 1", "1 2 4 8"),
        ("(2&*)^:(<4) ] 1", "1 2 4 8"),
        ("(3&<.)@(1&+)^:_ ] 0", "3"),
        ("(3&<.)@(1&+)^:a: ] 0", "0 1 2 3"),
        ("(2&*)^:] 3", "24"),
        ("+`-`*@.1 ] 5", "_5"),
        ("2 +`-`*@.1 ] 5", "_3"),
        ("+`-`*@.(]-3:) 1", "_1"),
        ("(2&+`(3&*))`:0 ] 4", "6 12"),
        ("(+`*)`:3 ] 1 2 3 4", "15"),
        ("$ +`-`*", "3"),
        ("f =: +/ % #\n5!:5 <'f'", "+/ % #"),
        ("f =: +/ % #\n5!:6 <'f'", "(+/) % #"),
        ("f =: +/\n(5!:1 <'f') 5!:0 ] 1 2 3", "6"),
        ("f =: [: +/ *\ng =: (5!:1 <'f') 5!:0\n(5!:1 <'g') -: 5!:1 <'f'", "1"),
        # A name bound to nothing stands for itself; no names give an empty boolean list.
        ("(5!:1 <'nosuchname') -: <'nosuchname'", "1"),
        ("5!:5 <'nosuchname'", "nosuchname"),
        ("(3!:0 , $) 5!:1 (0$<'f')", "1 0"),
        ("(3!:0 , $) 5!:5 ''", "1 0"),
    ],
)
def test_power_agenda_evoke_and_representations_run(source, display):
    assert display_of("j", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("+`-`*@.3", "domain error: agenda 3 is out of range: the gerund has 3 verbs"),
        ("(+`-`*)@.(_4\"_) 5", "domain error: agenda -4 is out of range: the gerund has 3 verbs"),
        ("+`-`*@.(0 1 2 0)", "domain error: an agenda train is 1, 2 or 3 verbs, not 4"),
        ("+`-`*@.''", "length error: an agenda index has no elements"),
        ("+`:0", "domain error: `: reads a gerund, which is boxed data, not a verb"),
        ("(+`-`*)`:2", "domain error: `:2 is not one of the evoke forms 0, 3 and 6"),
        ("+^:9223372036854775807", "domain error: a power count must be below 2^63"),
        ("(1&+)^:_ ] 0", "domain error: the iteration did not converge"),
        ("<;.4", "not supported yet: cut (u;.4) is not supported yet"),
        ("(+`-);.3", "domain error: the tesselating cut takes no gerund"),
        ("=!.1e_10", "domain error: a comparison tolerance must be between 0 and 0.00000000005820766091346741"),
        ("+!.1", "domain error: + takes no fit (u!.n)"),
        ("+ T. 0", "closed by the sandbox: T. starts J's own threads, which ririvud does not open"),
        ("+ t: -", "not in the language: t: is not a J inflection; the reference rejects the spelling"),
        ("1 b.", "not supported yet: writing b. back out as J source is not supported yet"),
        ("((,'/');<(<,'+'),(<,'-')) 5!:0", "domain error: / takes one operand"),
        ("5!:1 <'a b'", "domain error: ill-formed name: a b"),
        ("5!:5 <'a b'", "domain error: ill-formed name: a b"),
        ("5!:1 'f'", "domain error: 5!:1 takes a boxed name"),
        ("5!:1 <2 2$'ab'", "domain error: 5!:1 takes a boxed name"),
    ],
)
def test_errors(source, message):
    assert first_line(error_of("j", source)) == message
