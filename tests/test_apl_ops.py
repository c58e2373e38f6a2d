"""APL operators end to end: folding, compositions and products, trains, computed operands,
rank/power/stencil/at, and variants."""
import pytest

import ririvud
from conftest import display_of, error_of, first_line, run_apl


def compiles(source, **kw):
    ririvud.compile("apl", source, **kw)


# Reductions, replicate and expand, commute, each.
@pytest.mark.parametrize(
    "source, display",
    [
        ("+/1 2 3", "6"),
        ("×/1 2 3 4 5", "120"),
        ("-/1 2 3", "2"),
        ("⌈/3 1 4 1 5", "5"),
        ("+/2 3⍴⍳6", "6 15"),
        ("+⌿2 3⍴⍳6", "5 7 9"),
        ("+/5", "5"),
        ("(+)/1 2 3", "6"),
        ("1 0 1/'abc'", "ac"),
        ("1 0 1/2 3⍴⍳6", "1 3\n4 6"),
        ("1 0⌿2 3⍴⍳6", "1 2 3"),
        ("2-⍨5", "3"),
        ("-⍨3", "0"),
        ("+/¨(1 2)(3 4 5)", "3 12"),
        ("⍴¨'ab' 'cde'", " 2  3 "),
        ("-¨1 2", "¯1 ¯2"),
        ("F←+/ ⋄ F 1 2 3", "6"),
    ],
)
def test_folded_operators(source, display):
    assert display_of("apl", source) == display


def test_forms_whose_verbs_run_elsewhere_compile():
    # Scans, n-wise folds, expand, folds along an axis and the jot product are built here; what
    # they compute belongs to the verb core.
    for source in ["+\\1 2 3", "+⍀2 2⍴⍳4", "×\\⍳4", "2+/1 2 3 4", "2+⌿3 2⍴⍳6", "1 0 1\\1 2", "1 0 1⍀2 2⍴⍳4",
                   "+/[1]2 3⍴⍳6", "+/[1+1]2 3⍴⍳6", "k←2 ⋄ +/[k]2 3⍴⍳6", "(2 2⍴1 2 3 4)∘(2 2⍴5 6 7 8)"]:
        compiles(source)
    compiles("+/[0]2 3⍴⍳6", index_origin=0)


def test_inner_product_has_no_monad():
    # -.× is no determinant in APL: the inner product is dyadic only.
    assert first_line(error_of("apl", "-.×2 2⍴1 2 3 4")) == (
        "domain error: an inner product has no monadic meaning in APL")


@pytest.mark.parametrize(
    "source, message",
    [
        ("/1 2", "parse error: / needs a function to its left\n  /1 2\n  ^"),
        ("⍨3", "parse error: ⍨ needs a function to its left\n  ⍨3\n  ^"),
        ("1 2¨3", "parse error: ¨ needs a function to its left\n  1 2¨3\n     ^"),
        ("+¨[1]2 2⍴1", "not supported yet: axis specification for ¨ is not supported yet\n  +¨[1]2 2⍴1\n    ^^^"),
        ("+/[2.5]2 2⍴1", "domain error: +/ folds one whole axis, not 2.5\n  +/[2.5]2 2⍴1\n    ^^^^^"),
        ("+/[1 2]2 2⍴1", "domain error: +/ folds one whole axis, not 0 1\n  +/[1 2]2 2⍴1\n    ^^^^^"),
        ("+/[0]2 2⍴1", "domain error: axis 0 does not exist: they start at 1\n  +/[0]2 2⍴1\n    ^^^"),
        ("+/[1 2⍴1]1", "parse error: an axis specification is one number or a vector\n  +/[1 2⍴1]1\n    ^^^^^^^"),
        ("+/['a']1", "parse error: an axis must be a number\n  +/['a']1\n    ^^^^^"),
        ("+/[1", "parse error: unterminated axis specification\n  +/[1\n    ^"),
    ],
)
def test_folding_errors(source, message):
    assert error_of("apl", source) == message


def test_computed_fold_axis_fails_when_run():
    assert first_line(error_of("apl", "k←1 2 ⋄ +/[k]2 2⍴1")) == "domain error: +/ folds one whole axis, not 0 1"


# Outer and inner products, jot, over, under, before.
@pytest.mark.parametrize(
    "source, display",
    [
        ("1 2∘.×3 4 5", "3 4  5\n6 8 10"),
        ("∘.=⍨⍳3", "1 0 0\n0 1 0\n0 0 1"),
        ("(⍳2)∘.+⍳2", "2 3\n3 4"),
        ("1 2 3+.×4 5 6", "32"),
        ("(2 2⍴1 2 3 4)+.×2 2⍴5 6 7 8", "19 22\n43 50"),
        ("(2 3⍴⍳6)+.×3 2⍴⍳6", "22 28\n49 64"),
        ("(2 2⍴1 2 3 4)+.×5 6", "17 39"),
        ("(2 2⍴1.5 2 3 4)+.×2 2⍴1 0 0 1", "1.5 2\n  3 4"),
        ("1 2 3∧.=1 2 3", "1"),
        ("(2 3⍴'abcabd')∧.=3 2⍴'aabbcd'", "1 0\n0 1"),
        ("1 0 1∨.∧0 0 1", "1"),
        ("2∘×3", "6"),
        ("×∘2⊢3", "6"),
        ("-∘⌽1 2 3", "¯3 ¯2 ¯1"),
        ("1 -∘⌽ 1 2 3", "¯2 ¯1 0"),
        ("¯1 +⍥| ¯2", "3"),
        ("-⍥|¯4", "¯4"),
        ("3 -⍛+ 5", "2"),
        ("⍋¨(3 1 2)(2 1)", " 2 3 1  2 1 "),
        ("⍒⍤1⊢2 3⍴3 1 2 6 5 4", "1 3 2\n1 2 3"),
    ],
)
def test_compositions_and_products(source, display):
    assert display_of("apl", source) == display


def test_products_keep_kinds():
    assert run_apl("1 2 3+.×4 5 6") == 32
    assert run_apl("1.5 2+.×2 4") == 11.0
    assert run_apl("⌈/1 2∘.×3 4").tolist() == [4, 8]


@pytest.mark.parametrize(
    "source, message",
    [
        ("1∘.2", "parse error: ∘. needs a function on its right\n  1∘.2\n   ^^"),
        ("x←2 ⋄ x∘× 3", "not supported yet: ∘ with a value operand (the name x) is not supported yet\n  x←2 ⋄ x∘× 3\n         ^"),
        ("x←2 ⋄ ×∘x 3", "not supported yet: ∘ with a value operand (the name x) is not supported yet\n  x←2 ⋄ ×∘x 3\n         ^"),
        ("×∘", "not supported yet: ∘ with a value operand is not supported yet\n  ×∘\n   ^"),
        ("x←1 ⋄ +.x", "not supported yet: . with a value operand (the name x) is not supported yet\n  x←1 ⋄ +.x\n         ^"),
        ("P←1 ⋄ P.x", "not supported yet: a structured variable (P.x) is not supported yet\n  P←1 ⋄ P.x\n         ^"),
        ("1 +.", "not supported yet: . with a value operand is not supported yet\n  1 +.\n     ^"),
        ("1 2⍥|3", "not supported yet: ⍥ with a value operand is not supported yet\n  1 2⍥|3\n     ^"),
        ("+⍛1", "not supported yet: ⍛ with a value operand is not supported yet\n  +⍛1\n   ^"),
        ("+⍢≢ 1 2", "not supported yet: the obverse of ≢ (no inverse is known) is not supported yet"
                    "\n  +⍢≢ 1 2\n    ^"),
    ],
)
def test_composition_errors(source, message):
    assert error_of("apl", source) == message


def test_jot_at_the_start_is_the_matrix_product_glyph():
    # A lone ∘ with values on both sides multiplies matrices; with nothing on its left it is a
    # function with no monadic meaning.
    assert first_line(error_of("apl", "∘ 2 2⍴1")).startswith("domain error")


# Trains.
@pytest.mark.parametrize(
    "source, display",
    [
        ("(+/÷≢) 1 2 3 4", "2.5"),
        ("(-) 3", "¯3"),
        ("(1+-) 3", "¯2"),
        ("(⌽⍳) 3", "3 2 1"),
        ("(- + × ÷) 2", "¯1"),
        ("2 (+,-) 3", "5 ¯1"),
        ("((+/)÷≢) 2 4", "3"),
        ("(⊢,⊣) 3", "3 3"),
        ("avg←+/÷≢ ⋄ avg 1 2 3", "2"),
        ("f←⌽⍳ ⋄ f 3", "3 2 1"),
        ("(+/) 1 2", "3"),
    ],
)
def test_trains(source, display):
    assert display_of("apl", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("x←1 ⋄ (x+-) 3", "not supported yet: a train whose left tine is a computed value is not supported yet"
                          "\n  x←1 ⋄ (x+-) 3\n         ^"),
        ("(1 + - ×) 3", "parse error: a value may only be a fork's left tine, and this train has an even number of "
                        "tines\n  (1 + - ×) 3\n   ^"),
        ("(1 +) 2", "parse error: missing right argument\n  (1 +) 2\n     ^"),
    ],
)
def test_train_errors(source, message):
    assert error_of("apl", source) == message


def test_trains_off():
    assert first_line(error_of("apl", "(+/÷≢) 1 2", trains=False)) == "parse error: missing right argument"
    assert run_apl("(+/) 1 2", trains=False) == 3
    assert run_apl("(-) 3", trains=False) == -3


# Rank, power, stencil, at.
@pytest.mark.parametrize(
    "source, display",
    [
        ("+/⍤1⊢2 3⍴⍳6", "6 15"),
        ("(⍳2)+⍤0 1⊢2 3⍴⍳6", "2 3 4\n6 7 8"),
        ("-⍤⌽1 2", "¯2 ¯1"),
        ("2×⍣3⊢1", "8"),
        ("-⍣2⊢5", "5"),
        ("2∘×⍣(1+1)⊢1", "4"),
        ("n←3 ⋄ (2∘×⍣n) 1", "8"),
        ("n←0 ⋄ 2∘×⍣n⊢7", "7"),
    ],
)
def test_rank_and_power(source, display):
    assert display_of("apl", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("-⍤⍬⊢1", "parse error: ⍤ rank specification takes 1 to 3 integers\n  -⍤⍬⊢1\n    ^"),
        ("-⍤1 2 3 4⊢1", "parse error: ⍤ rank specification takes 1 to 3 integers\n  -⍤1 2 3 4⊢1\n    ^^^^^^^"),
        ("-⍤1.5⊢1", "parse error: ⍤ rank specification must be integers\n  -⍤1.5⊢1\n    ^^^"),
        ("r←1 ⋄ -⍤r⊢1", "not supported yet: ⍤ with a value operand (the name r) is not supported yet\n  r←1 ⋄ -⍤r⊢1\n         ^"),
        ("-⍣1 2⊢5", "not supported yet: power over a list of counts (f⍣n) is not supported yet\n  -⍣1 2⊢5\n    ^^^"),
        ("-⍣'a'⊢5", "parse error: ⍣ needs a whole number on its right\n  -⍣'a'⊢5\n    ^^^"),
        ("-⍣", "parse error: ⍣ needs a count on its right\n  -⍣\n   ^"),
        ("-⍣()⊢1", "parse error: ⍣ needs a count on its right\n  -⍣()⊢1\n   ^"),
        ("-⍣(+ -)⊢1", "not supported yet: a function operand in parentheses, whose ) has not closed yet is not "
                      "supported yet\n  -⍣(+ -)⊢1\n    ^^^^^"),
        ("-⍣(1", "parse error: unmatched (\n  -⍣(1\n    ^"),
        ("+⌺", "parse error: ⌺ needs a window specification on its right\n  +⌺\n   ^"),
        ("+⌺'ab'", "domain error: a stencil window is whole numbers\n  +⌺'ab'\n    ^^^^"),
        ("1@", "parse error: @ needs an operand on its right\n  1@\n   ^"),
        ("x←1 ⋄ x@2⊢3", "not supported yet: @ with a value operand (the name x) is not supported yet\n  x←1 ⋄ x@2⊢3\n         ^"),
        # a computed operand is evaluated when the derived function runs
        ("+@(i+1)⊢3", "value error: undefined name: i\n  +@(i+1)⊢3\n     ^"),
        ("+@x⊢3", "value error: undefined name: x\n  +@x⊢3\n    ^"),
    ],
)
def test_rank_family_errors(source, message):
    assert error_of("apl", source) == message


def test_computed_power_count():
    assert first_line(error_of("apl", "n←2.5 ⋄ (2∘×⍣n) 1")) == "parse error: ⍣ needs a whole number on its right"
    assert first_line(error_of("apl", "n←1 2 ⋄ (2∘×⍣n) 1")) == (
        "not supported yet: power over a list of counts (f⍣n) is not supported yet")
    # A closed count whose folding fails stays computed and fails when run.
    assert first_line(error_of("apl", "(2∘×⍣(2÷0)) 1")).startswith("domain error")


def test_stencil_and_at_compile():
    # Their verbs are built at compile time; what they compute belongs to the verb core.
    for source in ["+⌺3 3", "(0 0)@2 3", "10@2", "-@(≠∘1)", "-@(1≠⊢)"]:
        compiles(source + "⊢2 3⍴⍳6")
    assert first_line(error_of("apl", "+⌺(2 2⍴1)⊢1")).startswith("parse error")


# Variants.
@pytest.mark.parametrize(
    "source, display",
    [
        ("⍳⍠('IO' 0)⊢3", "0 1 2"),
        ("⍳⍠('io' 0)⊢3", "0 1 2"),
        ("⍳⍠('IO' 1)⊢3", "1 2 3"),
        ("1 (=⍠('CT' 0)) 1.00000000000001", "0"),
        ("1 (=⍠1e¯10) 1.00000000000001", "1"),
        ("3 1 2 (⍳⍠('IO' 0)('CT' 0.001)) 2", "2"),
    ],
)
def test_variants(source, display):
    assert display_of("apl", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("⍳⍠'IO' 0", "domain error: a comparison tolerance is a number"),
        ("=⍠('CT' 1)", "domain error: a comparison tolerance lies between 0 and 1"),
        ("+⍠('CT' 0.1)", "domain error: the comparison tolerance is not an option of +: it consults none"),
        ("+⍠('IO' 0)", "domain error: the index origin is not an option of +"),
        ("⍳⍠('IO' 2)", "domain error: an index origin is 0 or 1"),
        ("⍳⍠('IO' 0.5)", "domain error: an index origin is a whole number"),
        ("⍳⍠('IO' (0))", "not supported yet: a computed variant option (f⍠v with a name or an expression) is not "
                         "supported yet"),
        ("⍳⍠('XY' 1)", "not supported yet: the variant option XY (f⍠v) is not supported yet"),
        ("⍳⍠()", "parse error: a variant option is a name and a value"),
        ("⍳⍠(0 1)", "parse error: a variant option is a name and a value"),
        ("⍳⍠(1 'IO')", "parse error: a variant option starts with its name"),
        ("x←1 ⋄ ⍳⍠x", "not supported yet: a computed variant option (f⍠v with a name or an expression) is not "
                      "supported yet"),
        ("⍳⍠('IO' 0", "parse error: unmatched ( after ⍠"),
    ],
)
def test_variant_errors(source, message):
    assert first_line(error_of("apl", source)) == message


def test_variant_error_spans():
    assert error_of("apl", "⍳⍠('IO' 2)") == "domain error: an index origin is 0 or 1\n  ⍳⍠('IO' 2)\n  ^^^^^^^^^^"
    assert error_of("apl", "⍳⍠('IO' 0") == "parse error: unmatched ( after ⍠\n  ⍳⍠('IO' 0\n   ^"
