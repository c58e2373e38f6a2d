"""APL: folds along an axis, mix of simple and nested items, squad with enclosed items, strands
and names as operands of primitive operators, axes in parentheses, and leaving words at the top."""
import itertools

import numpy as np
import pytest

from conftest import display_of, error_of, first_line, run_apl

BIG = 4611686018427387904  # 2^62: two of them leave 64 bits
HUGE = 1152921504606846976  # 2^60


def strict(op, xs):
    """An insert from the right, each step on integers while it stays within 64 bits, then on floats."""
    acc = xs[-1]
    for x in reversed(xs[:-1]):
        if isinstance(acc, int):
            r = op(x, acc)
            if -(2**63) <= r < 2**63:
                acc = r
                continue
            acc = float(acc)
        acc = op(float(x), acc)
    return acc


OPS = {"+": lambda a, b: a + b, "-": lambda a, b: a - b, "×": lambda a, b: a * b}


def apl_list(values):
    return " ".join(("¯" + str(-v)) if v < 0 else str(v) for v in values)


def expected_fold(op, data, shape, axis):
    a = np.array(data, dtype=object).reshape(shape)
    moved = np.moveaxis(a, axis, -1)
    out = np.empty(moved.shape[:-1], dtype=object)
    for ix in itertools.product(*(range(n) for n in moved.shape[:-1])):
        out[ix] = strict(OPS[op], list(moved[ix]))
    # one array holds them: floats as soon as one is
    if any(isinstance(v, float) for v in out.flat):
        out = np.vectorize(float, otypes=[object])(out)
    return out


def as_list(v):
    return v.tolist() if hasattr(v, "tolist") else v


# Rows that leave 64 bits stand beside exact rows that would round if taken as floats.
MATRIX = ((2, 3), [0, BIG, BIG, -HUGE, HUGE, 1])
CUBE = ((2, 2, 3), [BIG, BIG, 1, -HUGE, HUGE, 3, 1, BIG, 2, HUGE + 1, -HUGE, -1])
PRODUCTS = ((3, 2), [HUGE, -1, HUGE, 0, 3, 5])  # a column that leaves 64 bits beside a negative zero


@pytest.mark.parametrize("op", ["+", "-", "×"])
@pytest.mark.parametrize("glyph", ["/", "⌿"])
@pytest.mark.parametrize("shape, data", [MATRIX, CUBE, PRODUCTS])
def test_fold_along_every_axis_folds_each_row_apart(op, glyph, shape, data):
    src = f"m←{' '.join(map(str, shape))}⍴{apl_list(data)}\n"
    for axis in range(len(shape)):
        got = as_list(run_apl(src + f"{op}{glyph}[{axis + 1}]m"))
        want = expected_fold(op, data, shape, axis).tolist()
        assert got == want, (axis, got, want)
        # no zero of a row that stays exact carries a sign
        assert not any(isinstance(g, float) and g == 0 and np.signbit(g) for g in np.ravel(got))


@pytest.mark.parametrize(
    "source, display",
    [
        ("m←2 3⍴0 4611686018427387904 4611686018427387904 ¯1152921504606846976 1152921504606846976 1\n"
         "(+/m),(+/[2]m)", "9.22337E18 1 9.22337E18 1"),
        ("m←3 2⍴0 ¯1152921504606846976 4611686018427387904 1152921504606846976 4611686018427387904 1\n"
         "(+⌿m),(+/[1]m),+⌿[1]m", "9.22337E18 1 9.22337E18 1 9.22337E18 1"),
    ],
)
def test_fold_along_axis_rows(source, display):
    assert display_of("apl", source).replace("e", "E") == display.replace("e", "E")


MIX = {"first_disclose": "up-is-mix"}
FIRST = {"first_disclose": "up-is-first"}

# Items of every sort: a simple scalar, a nested scalar, a simple list, a nested list.
ITEMS = {"s": "1", "n": "(⊂1 2)", "l": "(3 4 5)", "m": "((6 7) 8)"}


@pytest.mark.parametrize("settings, glyph", [(FIRST, "⊃"), (MIX, "↑")])
@pytest.mark.parametrize("a, b", list(itertools.product(ITEMS, repeat=2)))
def test_mix_of_simple_and_nested_items(settings, glyph, a, b):
    x = f"x←{ITEMS[a]} {ITEMS[b]}\n"
    shape = as_list(run_apl(x + f"⍴{glyph}x", **settings))
    if a in "sn" and b in "sn":
        # scalar items: the mix is the vector of them
        assert shape == [2]
        assert run_apl(x + f"({glyph}x)≡⊃¨x", **settings) == 1
        return
    width = max(3 if k == "l" else 2 if k == "m" else 1 for k in (a, b))
    assert shape == [2, width]
    # each row is its item, lengthened as a mix of nested lists alone lengthens one
    nested_fill = f"(({glyph}((1 2) 3) ((4 5) 6 7))[1;3])"
    for row, k in enumerate((a, b), start=1):
        item = f"(,{row}⊃x)"
        got = run_apl(x + f"({glyph}x)[{row};⍳≢{item}]≡{item}", **settings)
        assert got == 1, (row, k)
        if k == "s":
            assert run_apl(x + f"({glyph}x)[{row};]≡{width}↑{item}", **settings) == 1
        elif k == "n":
            assert run_apl(x + f"∧/({glyph}x)[{row};1↓⍳{width}]≡¨{nested_fill}", **settings) == 1


@pytest.mark.parametrize(
    "source, same_as",
    [
        ("⊃ 1 (⊂1 2)", "1 (1 2)"),
        ("⊃ (⊂1 2) 3", "(1 2) 3"),
        ("⊃ 'a' (⊂1 2) 3", "'a' (1 2) 3"),
        ("⊃ 2 2⍴1 (⊂1 2) (⊂'ab') 4", "2 2⍴1 (1 2) 'ab' 4"),
    ],
)
def test_mix_of_scalars_is_the_array_of_them(source, same_as):
    assert display_of("apl", source) == display_of("apl", same_as)
    assert run_apl(f"({source})≡{same_as}") == 1


def test_open_of_boxed_and_simple_contents_stays_refused_in_j():
    assert first_line(error_of("j", "> 1 ; <<1 2")) == "type error: cannot frame boxed and unboxed results into one array"


M = "M←3 4⍴⍳12\n"


@pytest.mark.parametrize(
    "source, expected",
    [
        (M + "(⊂1 2) 3 ⌷ M", [3, 7]),
        (M + "3 (⊂2 4) ⌷ M", [10, 12]),
        (M + "(⊂1 2)(⊂3 4) ⌷ M", [[3, 4], [7, 8]]),
        (M + "(1 2) 3 ⌷ M", [3, 7]),
        (M + "(⊂1 2) ⌷[2] M", [[1, 2], [5, 6], [9, 10]]),
        (M + "(⊂⍬) 3 ⌷ M", []),
    ],
)
def test_squad_with_enclosed_items(source, expected):
    assert as_list(run_apl(source)) == expected


@pytest.mark.parametrize(
    "source, same_as",
    [
        ("('ab' 'cd'∘,)¨'x' 'y'", "('ab' 'cd' 'x')('ab' 'cd' 'y')"),
        ("f←'ab' 'cd'∘, ⋄ f 'x'", "'ab' 'cd' 'x'"),
        ("((1 2)(3 4)∘,) 5", "(1 2)(3 4) 5"),
        ("(1 2)'ab'∘≡¨ ((1 2)'ab') 5", "1 0"),
        ("(10 20)(30 40)@2 3 ⊢ (1 1)(2 2)(3 3)", "(1 1)(10 20)(30 40)"),
        ("'ab' 'cd'@1 3 ⊢ 'xy' 'z' 'wv'", "'ab' 'z' 'cd'"),
        ("+/⍤(1) ⊢ 2 3⍴⍳6", "6 15"),
        ("1 2 ,⍤(0 1) 3 4", "2 3⍴1 3 4 2 3 4"),
    ],
)
def test_strands_as_operands(source, same_as):
    assert display_of("apl", source) == display_of("apl", same_as)


NOT_YET = "not supported yet: {} with a value operand (the name {}) is not supported yet"


@pytest.mark.parametrize(
    "source, message",
    [
        ("k←1 ⋄ f←+/⍤k", NOT_YET.format("⍤", "k")),
        ("a←10 20 ⋄ f←a@2 3", NOT_YET.format("@", "a")),
        ("a←1 ⋄ f←a 2∘+", NOT_YET.format("∘", "a")),
        ("a←1 ⋄ f←2 a∘+", NOT_YET.format("∘", "a")),
        ("a←1 ⋄ f←a∘+", NOT_YET.format("∘", "a")),
        ("a←1 ⋄ f←+∘a", NOT_YET.format("∘", "a")),
        ("a←1 ⋄ f←(1 2) a@2 3", NOT_YET.format("@", "a")),
    ],
)
def test_array_names_as_operands_are_named(source, message):
    assert first_line(error_of("apl", source)) == message


@pytest.mark.parametrize(
    "paren, plain",
    [
        ("(⌽[1]) 2 3⍴⍳6", "⌽[1] 2 3⍴⍳6"),
        ("3 (-[1]) 1 2 3", "3 -[1] 1 2 3"),
        ("(1 2) (+[1]) 2 3⍴⍳6", "(1 2) +[1] 2 3⍴⍳6"),
        ("(,[1.5]) 1 2 3", ",[1.5] 1 2 3"),
        ("(⊖[2]) 2 3⍴⍳6", "⊖[2] 2 3⍴⍳6"),
        ("((⌽[1])) 2 3⍴⍳6", "⌽[1] 2 3⍴⍳6"),
    ],
)
def test_function_with_axis_in_parentheses(paren, plain):
    assert display_of("apl", paren) == display_of("apl", plain)


LEAVES = "domain error: this control word leaves a definition, and there is none here"


@pytest.mark.parametrize("word", [":Leave", ":Return", ":Continue"])
@pytest.mark.parametrize("before", ["", "x←1\n", "x←1 ⋄ "])
def test_leaving_words_at_the_top_level(word, before):
    assert first_line(error_of("apl", before + word)) == LEAVES


def test_leaving_words_in_a_definition_still_leave():
    src = "∇r←f n\nr←0\n:For i :In ⍳n\n:If i=3 ⋄ :Leave ⋄ :EndIf\nr←r+i\n:EndFor\n∇\nf 10"
    assert run_apl(src) == 3
