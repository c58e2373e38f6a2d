"""A noun operand of a derived verb is read when the sentence that derives the verb runs, in that
sentence's frame; the verb keeps that value however often it is applied later. Verb names inside
the compound stay names, read when it is applied."""
import pytest

from conftest import error_of, run_j, run_apl


def value(v):
    return v.tolist() if hasattr(v, "tolist") else v


J_CASES = [
    # bonds, left and right
    ("n =: 3\ng =: n&+\nn =: 4\ng 1", 4),
    ("n =: 3\ng =: -&n\nn =: 4\ng 10", 7),
    ("n =. 3\ng =. n&+\nn =. 4\ng 1", 4),
    # assigned once: the value the compile already knew
    ("n =: 3\ng =: n&+\ng 1", 4),
    # a power count, a noun fork, an amend index
    ("n =: 3\ng =: >:^:n\nn =: 1\ng 0", 3),
    ("n =: 3\ng =: n + ]\nn =: 4\ng 1", 4),
    ("n =: 1\ng =: n}\nn =: 2\n9 g 0 0 0", [0, 9, 0]),
    # inside compounds: @:, trains, rank, under, power, agenda
    ("n =: 3\nw =: (n&*) @: +:\nn =: 5\nw 1", 6),
    ("n =: 2\nt =: (n&*) + ]\nn =: 10\nt 1", 3),
    ("n =: 1\ng =: (n&+)\"0\nn =: 7\ng 1 2", [2, 3]),
    ("n =: 2\ng =: (n&+)^:2\nn =: 100\ng 0", 4),
    ("n =: 2\nu =: (n&+)&.>\nn =: 5\n> u 1;2", [3, 4]),
    # a locative read where the verb is made
    ("n =: 3\ng =: n_base_&+\nn =: 4\ng 1", 4),
    # erased or executed afterwards: the verb keeps its value
    ("n =: 3\ng =: n&+\n4!:55 <'n'\ng 1", 4),
    ("n =: 3\ng =: n&+\n\". 'n =: 10'\ng 1", 4),
    ("n =: 3\nn =: 10\n\". 'g =: n&+'\ng 1", 11),
    # verb names stay names, read when applied
    ("n =: 3\nh =: +\ng =: n&h\nh =: -\ng 10", -7),
    # in definitions: the frame of the sentence that makes the verb
    ("f =: 3 : 0\nn =. y\ng =. n&+\nn =. 10\ng 1\n)\nf 3", 4),
    ("a =: 1 : 'u 1 [ y'\nf =: 3 : '(y&+) a 100'\nf 5", 6),
    ("c =: 2 : 'u v y'\nf =: 3 : '(y&+) c (y&*) 100'\nf 2", 202),
    ("f =: 3 : 0\nh =. 3 : '(y&+) 1'\nh y\n)\nf 5", 6),
    ("f =: 3 : 0\ng =: y&*\n0\n)\nf 3\nk =: g 2\nf 4\nk , g 2", [6, 8]),
    # a local verb made in a recursive definition: each call keeps its own
    ("f =: 3 : 0\ng =. y&+\nif. y > 0 do. f y - 1 end.\ng 100\n)\nf 2", 102),
    ("f =: 3 : 0\nn =. y\ng =. (n&*)@(n&+)\nn =. 0\nif. y > 1 do. r =. f y - 1 else. r =. 0 end.\nr + g 1\n)\nf 3", 12 + 6 + 2),
    # made each time its sentence runs: a loop sees each value
    ("f =: 3 : 0\ns =. 0\nfor_i. i. y do. s =. s + (i&+) 1 end.\ns\n)\nf 4", 10),
    # a helper written after its caller
    ("f =: 3 : '(y&+) helper 1'\nhelper =: 1 : 'u y'\nf 5", 6),
]


@pytest.mark.parametrize("src,want", J_CASES)
def test_j_noun_operands_are_read_where_the_verb_is_made(src, want):
    assert value(run_j(src)) == want


APL_CASES = [
    ("n←3\ng←{⍵+1}⍣n\nn←1\ng 0", 3),
    ("n←3\ng←{⍵+1}⍣n\ng 0", 3),
    ("n←2\ng←({⍵×2}⍣n)¨\nn←10\ng 1 2", [4, 8]),
    ("k←1\ng←+/[k]\nk←2\ng 2 3⍴⍳6", [5, 7, 9]),
]


@pytest.mark.parametrize("src,want", APL_CASES)
def test_apl_array_operands_are_read_where_the_function_is_made(src, want):
    assert value(run_apl(src)) == want


def test_an_operand_that_fails_fails_where_the_verb_is_made():
    # The error belongs to the sentence that makes the verb, before any application.
    msg = error_of("j", "f =: 3 : 0\ng =. (y % 'a')&+\n0\n)\nf 0")
    assert msg.startswith("type error")


def test_explain_says_when_an_operand_is_read():
    import ririvud

    text = ririvud.compile("j", "n =: 3\ng =: n&+\nn =: 4\ng 1").explain()
    assert "read where the verb is made" in text
