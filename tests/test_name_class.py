"""APL ⎕NC: the class of each name given as text."""
import pytest

from conftest import error_of, first_line, run_apl


@pytest.mark.parametrize(
    "source, expected",
    [
        ("X←5 ⋄ ⎕NC 'X'", 2),
        ("⎕NC 'Y'", 0),
        ("F←{⍵} ⋄ ⎕NC 'F'", 3),
        ("{X←1 ⋄ ⎕NC 'X'}0", 2),
        ("⎕NC '⎕IO'", 5),
        ("⎕NC '⎕io'", 5),
        ("⎕NC '⎕NC'", -1),
        ("⎕NC '⎕'", 5),
        ("⎕NC '⍺'", 6),
        ("⎕NC '⍵'", 6),
        ("⎕NC '1X'", -1),
        ("⎕NC 'A-B'", -1),
        ("⎕NC 'A_1'", 0),
        ("⎕NC '∆X'", 0),
        ("⎕NC 'éa'", 0),
        ("X←5 ⋄ ⎕NC 'X  '", 2),
        ("⎕NC ''", -1),
        ("⎕NC 0 3⍴''", -1),
    ],
)
def test_name_class(source, expected):
    assert run_apl(source) == expected


def test_a_matrix_gives_one_class_per_row():
    assert run_apl("AB←1 ⋄ ⎕NC 3 3⍴'AB CD 1Q '").tolist() == [2, 0, -1]
    assert run_apl("⍴⎕NC 1 1⍴'X'").tolist() == [1]


@pytest.mark.parametrize(
    "source, message",
    [
        ("⎕NC 5", "domain error: ⎕NC takes the characters of a name"),
        ("⎕NC 2 2 2⍴'a'", "rank error: ⎕NC takes a name or a matrix of them, not a rank-3 array"),
    ],
)
def test_name_class_errors(source, message):
    assert first_line(error_of("apl", source)) == message
