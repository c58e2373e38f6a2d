"""J: which case of select. holds, names a train reads before (or without) assigning them, what
$: calls, and how an error inside executed text is shown."""
import pytest

from conftest import display_of, run_j

# ---- select.: the subject, boxed if open, is an element of the case value, boxed if open ----

ONE_TWO = "f0 =: 3 : 0\nselect. y\ncase. 1;2 do. 'one two'\ncase. 3 do. 'three'\nend.\n)\n"


def test_a_case_of_boxed_alternatives():
    assert display_of("j", ONE_TWO + "f0&.> 1 2 3") == (
        "+-------+-------+-----+\n|one two|one two|three|\n+-------+-------+-----+"
    )


def pick(cases, subject):
    """The body of a definition that selects on `subject` and gives the number of the case taken (0: none)."""
    body = "r =. 0\nselect. " + subject + "\n"
    for k, (word, value) in enumerate(cases, 1):
        body += f"{word} {value} do. r =. {k}\n"
    return "f =: 3 : 0\n" + body + "end.\nr\n)\nf 0"


@pytest.mark.parametrize(
    "cases, subject, taken",
    [
        # numbers: an open value is one alternative; a boxed list is several
        ([("case.", "1;2"), ("case.", "3")], "2", 1),
        ([("case.", "1;2"), ("case.", "3")], "3", 2),
        ([("case.", "1;2"), ("case.", "3")], "4", 0),
        ([("case.", "1 2"), ("case.", "1")], "1", 2),
        ([("case.", "1 2"), ("case.", "1")], "1 2", 1),
        ([("case.", "1"), ("case.", "2 2 $ 1 2 3 4")], "2 2 $ 1 2 3 4", 2),
        ([("case.", "3")], "3.0", 1),
        ([("case.", "1")], "1 + 1e_15", 1),
        # strings: a whole string is one alternative
        ([("case.", "'one'"), ("case.", "'one';'two'")], "'two'", 2),
        ([("case.", "'one'"), ("case.", "'one';'two'")], "'one'", 1),
        ([("case.", "'o'")], "'one'", 0),
        ([("case.", "'a'")], "'a'", 1),
        ([("case.", "'a'")], ", 'a'", 0),
        # a boxed subject is not boxed again; any one of its items may be the element
        ([("case.", "'a'")], "< 'a'", 1),
        ([("case.", "1;2")], "< 2", 1),
        ([("case.", "< 1;2"), ("case.", "1;2")], "< 1;2", 1),
        ([("case.", "3"), ("case.", "2")], "1;2", 2),
        ([("case.", "3")], "1;2", 0),
        # empty values
        ([("case.", "''")], "''", 1),
        ([("case.", "''")], "i. 0", 1),
        ([("case.", "0 $ a:"), ("case.", "a:")], "''", 2),
        ([("case.", "0 $ a:"), ("case.", "")], "0 $ a:", 2),
        ([("case.", "1")], "0 $ a:", 0),
        # a case with no value holds always
        ([("case.", "1"), ("case.", "")], "5", 2),
    ],
)
def test_which_case_holds(cases, subject, taken):
    assert run_j(pick(cases, subject)) == taken


@pytest.mark.parametrize(
    "y, value",
    [
        ("1", "abc"),  # falls from the first case through the second into the third
        ("2", "bc"),
        ("'x'", "c"),  # a boxed alternative after the falling cases
        ("4", "d"),
    ],
)
def test_fcase_falls_through_after_a_match(y, value):
    src = (
        "f =: 3 : 0\nr =. ''\nselect. y\nfcase. 1 do. r =. r , 'a'\nfcase. 2 do. r =. r , 'b'\n"
        "case. 3;'x' do. r =. r , 'c'\ncase. do. r =. 'd'\nend.\nr\n)\nf " + y
    )
    assert display_of("j", src) == value
