"""Definitions that must neither leak an internal error nor lose an argument: control structures
where a value is needed, nested direct definitions in explicit modifiers, verbs over huge frames
of empty cells, and function defaults of ⍺."""
import pytest

from conftest import error_of, first_line, run_j, run_apl


@pytest.mark.parametrize(
    "source, value",
    [
        ("f=: 3 : 0\nfor_k. if. y do. i. 2 end. do. k end.\n)\nf 1", 1),
        ("f=: 3 : 0\nfor. while. y do. y=. 0 end. do. 1 end.\n)\nf 1", 1),
        ("f=: 3 : 0\nselect. if. y do. 1 end. case. 1 do. 2 end.\n)\nf 1", 2),
        ("f=: 3 : 0\nselect. try. y catch. 0 end. case. 1 do. 2 end.\n)\nf 1", 2),
    ],
)
def test_control_structure_as_a_value_gives_its_last_sentence(source, value):
    assert run_j(source) == value


@pytest.mark.parametrize(
    "source, value",
    [
        ("f=: 3 : 0\nr=. 0\nfor_k. i. y do. r=. r + k end.\nr\n)\nf 4", 6),
        ("f=: 3 : 0\nselect. y case. 1 do. 2 case. 2 do. 3 end.\n)\nf 2", 3),
    ],
)
def test_value_lists_still_run(source, value):
    assert run_j(source) == value


@pytest.mark.parametrize(
    "source, value",
    [
        ("a =: 1 : 'u -: {{ y }}'\n(+ a) 3", True),
        ("a =: 1 : 'u {{ x , y }} ]'\n(+ a) 3", [3, 3]),
        ("a =: 1 : '{{ y * 2 }} u y'\n(- a) 3", -6),
        ("d =: {{ u @ {{ y + 1 }} }}\n(+: d) 3", 8),
    ],
)
def test_nested_direct_definition_owns_its_arguments(source, value):
    got = run_j(source)
    assert (got.tolist() if isinstance(value, list) else got) == value


@pytest.mark.parametrize(
    "source, shape",
    [
        ('$ 5 #"2 i. 3e8 2 0', [300000000, 10, 0]),
        ('$ |."1 i. 3e8 0', [300000000, 0]),
        ('$ (}. @ |.)"1 i. 3e8 0', [300000000, 0]),
        ('$ (i. 3e8 0) #"1 ] 5', [300000000, 0]),
        ('$ 0 ,"1 i. 3 0', [3, 1]),
        ('$ 5 #"2 i. 3 2 1', [3, 10, 1]),
    ],
)
def test_huge_frame_of_empty_cells(source, shape):
    assert run_j(source).tolist() == shape


def test_function_default_left_argument_is_refused():
    msg = first_line(error_of("apl", "7 {⍺←⊢ ⋄ ⍺×⍵} 3"))
    assert msg == "parse error: a default left argument is an array"


@pytest.mark.parametrize("source, value", [("7 {⍺←2 ⋄ ⍺×⍵} 3", 21), ("{⍺←2 ⋄ ⍺×⍵} 3", 6)])
def test_array_default_left_argument(source, value):
    assert run_apl(source) == value
