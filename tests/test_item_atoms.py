"""One atom at a time through agenda, power with a verb count, the scalar monads and p.: the
answers, kinds and errors are those of the same atom inside a list."""
import math

import pytest

from conftest import error_of, run_j


def same_atom(a, b):
    """Equal as the engine gave them: the same Python type, the same value, the same sign of zero."""
    if type(a) is not type(b):
        return False
    if isinstance(a, float):
        if math.isnan(a) or math.isnan(b):
            return math.isnan(a) and math.isnan(b)
        return a == b and math.copysign(1, a) == math.copysign(1, b)
    return a == b


ATOMS = ["5", "_5", "0", "2.5", "_0.5", "1e308", "_1e308", "_", "__", "9223372036854775807", "_9223372036854775807",
         "(-0.0)", "1", "0.0"]


@pytest.mark.parametrize("verb", ["-", "|", "*:", ">:", "<:", "+:", "-:", "-.", "^"])
@pytest.mark.parametrize("atom", ATOMS)
def test_a_scalar_monad_on_an_atom_answers_as_within_a_list(verb, atom):
    alone = run_j(f"{verb} {atom}")
    listed = run_j(f"{{. {verb} {atom}, 0")
    assert same_atom(alone, listed)


@pytest.mark.parametrize("coeffs", ["1 3", "1 0 1", "_2.5 0 4", "1e200 1e200", "7", "0 0 0"])
@pytest.mark.parametrize("atom", ["5", "_3", "0", "2.5", "1e200", "_", "(-0.0)"])
def test_a_polynomial_at_one_point_answers_as_at_a_list_of_points(coeffs, atom):
    alone = run_j(f"({coeffs}) p. {atom}")
    listed = run_j(f"{{. ({coeffs}) p. {atom}, 0")
    assert same_atom(alone, listed)


@pytest.mark.parametrize(
    "source, want",
    [
        ("-`+`*:@.(%&2) 2", 2),  # the index 1.0
        ("-`+`*:@.(_1.0\"_) 3", 9),  # from the end
        ("-`+`*:@.((1+1e_15)\"_) 2", 2),  # near an integer: read under the tolerance
        ("-:`(1 3&p.)@.(2&|) 7.0", 22.0),
        ("-:`(1 3&p.)@.(2&|) 8", 4.0),
        ("2 +`-@.< 5", -3),  # the dyad: x < y picks
        ("(2&*)^:(%&2) 4", 16),  # the count 2.0
        ("(2&*)^:(>&3) 5", 10),  # a boolean count
        ("(2&*)^:0: 5", 5),
        ("(2&*)^:(-&3) 1", 0.25),  # a negative count: the inverse
        ("(2&*)^:(_\"_) 0", 0),  # an infinite count: to a fixed point
        ("2 (+^:(1:)) 5", 7),
    ],
)
def test_agenda_and_power_read_an_atom_index_or_count(source, want):
    got = run_j(source)
    assert got == want and type(got) is type(want)


def test_power_with_a_list_of_counts_from_its_verb():
    assert run_j("(2&*)^:(0 1 2\"_) 1").tolist() == [1, 2, 4]


@pytest.mark.parametrize(
    "source, message",
    [
        ("-`+@.(0.5\"_) 2", "an agenda index must be an integer"),
        ("-`+@.(2\"_) 2", "agenda 2 is out of range"),
        ("-`+@.(_3.0\"_) 2", "agenda -3 is out of range"),
        ("(2&*)^:(0.5\"_) 2", "the power count must be an integer"),
    ],
)
def test_agenda_and_power_refuse_what_is_not_an_integer_in_range(source, message):
    assert message in error_of("j", source)


def test_hailstone_lengths_through_agenda_and_power_to_convergence():
    got = run_j('hailseq=: -:`(1 3&p.)@.(2&|) ^:(1 ~: ]) ^:a:"0\n#@hailseq 1 2 3 6 7 27')
    assert got.tolist() == [1, 2, 8, 9, 17, 112]
