"""Results of a verb applied cell by cell that start as scalars of one kind and then change:
a wider number, a list to pad, a box or a character to refuse. The frame comes out as it would
had every result been kept whole: kind, fill and message alike, in J and APL, monad and dyad."""
import pytest

from conftest import display_of, error_of

FRAMED = [
    ("(3 : 'if. y < 3 do. y else. y + 0.5 end.')\"0 i. 6", "0 1 2 3.5 4.5 5.5"),
    ("3!:0 (3 : 'if. y < 3 do. y else. y + 0.5 end.')\"0 i. 6", "8"),
    ("(3 : 'if. y < 2 do. y > 0 else. y end.')\"0 i. 4", "0 1 2 3"),
    ("3!:0 (3 : 'if. y < 2 do. y > 0 else. y end.')\"0 i. 4", "4"),
    ("3!:0 (0&<)\"0 ] 1 _1 2", "1"),
    ("3!:0 (3 : 'if. y < 2 do. 0.5 else. 1 end.')\"0 i. 3", "8"),
    ("3!:0 (3 : 'if. y < 2 do. y else. x: y end.')\"0 i. 3", "64"),
    ("(3 : 'if. y < 2 do. y else. y # y end.')\"0 i. 4", "0 0 0\n1 0 0\n2 2 0\n3 3 3"),
    ("(3 : 'if. y < 2 do. 1 else. $0 end.')\"0 i. 3", "1\n1\n0"),
    ("1 2 3 (4 : 'if. x < 2 do. x + y else. x % y end.')\"0 ] 4 5 6", "5 0.4 0.5"),
    ("$ (3 : 'y')\"0 i. 2 3", "2 3"),
]

FRAMED_APL = [
    ("{⍵<2:⍵ ⋄ 'a'}⍤0⊢⍳4", "1 aaa"),
    ("{⍵<2:⍵ ⋄ ⍵+0.5}⍤0⊢⍳4", "1 2.5 3.5 4.5"),
    ("{⍵<2:⍵ ⋄ ⍳⍵}⍤0⊢⍳4", "1 0 0 0\n1 2 0 0\n1 2 3 0\n1 2 3 4"),
]

REFUSED = [
    ("(3 : 'if. y < 2 do. y else. <y end.')\"0 i. 4", "type error: cannot frame boxed and unboxed results"),
    ("(3 : 'if. y < 2 do. y else. ''a'' end.')\"0 i. 4", "type error: cannot frame character and numeric results"),
]


@pytest.mark.parametrize("src,want", FRAMED)
def test_j_frames_results_that_change(src, want):
    assert display_of("j", src) == want


@pytest.mark.parametrize("src,want", FRAMED_APL)
def test_apl_frames_results_that_change(src, want):
    assert display_of("apl", src) == want


@pytest.mark.parametrize("src,want", REFUSED)
def test_results_that_cannot_frame(src, want):
    assert error_of("j", src).startswith(want)
