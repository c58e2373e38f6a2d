"""Verbs written back out and kept in gerunds: explicit verbs of one or both valences, bonds over a
named noun, the names of bonds in messages, and the 8!: modifiers that exist but are not built."""
import pytest

from conftest import display_of, error_of, first_line, run_j


def flat(v):
    return v.tolist() if hasattr(v, "tolist") else v


MONAD = "f =: 3 : 0\n- y\n)\n"
DYAD = "f =: 4 : 0\nx + 2 * y\n)\n"
BOTH = "f =: 3 : 0\n- y\n:\nx + 2 * y\n)\n"
BOTH_DIRECT = "f =: {{\n- y\n:\nx + 2 * y\n}}\n"
BOTH_LINE = "f =: 3 : '- y' : (4 : 'x + 2 * y')\n"


# ---- explicit verbs in gerunds, by valence ----

@pytest.mark.parametrize(
    "define, src, want",
    [
        (BOTH, "(f`-)@.0 ] 5", -5),
        (BOTH, "3 (f`-)@.0 ] 5", 13),
        (BOTH, "3 (-`f)@.1 ] 5", 13),
        (BOTH, "(f`-)`:0 ] 5", [-5, -5]),
        (BOTH, "h =: f`-\n(h@.0) 5", -5),
        (BOTH, "h =: f`-\n3 (h@.0) 5", 13),
        (BOTH, "h =: (f f.)`-\n3 (h@.0) 5", 13),
        (BOTH, "g =: (5!:1 <'f') 5!:0\n(g 5) , 3 g 5", [-5, 13]),
        (BOTH, "g =: ({. f`-) 5!:0\n(g 5) , 3 g 5", [-5, 13]),
        (BOTH, "g =: ({. f`-) 5!:0\nk =: g`+\n3 (k@.0) 5", 13),
        (BOTH_DIRECT, "(f`-)@.0 ] 5", -5),
        (BOTH_DIRECT, "3 (f`-)@.0 ] 5", 13),
        (BOTH_LINE, "3 (f`-)@.0 ] 5", 13),
        (BOTH_LINE, "(f`-)@.0 ] 5", -5),
        (MONAD, "(f`-)@.0 ] 5", -5),
        (MONAD, "h =: f`-\n(h@.0) 5", -5),
        (MONAD, "g =: (5!:1 <'f') 5!:0\ng 5", -5),
        (DYAD, "3 (f`-)@.0 ] 5", 13),
        (DYAD, "h =: f`-\n3 (h@.0) 5", 13),
        (DYAD, "g =: (5!:1 <'f') 5!:0\n3 g 5", 13),
    ],
)
def test_explicit_verbs_in_gerunds(define, src, want):
    got = flat(run_j(define + src))
    assert got == want


@pytest.mark.parametrize(
    "define, src",
    [
        (MONAD, "3 (f`-)@.0 ] 5"),
        (DYAD, "(f`-)@.0 ] 5"),
    ],
)
def test_a_gerund_keeps_the_valences_the_verb_has(define, src):
    assert first_line(error_of("j", define + src)).startswith("domain error")


BOTH_TEXT = "3 : 0\n- y\n:\nx + 2 * y\n)"


@pytest.mark.parametrize(
    "define, src, want",
    [
        (BOTH, "f", BOTH_TEXT),
        (BOTH, "5!:5 <'f'", BOTH_TEXT),
        (BOTH, "({. f`-) 5!:0", BOTH_TEXT),
        (BOTH, "g =: (5!:1 <'f') 5!:0\n5!:5 <'g'", BOTH_TEXT),
        (BOTH_DIRECT, "f", "{{ - y\n:\nx + 2 * y}}"),
        (MONAD, "f", "3 : '- y'"),
        (MONAD, "({. f`-) 5!:0", "3 : '- y'"),
        (DYAD, "5!:5 <'f'", "4 : 'x + 2 * y'"),
        (DYAD, "({. f`-) 5!:0", "4 : 'x + 2 * y'"),
    ],
)
def test_explicit_verbs_written_back_out(define, src, want):
    assert display_of("j", define + src) == want


def test_an_ambivalent_pair_of_explicit_verbs_stays_a_pair():
    # Two definitions joined by `:` are not one definition split by a line.
    src = "f =: (3 : '- y') : (4 : 'x + 2 * y')\n5!:5 <'f'"
    assert display_of("j", src) == "3 : '- y' :(4 : 'x + 2 * y')"


# ---- bonds over a named noun ----

@pytest.mark.parametrize(
    "src, want",
    [
        ("g =: n&+\ng", "2&+"),
        ("g =: +&n\ng", "+&2"),
        ("g =: n&+ f.\ng", "2&+"),
        ("g =: (n&+) f.\ng", "2&+"),
        ("n&+", "2&+"),
        ("+&n", "+&2"),
        ("(n&+) f.", "2&+"),
        ("g =: n&+\n5!:5 <'g'", "2&+"),
        ("g =: +&n\n5!:5 <'g'", "+&2"),
        ("g =: n&+\nn =: 10\ng", "2&+"),
        ("g =: n&+\nn =: 10\n5!:5 <'g'", "2&+"),
        ("g =: (n&+)@:-\ng", "2&+@:-"),
        ("m =: 'ab'\ng =: m&,\ng", "'ab'&,"),
        # a noun a definition may change: the name shows what it holds when the sentence runs
        ("r =: 3 : 'n =: y'\ng =: n&+\nr 7\ng", "2&+"),
        ("r =: 3 : 'n =: y'\nr 7\ng =: n&+\ng", "7&+"),
        ("g =: +\nr =: 3 : 'g =: -'\nr 0\ng", "-"),
    ],
)
def test_bonds_over_a_named_noun_written_back_out(src, want):
    assert display_of("j", "n =: 2\n" + src) == want


@pytest.mark.parametrize(
    "src, want",
    [
        ("g =: n&+\nh =: g`-\n(h@.0) 5", 7),
        ("g =: n&+\nh =: (g f.)`-\n(h@.0) 5", 7),
        ("g =: n&+\nh =: g`-\n(h@.1) 5", -5),
        ("g =: +&n\nh =: -`g\n(h@.1) 5", 7),
        ("g =: n&+ f.\nh =: g`-\n(h@.0) 5", 7),
        ("h =: (n&+)`-\n(h@.0) 5", 7),
        ("g =: n&+\nn =: 10\nh =: g`-\n(h@.0) 1", 3),
        ("g =: n&+\nn =: 10\ng 1", 3),
        ("g =: n&+\nh =: g`-\n(h`:0) 1", [3, -1]),
        ("g =: n&+\nf =: 3 : 'g y'\nn =: 5\nf 1", 3),
        ("g =: n&+\n(g`-)@.(0&<) _4", -2),
        ("g =: n&+\n(5!:1 <'g') 5!:0 ] 1", 3),
    ],
)
def test_bonds_over_a_named_noun_in_gerunds(src, want):
    assert flat(run_j("n =: 2\n" + src)) == want


def test_a_tie_over_a_noun_the_run_changes_is_refused_as_not_built():
    src = "n =: 2\nr =: 3 : 'n =: y'\ng =: n&+\nh =: g`-\n(h@.0) 5"
    assert first_line(error_of("j", src)).startswith("not supported yet: the atomic representation of")


# ---- bonds named in messages ----

@pytest.mark.parametrize(
    "src, verb",
    [
        ("1 (2&+) 5", "(2&+)"),
        ("1 (+&2) 5", "(+&2)"),
        ("1 (_2.5&+) 5", "(_2.5&+)"),
        ("1 (1 2&+) 5", "(1 2&+)"),
        ("1 ('it''s'&,) 5", "('it''s'&,)"),
        ("n =: 2\n1 (n&+) 5", "(2&+)"),
        ("n =: 2\n1 (+&n) 5", "(+&2)"),
        ("n =: 2\ng =: n&+\n1 g 5", "(2&+)"),
        ("n =: 2\nr =: 3 : 'n =: y'\ng =: n&+\n1 g 5", "(2&+)"),
        ("1 ((i. 100)&+) 5", "(n&+)"),
        ("1 ((2 2 $ 1)&+) 5", "(n&+)"),
        ("1 ((<1)&+) 5", "(n&+)"),
    ],
)
def test_bonds_named_in_messages_show_their_noun(src, verb):
    assert first_line(error_of("j", src)) == f"domain error: {verb} has no dyadic meaning"
