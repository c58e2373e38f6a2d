"""J explicit definitions and control structures, run from Python."""
import pytest

from conftest import error_of, run_j

RECURSE = "f =: 3 : 0\nif. y > 0 do. f y - 1 else. 7 end.\n)\n"


@pytest.mark.parametrize(
    "source, value",
    [
        ("f =: 3 : 0\ny + 1\n)\nf 2", 3),
        ("2 {{ x + y }} 3", 5),
        ("- {{ u y }} 5", -5),
        ("+ {{ u / y }} 1 2 3", 6),
        ("s =: 0\n3 : 0 ''\nfor_k. i. 4 do. s =: s + k * k_index end.\ns\n)", 14),
        ("g =: 3 : 0\nthrow.\n)\nh =: 3 : 0\ntry. g y catcht. 99 end.\n)\nh 1", 99),
        ("f =: 3 : 0\nr =. 0\nwhile. y > 0 do. r =. r + y\ny =. y - 1 end.\nr\n)\nf 4", 10),
        ("f =: 3 : 0\nselect. y\ncase. 1 do. 10\ncase. 2 do. 20\nend.\n)\nf 2", 20),
        (RECURSE + "f 47", 7),
    ],
)
def test_definitions(source, value):
    assert run_j(source) == value


def test_recursion_limit():
    msg = error_of("j", RECURSE + "f 48")
    lines = msg.split("\n")
    assert lines[0] == "domain error: explicit definitions called each other more than 48 deep"
    assert lines[-1] == "note: a definition that recurses needs a case that stops"


def test_uncaught_throw():
    assert error_of("j", "g =: 3 : 0\nthrow.\n)\ng 1").startswith("uncaught throw")
