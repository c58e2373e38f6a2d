"""Plainly wrong answers, wave 6: loops over control arrays, opening mixed boxes, the monadic outer
product, integer folds that leave 64 bits, empty tables, APL display of large numbers, explicit
verbs in gerunds, boxes of borrowed memory and the 8!: modifiers."""
import numpy as np
import pytest

import ririvud
from conftest import display_of, error_of, first_line, run_apl, run_j


def value(lang, src, *args):
    return ririvud.compile(lang, src).run(list(args), None, False)[0]


def flat(v):
    """A result's elements in ravel order as Python values."""
    v = v.tolist() if hasattr(v, "tolist") else v
    if isinstance(v, str):
        return v
    if not isinstance(v, list):
        return [v]
    return [a for row in v for a in flat(row)] if v and isinstance(v[0], list) else v


# ---- APL :For walks the elements in ravel order; J for. its items ----

COLLECT = "∇R←F Y\nR←⍬\n:For K :In Y\nR←R,⊂K\n:EndFor\n∇\n"
COUNT = "∇N←G Y\nN←0\n:For K :In Y\nN←N+1\n:EndFor\n∇\n"


@pytest.mark.parametrize(
    "call, want",
    [
        ("F 5", [5]),
        ("F 4 5 6", [4, 5, 6]),
        ("F 2 3⍴⍳6", [1, 2, 3, 4, 5, 6]),
        ("F 2 2 2⍴⍳8", list(range(1, 9))),
        ("F 1 1⍴7", [7]),
        ("F ⍉2 3⍴⍳6", [1, 4, 2, 5, 3, 6]),
        ("F 2 2⍴'abcd'", "abcd"),
    ],
)
def test_apl_for_takes_elements_in_ravel_order(call, want):
    assert flat(run_apl(COLLECT + call)) == want


@pytest.mark.parametrize("empty", ["⍬", "0⍴0", "3 0⍴0", "0 3⍴0", "2 0 3⍴0", "1E7 0⍴0", "2 3 0⍴'a'", "0⍴⊂1 2"])
def test_apl_for_over_empty_arrays_of_every_rank_runs_no_pass(empty):
    assert run_apl(COUNT + "G " + empty) == 0


def test_apl_for_opens_nested_elements_and_binds_several_names():
    assert run_apl(COLLECT + "(F 2 2⍴(1 2)(3 4)(5 6)(7 8))≡(1 2)(3 4)(5 6)(7 8)") == 1
    pairs = "∇S←H Y\nS←0\n:For a b :In Y\nS←S+a×b\n:EndFor\n∇\n"
    assert run_apl(pairs + "H (1 2)(3 4)(5 6)") == 44
    assert run_apl(pairs + "H 2 2⍴(1 2)(3 4)(5 6)(7 8)") == 2 + 12 + 30 + 56
    assert run_apl(pairs + "H 0 2⍴⊂1 2") == 0
    assert first_line(error_of("apl", pairs + "H (1 2 3)(4 5 6)")) == "length error: 2 names bind an item of 3"


@pytest.mark.parametrize(
    "src, want",
    [
        ("f =: 3 : 0\nn =. 0\nfor_k. y do. n =. n + 1 end.\nn\n)\nf 2 3 $ i. 6", 2),
        ("f =: 3 : 0\nn =. 0\nfor. y do. n =. n + 1 end.\nn\n)\nf 3 0 $ 0", 3),
        ("f =: 3 : 0\nr =. 0\nfor_k. y do. r =. r + {. k end.\nr\n)\nf 3 2 $ i. 6", 0 + 2 + 4),
        ("f =: 3 : 0\nn =. 0\nfor_k. y do. n =. n + 1 end.\nn\n)\nf 0 3 $ 0", 0),
    ],
)
def test_j_for_keeps_its_items(src, want):
    assert run_j(src) == want


# ---- J has no mixed arrays; APL keeps them ----

@pytest.mark.parametrize("src", ["> 1;'a'", "> 'a';1", "> 1 2;'ab'", "> 2.5;'a';3"])
def test_j_open_of_numbers_and_characters_is_a_type_error(src):
    assert first_line(error_of("j", src)).startswith("type error:")


def test_open_of_scalars_of_one_kind_and_apl_mixed_lists():
    assert flat(run_j("> 1;2.5")) == [1, 2.5]
    assert display_of("apl", "⊃1 'a'") == "1 a"


# ---- APL's outer product has only its dyadic meaning ----

@pytest.mark.parametrize("src", ["(∘.≤) 1 2 3", "(∘.(∘.≤)) 1 2 3 4", "(∘.+)¨ 1 2", "(∘.×)⍤1 ⊢ 2 3⍴⍳6", "(∘.+) 5"])
def test_apl_monadic_outer_product_has_no_meaning(src):
    assert first_line(error_of("apl", src)) == "domain error: an outer product has no monadic meaning in APL"


@pytest.mark.parametrize(
    "src, want",
    [
        ("+/,1 2∘.≤1 2 3", 5),
        ("+/,(1 2)∘.(∘.≤)1 2", 3),
        ("+/,⊃∘.×/(1 2)(3 4 5)", 36),
        ("+/+\\⍳4", 20),
        ("+/(1 2) +.× 3 4", 11),
    ],
)
def test_dyadic_outer_products_and_folds_still_work(src, want):
    assert run_apl(src) == want


# ---- integer + - * folds answer as the strict fold from the right ----

INT_MIN, INT_MAX = -(2**63), 2**63 - 1


def strict_fold(op, xs):
    """The fold from the right, in 64-bit integers until a step leaves them, then in floats."""
    acc = int(xs[-1])
    for x in reversed(xs[:-1]):
        x = int(x) if isinstance(acc, int) else float(x)
        r = x + acc if op == "+" else x - acc if op == "-" else x * acc
        if isinstance(r, int) and not INT_MIN <= r <= INT_MAX:
            fx, fa = float(x), float(acc)
            r = fx + fa if op == "+" else fx - fa if op == "-" else fx * fa
        acc = r
    return acc


def issue_list(n_zeros_after=8):
    big = 2**62
    return np.array([0, 0, -45] + [0] * 31 + [big] + [0] * 20 + [big] + [0] * n_zeros_after, dtype=np.int64)


def overflow_lists():
    rng = np.random.default_rng(7)
    big = 2**62
    out = [issue_list(), issue_list(7), issue_list(20), issue_list(200)]
    for n in (40, 64, 65, 100, 5000, 70000, 300001):
        a = rng.integers(-1000, 1000, n, dtype=np.int64)
        a[n // 3], a[(2 * n) // 3] = big, big
        a[1] = -5000  # cancels the overflow in any grouping that adds it before the two
        out.append(a)
        b = rng.integers(-1000, 1000, n, dtype=np.int64)
        b[5], b[n - 3] = big, -big  # no strict step leaves 64 bits
        out.append(b)
        c = rng.integers(-1000, 1000, n, dtype=np.int64)
        c[n // 2] = big + big // 2
        c[n // 2 + 1] = -(big + big // 2)
        c[-1] = big
        out.append(c)
    return out


def same(got, want):
    if isinstance(want, float):
        return isinstance(got, float) and got == want
    return isinstance(got, int) and not isinstance(got, bool) and got == want


@pytest.mark.parametrize("op", ["+", "-"])
@pytest.mark.parametrize("k", range(len(overflow_lists())))
def test_sums_answer_as_the_strict_fold(op, k):
    xs = overflow_lists()[k]
    want = strict_fold(op, xs.tolist())
    assert same(run_j(op + "/ {x}", xs), want)
    assert same(run_j(op + "/ 0 + {x}", xs), want)  # fused with the sum
    assert same(run_apl(op + "/{x}", xs), want)


def test_the_issue_program_and_its_explicit_fold():
    src = ("v =. 0 0 _45 , (31 $ 0) , 4611686018427387904 , (20 $ 0) , 4611686018427387904 , 8 $ 0\n"
           "(3!:0 +/ v) , (+/ v) = (4 : 'x + y')/ v")
    assert flat(run_j(src)) == [8, 1]


@pytest.mark.parametrize(
    "xs",
    [
        [0] + [2**62] * 70,  # a zero after a product that left 64 bits: a float zero
        [-1, 2] + [1] * 70 + [2**62],  # -2^63 by regrouping, but +2^63 on the strict way
        [3] * 100,
        [2, -3] * 40,
        [1] * 63 + [0] + [2**40] * 3,
    ],
)
def test_products_answer_as_the_strict_fold(xs):
    # The explicit folds are the strict fold by definition (J's zero times infinity is zero,
    # APL's a NaN).
    x = np.array(xs, dtype=np.int64)
    for lang, fast, slow in [("j", "*/ {x}", "(4 : 'x * y')/ {x}"), ("j", "*/ 1 * {x}", "(4 : 'x * y')/ {x}"),
                             ("apl", "×/{x}", "{⍺×⍵}/{x}")]:
        got, want = (ririvud.compile(lang, s).run([x], None, True)[0] for s in (fast, slow))
        assert type(got) is type(want)
        assert got == want or (got != got and want != want)


def test_folds_along_columns_rows_and_column_layout_match_the_strict_fold():
    rng = np.random.default_rng(3)
    m = rng.integers(-100, 100, (70000, 3), dtype=np.int64)
    m[10, 1] = -5
    m[20000, 1] = m[50000, 1] = 2**62
    want = [strict_fold("+", m[:, j].tolist()) for j in range(3)]
    for arg in (m, np.asfortranarray(m)):
        got = run_j("+/ {x}", arg)
        assert [same(g, w) for g, w in zip(got.tolist(), want)] == [True] * 3
    got = run_apl("+⌿{x}", m)
    assert [same(g, w) for g, w in zip(got.tolist(), want)] == [True] * 3
    rows = np.ascontiguousarray(m.T)
    got = run_apl("+/{x}", rows)
    assert [same(g, w) for g, w in zip(got.tolist(), want)] == [True] * 3


# ---- empty tables of comparisons are boolean ----

@pytest.mark.parametrize(
    "lang, src, kind",
    [
        ("j", "(0$0) =/ 0$0", "boolean"),
        ("j", "(0$0) </ i. 3", "boolean"),
        ("j", "(i. 3) =/ i. 0", "boolean"),
        ("j", "(0$0) +/ i. 3", "integer"),
        ("apl", "⍬∘.=⍬", "boolean"),
        ("apl", "(0⍴1=1)∘.∧1=1 0", "boolean"),
        ("apl", "(1=1 0)∘.∧0⍴1=1", "boolean"),
        ("apl", "(2 0⍴1)∘.=1 2", "boolean"),
        ("apl", "(0⍴5)∘.∧1 2", "integer"),
        ("apl", "(0⍴5)∘.+1 2", "integer"),
    ],
)
def test_empty_tables_have_the_kind_of_their_cells(lang, src, kind):
    assert value(lang, src).dtype == kind


def test_not_of_empty_booleans_is_boolean():
    assert value("j", "-. {x}", np.array([], dtype=bool)).dtype == "boolean"
    assert run_j("3!:0 -. 0 $ 1 0") == 1
    assert run_j("3!:0 -. i. 0") == 4


# ---- APL display of large numbers never pads with zeros ----

@pytest.mark.parametrize(
    "src, want",
    [
        ("123456789012÷1", "123456789012"),
        ("1234567.5", "1.23457e6"),
        ("1E11+0.5", "1e11"),
        ("⎕PP←10 ⋄ 123456789012.5", "1.23456789e11"),
        ("1234567÷1", "1234567"),
        ("¯1234567.5", "¯1.23457e6"),
        ("123456.7", "123457"),
        ("1234.5678", "1234.57"),
        ("0.00001", "0.00001"),
        ("1.5E15", "1.5e15"),
        ("1234567.5 2", "1.23457e6 2"),
    ],
)
def test_apl_display_of_large_numbers(src, want):
    assert display_of("apl", src) == want


# ---- explicit verbs in gerunds come back as the verbs they were ----

EXPLICIT = ["f =: 3 : 'y+1'\n", "f =: {{ y + 1 }}\n", "f =: 3 : 0\ny + 1\n)\n", "f =: >:\n"]


@pytest.mark.parametrize("define", EXPLICIT)
@pytest.mark.parametrize(
    "src, want",
    [
        ("(f`-)@.0 ] 5", 6),
        ("(f`-)@.1 ] 5", -5),
        ("(f`-)`:0 ] 5", [6, -5]),
        ("2 ([`(f@[)`])} 5 6 7 8", [5, 6, 7, 2]),
        ("(+/`f)\\ 1 2 3", [1, 0, 2, 3, 6, 0]),
    ],
)
def test_gerunds_with_explicit_verbs(define, src, want):
    got = run_j(define + src)
    assert (flat(got) if isinstance(want, list) else got) == want


def test_a_dyadic_explicit_verb_in_a_gerund():
    assert run_j("g =: 4 : 'x + y'\n2 (g`-)@.0 ] 5") == 7


# ---- boxes of a caller's memory ----

@pytest.mark.parametrize("n", [10, 10**5])
def test_boxes_of_borrowed_atoms_never_see_later_changes(n):
    prog = ririvud.compile("j", '<"0 {x}')
    x = np.arange(n, dtype=float)
    read_first = prog.run([x], None, False)[0]
    read_first.tolist()
    untouched = prog.run([x], None, False)[0]
    x[:2] = [99.0, 77.0]
    assert read_first.tolist()[:2] == [0.0, 1.0]
    assert untouched.tolist()[:2] == [0.0, 1.0]


# ---- 8!: modifiers ----

@pytest.mark.parametrize(
    "src, want",
    [
        ("'c0.2' 8!:2 [ 1234567.891", "1,234,567.89"),
        ("'c0.2' 8!:2 [ _1234567.891", "-1,234,567.89"),
        ("'c0.2' 8!:2 [ 999.999", "1,000.00"),
        ("'c0.0' 8!:2 [ 123", "123"),
        ("'c0.0' 8!:2 [ 123456", "123,456"),
        ("'c14.1' 8!:2 [ 1234567", "   1,234,567.0"),
        ("'c4.0' 8!:2 [ 12345", "****"),
        ("'l10.2' 8!:2 [ 3.14159", "3.14      "),
        ("'l6.1' 8!:2 [ 3.14159 _2", "3.1   -2.0  "),
        ("'lc12.0' 8!:2 [ 1234567", "1,234,567   "),
        ("'l0.1' 8!:2 [ 2 1 $ 100 2", "100.0\n2.0  "),
        ("'c8.2' 8!:2 [ 1", "    1.00"),
    ],
)
def test_format_modifiers_take_effect(src, want):
    assert str(value("j", src)) == want


@pytest.mark.parametrize("spec", ["cx8.2", "C8.2", "z8.2", "a8.2", "B8.2"])
def test_other_format_modifiers_are_refused(spec):
    assert first_line(error_of("j", f"'{spec}' 8!:2 [ 1.5")).startswith(f"domain error: `{spec}` asks for the modifier")


@pytest.mark.parametrize("spec", ["b8.2", "m8.2", "cm8.2", "b<->8.2", "s<*>0", "ld8.2", "r<*>8.2", "nq2"])
def test_format_modifiers_not_built_are_named(spec):
    letter = spec.lstrip("cl")[0]
    msg = first_line(error_of("j", f"'{spec}' 8!:2 [ 1.5"))
    assert msg.startswith(f"not supported yet: the 8!: modifier {letter} (")
    assert msg.endswith("is not supported yet")
