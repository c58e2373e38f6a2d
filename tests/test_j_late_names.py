"""J: a name inside a definition means what it holds when the sentence runs: a verb, adverb or
conjunction chosen by a control structure or a loop, a derived verb that refers to a name, and
u f., which fixes what the names hold where it runs."""
import pytest

from conftest import display_of, error_of


def body(*lines):
    return "h =: 3 : 0\n" + "\n".join(lines) + "\n)\n"


# ---- a verb, adverb or conjunction chosen where the body runs ----


@pytest.mark.parametrize(
    "source, shown",
    [
        # if. / else. / elseif.
        (body("if. y do. v =. + else. v =. * end.", "2 v 3") + "(h 1) , h 0", "5 6"),
        (body("if. y = 0 do. v =. + elseif. y = 1 do. v =. * else. v =. - end.", "2 v 3") + 'h"0 ] 0 1 2', "5 6 _1"),
        # select. / case. / fcase.
        (
            body("select. y", "case. 0 do. v =. +", "case. 1 do. v =. *", "case. do. v =. -", "end.", "2 v 3")
            + 'h"0 ] 0 1 2',
            "5 6 _1",
        ),
        (body("select. y", "fcase. 0 do. v =. +", "case. 1 do. v =. *", "end.", "2 v 3") + 'h"0 ] 0 1', "6 6"),
        # loops: the assignment after the use in one pass is what the next pass applies
        (body("r =. 0", "v =. +", "for_i. 0 1 do.", "r =. r , 2 v 3", "v =. *", "end.", "r") + "h 0", "0 5 6"),
        (body("r =. 0", "v =. +", "for. 0 1 do.", "r =. r , 2 v 3", "v =. *", "end.", "r") + "h 0", "0 5 6"),
        (
            body("r =. 0", "v =. +", "k =. 0", "while. k < 2 do.", "r =. r , 2 v 3", "v =. *", "k =. k + 1", "end.", "r")
            + "h 0",
            "0 5 6",
        ),
        (
            body("r =. 0", "v =. +", "k =. 0", "whilst. k < 2 do.", "r =. r , 2 v 3", "v =. *", "k =. k + 1", "end.", "r")
            + "h 0",
            "0 5 6",
        ),
        # try. / catch.
        (body("try.", "v =. +", "1 + 'a'", "catch.", "v =. *", "end.", "2 v 3") + "h 0", "6"),
        (body("try.", "v =. +", "catch.", "v =. *", "end.", "2 v 3") + "h 0", "5"),
        # given to an explicit adverb, and in a definition of another locale
        ("a =: 1 : 'u/ y'\n" + body("if. y do. v =. + else. v =. * end.", "v a 2 3 4") + "(h 1) , h 0", "9 24"),
        ("cocurrent 'abc'\n" + body("if. y do. v =. + else. v =. * end.", "2 v 3") + "cocurrent 'base'\n(h_abc_ 1) , h_abc_ 0", "5 6"),
        # globals assigned in a body
        (body("if. y do. v =: + else. v =: * end.", "2 v 3") + "(h 1) , h 0", "5 6"),
        # adverbs and conjunctions
        (body("if. y do. a =. / else. a =. \\ end.", "# + a 1 2 3") + "(h 1) , h 0", "1 3"),
        (body("if. y do. c =. @ else. c =. & end.", "2 (- c +) 3") + "(h 1) , h 0", "_5 _1"),
        (body("r =. 0", "a =. /", "for_i. 0 1 do.", "r =. r , # + a 1 2 3", "a =. \\", "end.", "r") + "h 0", "0 1 3"),
    ],
)
def test_a_name_chosen_where_the_body_runs(source, shown):
    assert display_of("j", source) == shown


# ---- derived verbs refer to the name, not to its value ----


@pytest.mark.parametrize(
    "source, shown",
    [
        (body("g =. +", "f =. g/", "g =. *", "f y") + "h 2 3 4", "24"),
        (body("v =. +", "w =. v/", "v =. *", "(w y) , v/ y") + "h 2 3 4", "24 24"),
        (body("g =. +", "f =. g@-", "g =. %", "f y") + "h 4", "_0.25"),
        (body("g =. +", "f =. 10&g", "g =. *", "f y") + "h 4", "40"),
        (body("g =. +", 'f =. g"0', "g =. *", "2 f y") + "h 4", "8"),
        (body("g =. +", "f =. g , -", "g =. *", "2 f y") + "h 4", "8 _2"),
        # a name read on a line before the one that assigns it
        (body("f =. g/", "g =. *", "f y") + "h 2 3 4", "24"),
        # at the top level, as before
        ("g =: +\nf =: g/\ng =: *\nf 2 3 4", "24"),
    ],
)
def test_a_derived_verb_reads_the_name(source, shown):
    assert display_of("j", source) == shown


# ---- u f. fixes the value the names hold where it runs ----


@pytest.mark.parametrize(
    "source, shown",
    [
        ("g =: +\nf =: g f.\ng =: *\n2 f 3", "5"),
        ("g =: +\ng =: *\nf =: g f.\n2 f 3", "6"),
        ("g =: +\nf =: g/ f.\ng =: *\nf 2 3 4", "9"),
        ("g =: +\nk =: g\nf =: k f.\ng =: *\nk =: -\n2 f 3", "5"),
        (body("g =. +", "f =. g f.", "g =. *", "(2 f 3) , 2 g 3") + "h 0", "5 6"),
        (body("r =. 0", "g =. +", "for_i. 0 1 do.", "f =. g f.", "g =. *", "r =. r , 2 f 3", "end.", "r") + "h 0", "0 5 6"),
        # a name nothing holds fails where f. runs
        ("f =: 3 : 0\nif. y do. g =. + end.\nk =. g f.\n2 k 3\n)\nf 1", "5"),
    ],
)
def test_f_dot_fixes_the_names_where_it_runs(source, shown):
    assert display_of("j", source) == shown


# ---- the name is the call's own ----


@pytest.mark.parametrize(
    "source, shown",
    [
        # a recursive call's own choice leaves its caller's as it was
        (
            body("if. y do. v =. + else. v =. * end.", "if. y do. r =. h 0 end.", "2 v 3") + "(h 1) , h 0",
            "5 6",
        ),
        # the global of that name is there again once the call ends
        ("v =: -\nv =: %\n" + body("if. y do. v =. + else. v =. * end.", "2 v 3") + "(h 1) , (h 0) , 2 v 3", "5 6 0.666667"),
        ("a =: \\\na =: /\n" + body("if. y do. a =. / else. a =. \\ end.", "# + a 1 2 3") + "(h 1) , (h 0) , # + a 1 2 3", "1 3 1"),
        # a noun assigned again inside a loop is read where it runs, also as an operand
        (body("r =. 0", "k =. 0", "for_i. 1 2 3 do.", "r =. r , (k&+) 1", "k =. i", "end.", "r") + "h 0", "0 1 2 3"),
    ],
)
def test_the_name_belongs_to_the_call(source, shown):
    assert display_of("j", source) == shown


def test_an_unassigned_path_fails_and_leaves_no_value_behind():
    source = body("if. y do. v =. + end.", "2 v 3")
    assert display_of("j", source + "h 1") == "5"
    assert error_of("j", source + "h 1\nh 0").startswith("value error")


def test_a_noun_on_one_path_and_a_verb_on_another():
    source = body("if. y do. v =. + else. v =. 5 end.", "2 v 3")
    assert display_of("j", source + "h 1") == "5"
    msg = error_of("j", source + "h 0")
    assert msg.startswith("not supported yet") or "not supported yet" in msg.split("\n")[0]
    assert "(v)" in msg


def test_a_verb_sentence_is_refused_only_where_it_runs():
    assert display_of("j", "f =: 3 : 0\nk =. y\nk&+\n)\n1") == "1"
    assert "not supported yet" in error_of("j", "f =: 3 : 0\nk =. y\nk&+\n)\nf 1")
