"""APL names as programs use them: operators that call themselves, functions named inside ∇
bodies, executed text that defines a dfn's function again, and a function's name kept a function."""
import pytest

from conftest import display_of, error_of, first_line


def shown(source):
    return display_of("apl", source)


@pytest.mark.parametrize(
    "source, display",
    [
        ("op←{⍵=0:⍺⍺ 0 ⋄ (⍺⍺ op) ⍵-1}\n({⍵+7} op) 3", "7"),
        ("op←{⍵=0:⍺⍺ 0 ⋄ (⍺⍺ op) ⍵-1}\n{⍵+7} op 3", "7"),
        ("op←{⍵≤0:⍺⍺ ⍵ ⋄ ⍵+(⍺⍺ op) ⍵-1}\n(-op) 4", "10"),
        # two operands, and a left argument carried down
        ("op←{⍵=0:⍺⍺ ⍺ ⋄ (⍺ ⍵⍵ 1) (⍺⍺ op ⍵⍵) ⍵-1}\n5 (- op +) 3", "¯8"),
        # each over the derived function, and the derived function named
        ("op←{⍵=0:⍺⍺ 0 ⋄ (⍺⍺ op) ⍵-1}\n({⍵+7} op)¨ 0 1 2", "7 7 7"),
        ("op←{⍵=0:⍺⍺ 0 ⋄ (⍺⍺ op) ⍵-1}\nf←{⍵+7} op\nf 3", "7"),
        # one recursing through another defined after it
        ("ev←{⍵=0:⍺⍺ 1 ⋄ (⍺⍺ od) ⍵-1}\nod←{⍵=0:⍺⍺ 0 ⋄ (⍺⍺ ev) ⍵-1}\n(×ev) 3", "0"),
    ],
)
def test_dfn_operators_recurse_by_name(source, display):
    assert shown(source) == display
