"""Rank and each over pervasive verbs run as one application over the whole arguments: the
answers, kinds and errors must be those of the item-by-item run. Each case is checked against
the same verb in a form that cannot be lifted (an extra sentence in a definition, or a
non-scalar identity in a tacit chain), on the same data."""
import numpy as np
import pytest

import ririvud

from conftest import display_of, error_of, first_line, run_apl, run_j

BIG = np.array([1, -7, 2**62, 3 * 10**15, -(2**62) - 1, 0], dtype=np.int64)
FLOATS = np.array([0.5, -1.25, 1e300, 3.0, -0.0, 1 + 2**-45], dtype=np.float64)
BOOLS = np.array([True, False, True], dtype=np.bool_)


def j_pair(verb):
    """A rank-0 application of a J monad, lifted and item by item ((0{,) is an identity per atom)."""
    return f"({verb})\"0 {{y}}", f"(({verb})@(0&{{)@,)\"0 {{y}}"


def plain(value):
    return value.tolist() if hasattr(value, "tolist") else value


def kind_of(value):
    try:
        return np.asarray(plain(value)).dtype.kind
    except ValueError:  # nested
        return "O"


def kinds_and_display(lang, source, *args):
    value = (run_j if lang == "j" else run_apl)(source, *args)
    return kind_of(value), display_of(lang, source, *args)


@pytest.mark.parametrize("data", [BIG, FLOATS, BOOLS], ids=["ints", "floats", "bools"])
@pytest.mark.parametrize(
    "verb",
    [
        "*&2",
        "2&*",
        "+ * -",
        "-~",
        ">:@+:",
        "] + [",
        "(=&1) + 0.5&<",
        "|@- >. 3&|",
        "3 : 'y * 2'",
        "3 : '(y + 1) * y - 1'",
        "(1&+)@(3 : '2 * y')",
        "<.@-",
    ],
)
def test_j_monads_over_atoms(verb, data):
    lifted, itemwise = j_pair(verb)
    assert kinds_and_display("j", lifted, data) == kinds_and_display("j", itemwise, data)


@pytest.mark.parametrize(
    "source, display",
    [
        # One cell overflows: that cell goes to float, then the whole result; the other cells keep
        # their exact integer values rather than being recomputed in float.
        ('*&2"0 {y}', "2 _14 9.22337e18 6e15 _9.22337e18 0"),
        # The comparison happens per cell in the cell's own kind: exact for the integer cells.
        ('((*&2) = 1 + *&2)"0 {y}', "0 0 1 0 1 0"),
        ('(3 : \'(y * 2) = 1 + y * 2\')"0 {y}', "0 0 1 0 1 0"),
    ],
)
def test_j_overflow_turns_only_its_cell_to_float(source, display):
    assert display_of("j", source, BIG) == display


@pytest.mark.parametrize(
    "verb, data",
    [
        ("*&2", np.array([4 * 10**18, 3 * 10**15 + 1], dtype=np.int64)),
        ("+:", np.array([4 * 10**18, 2**53 + 1], dtype=np.int64)),
        ("(*&2) = 1 + *&2", np.array([4 * 10**18, 3 * 10**15], dtype=np.int64)),
        ("-", np.array([-(2**63), 5], dtype=np.int64)),
        ("<.", np.array([2.5, 1e300, -3.5])),
        ("1&+@<.", np.array([2.5, 1e300, 2.0**60 + 0.5])),
    ],
)
def test_j_value_dependent_kinds_match_item_by_item(verb, data):
    lifted, itemwise = j_pair(verb)
    assert kinds_and_display("j", lifted, data) == kinds_and_display("j", itemwise, data)


@pytest.mark.parametrize(
    "x, y",
    [
        (np.arange(3), np.arange(12).reshape(3, 4)),  # prefix agreement
        (np.int64(5), np.arange(4)),
        (np.arange(4), np.arange(4) * 10**18),
        (np.array([1.0, 1 + 2**-46, 2.0]), np.array([1.0, 1.0, 2.0 + 2**-40])),
    ],
)
@pytest.mark.parametrize("verb", ["+", "*", "=", "- * +", "4 : 'x * y'", "4 : '(x < y) + x = y'"])
def test_j_dyads_over_atoms(verb, x, y):
    lifted = f"{{x}} ({verb})\"0 {{y}}"
    itemwise = f"{{x}} (({verb})&(0&{{@,))\"0 {{y}}"
    assert kinds_and_display("j", lifted, x, y) == kinds_and_display("j", itemwise, x, y)


def test_j_rank_above_zero_and_frames_of_cells():
    m = np.arange(12).reshape(3, 4)
    for source in ('*&2"1 {y}', '(3 : \'y * 2\')"1 {y}', '(3 : \'y * 2\')"2 {y}'):
        assert display_of("j", source, m) == display_of("j", "2 * {y}", m)
    # Left cells of rank 0 against right cells of rank 1: each atom pairs with a whole row.
    assert display_of("j", "1 2 3 (4 : 'x + y')\"0 1 (3 3 $ 10)", ) == "11 11 11\n12 12 12\n13 13 13"
    assert display_of("j", "1 2 3 (4 : 'x + y')\"0 1 (10 20 30)") == "11 21 31\n12 22 32\n13 23 33"


@pytest.mark.parametrize(
    "source, shape, kind",
    [
        ('*&2"0 i. 0', [0], 4),
        ('(3 : \'y * 2\')"0 i. 0 3', [0, 3], 4),
        ('(3 : \'y * 2\')"0 (0 $ 1.5)', [0], 8),
        ('(+ * -)"0 ] 0 $ 0', [0], 4),
        ('(3 : \'y , y\')"0 i. 0', [0], 4),
        ('<"0 i. 0 2', [0, 2], 32),
        ('*&2&.> i. 0', [0], 32),
        ('1 2 (4 : \'x + y\')"0 i. 2 0', [2, 0], 4),
        ('(3 : \'+/ y * y\')"1 i. 0 4', [0], 4),
    ],
)
def test_j_empty_frames_keep_the_fill_cell_result(source, shape, kind):
    assert plain(run_j(f"$ ({source})")) == shape
    assert plain(run_j(f"3!:0 ({source})")) == kind


@pytest.mark.parametrize(
    "verb, data",
    [
        ("*&'a'", np.arange(3)),
        ("3 : 'y + ''a'''", np.arange(3)),
        ("%:@-", np.array([4, 1, 0])),  # not lifted: a root of a negative turns complex
    ],
)
def test_j_errors_and_kinds_are_the_item_by_item_ones(verb, data):
    lifted, itemwise = j_pair(verb)
    try:
        expected = kinds_and_display("j", itemwise, data)
    except ririvud.VornError:
        assert first_line(error_of("j", lifted, data)) == first_line(error_of("j", itemwise, data))
        return
    assert kinds_and_display("j", lifted, data) == expected


@pytest.mark.parametrize(
    "source",
    [
        '<"0 {y}',
        '<"0 ] 2 3 $ {y}',
        "*&2&.> {y}",
    ],
)
def test_j_boxing_each_atom(source):
    y = np.array([3, -1, 4, 1, 5, 9], dtype=np.int64)
    itemwise = source.replace('<"0', '(<@(0&{)@,)"0').replace("*&2&.>", "(*&2@(0&{)@,)&.>")
    assert display_of("j", source, y) == display_of("j", itemwise, y)


@pytest.mark.parametrize(
    "source, display",
    [
        ("<\"0 (1;'ab')", "+---+----+\n|+-+|+--+|\n||1|||ab||\n|+-+|+--+|\n+---+----+"),
        ("<\"0 'ab'", "+-+-+\n|a|b|\n+-+-+"),
        ("# <\"0 i. 5", "5"),
        ("> <\"0 i. 2 2", "0 1\n2 3"),
    ],
)
def test_j_boxing_each_atom_of_boxes_and_characters(source, display):
    assert display_of("j", source) == display


def apl_pair(fn):
    """An APL each, lifted and item by item (a second statement keeps the dfn from lifting)."""
    return f"{fn}¨{{y}}", f"{{a←⍵ ⋄ {fn} a}}¨{{y}}"


@pytest.mark.parametrize("data", [BIG, FLOATS, BOOLS], ids=["ints", "floats", "bools"])
@pytest.mark.parametrize("fn", ["{⍵×2}", "(×∘2)", "(2∘×)", "(+×-)", "{(⍵+1)×⍵-1}", "{⌊⍵-0.5}", "{⍵=1}", "{-⍵}"])
def test_apl_each_over_atoms(fn, data):
    lifted, itemwise = apl_pair(fn)
    assert kinds_and_display("apl", lifted, data) == kinds_and_display("apl", itemwise, data)


@pytest.mark.parametrize(
    "source, display",
    [
        ("1 2 3 {⍺+⍵}¨ 4 5 6", "5 7 9"),
        ("10 {⍺+⍵}¨ 4 5 6", "14 15 16"),
        ("1 2 3 {⍵×2}¨ 5", "10 10 10"),  # ⍺ unused: still one result per pair
        ("(2 1 3) {⍺×⍵}¨ 4611686018427387904 1 2", "9.22337e18 1 6"),
        ("{⍵×2}¨ 4611686018427387904 3", "9.22337e18 6"),
        ("⍴ {⍵×2}¨ ⍬", "0"),
        ("⍴ {⍵×2}¨ 0 3⍴0", "0 3"),
        ("{⍵×2}¨ (1 2) (3 4 5)", " 2 4  6 8 10 "),
        ("+/¨⍳¨1+10|13 7 0", "10 36 1"),
    ],
)
def test_apl_each_answers(source, display):
    assert display_of("apl", source) == display


@pytest.mark.parametrize(
    "source, itemwise",
    [
        ("{~⍵}¨ 0 1 2", "{a←⍵ ⋄ ~a}¨ 0 1 2"),
        ("1 2 {⍺+⍵}¨ 3 4 5", "1 2 {a←⍺ ⋄ a+⍵}¨ 3 4 5"),
        ("{⍵×'a'}¨ 1 2", "{a←⍵ ⋄ a×'a'}¨ 1 2"),
    ],
)
def test_apl_each_errors_are_the_item_by_item_ones(source, itemwise):
    assert first_line(error_of("apl", source)) == first_line(error_of("apl", itemwise))


ROWS = [
    np.arange(12).reshape(3, 4),
    np.array([[2**62, 2**62], [1, 2], [3, 4]], dtype=np.int64),  # one row overflows
    np.zeros((3, 0), dtype=np.int64),
    np.arange(24).reshape(2, 3, 4),
    np.array([[0.5, 1e300], [1e300, 2.0]]),
    np.array([[True, False, True], [False, False, False]]),
]


@pytest.mark.parametrize("data", ROWS, ids=["ints", "overflow", "empty-rows", "rank3", "floats", "bools"])
@pytest.mark.parametrize(
    "lifted, itemwise",
    [
        ("(3 : '+/ y * y')\"1 {y}", "f =: 3 : 0\na =. y\n+/ a * a\n)\nf\"1 {y}"),
        ("(3 : '+/ y')\"2 {y}", "f =: 3 : 0\na =. y\n+/ a\n)\nf\"2 {y}"),
        ("(3 : 'y - +/ y')\"1 {y}", "f =: 3 : 0\na =. y\na - +/ a\n)\nf\"1 {y}"),
        ("+/@:*:\"1 {y}", "+/@:*:@:(1&#)\"1 {y}"),
        ("(>./ - <./)\"1 {y}", "(>./ - <./)@:(1&#)\"1 {y}"),
        ("+/@*:\"1 {y}", "+/@*:@:(1&#)\"1 {y}"),  # @ applies +/ to each square: no insert over the row
    ],
)
def test_j_inserts_under_rank_give_the_cell_by_cell_answers(lifted, itemwise, data):
    try:
        expected = kinds_and_display("j", itemwise, data)
    except ririvud.VornError:
        assert first_line(error_of("j", lifted, data)) == first_line(error_of("j", itemwise, data))
        return
    assert kinds_and_display("j", lifted, data) == expected


@pytest.mark.parametrize("data", ROWS[:2] + ROWS[4:], ids=["ints", "overflow", "floats", "bools"])
def test_apl_inserts_under_rank_give_the_cell_by_cell_answers(data):
    lifted = kinds_and_display("apl", "{+/⍵×⍵}⍤1⊢{y}", data)
    assert lifted == kinds_and_display("apl", "{a←⍵ ⋄ +/a×a}⍤1⊢{y}", data)


@pytest.mark.parametrize("fn", ["+/", "×/", "⌈/", "⌊/"])
@pytest.mark.parametrize(
    "boxes",
    [
        "(1 2 3) (4 5) (,6)",
        "(1 2 3) 7 (4 5)",  # a scalar among the lists
        "(4611686018427387904 4611686018427387904) (1 2)",  # one sum overflows
        "(1 2) ⍬ (3 4)",  # an empty list takes the identity
        "(1 0 1) (0 1)",  # booleans
        "(1.5 2) (3 4)",
        "(2 2⍴⍳4) (1 2)",
        "(1 2) 'ab'",
        "(⊂1 2) (3 4)",
    ],
)
def test_apl_insert_over_each_box(fn, boxes):
    source, itemwise = f"{fn}¨ {boxes}", f"{{a←⍵ ⋄ {fn} a}}¨ {boxes}"
    try:
        expected = kinds_and_display("apl", itemwise)
    except ririvud.VornError:
        assert first_line(error_of("apl", source)) == first_line(error_of("apl", itemwise))
        return
    assert kinds_and_display("apl", source) == expected


@pytest.mark.parametrize(
    "source, itemwise",
    [
        ("⍳¨ 3 0 1 2", "{a←⍵ ⋄ ⍳a}¨ 3 0 1 2"),
        ("⍴¨⍳¨ 0 0", "⍴¨{a←⍵ ⋄ ⍳a}¨ 0 0"),
        ("⍳¨ 2 ¯1", "{a←⍵ ⋄ ⍳a}¨ 2 ¯1"),
        ("⍳¨ 2 1.5", "{a←⍵ ⋄ ⍳a}¨ 2 1.5"),
        ("⍳¨ 1 0 1=1", "{a←⍵ ⋄ ⍳a}¨ 1 0 1=1"),
        ("⎕IO←0 ⋄ ⍳¨ 3 2", "⎕IO←0 ⋄ {a←⍵ ⋄ ⍳a}¨ 3 2"),
        ("(⍳¨ 3 2),⊂5 6", "({a←⍵ ⋄ ⍳a}¨ 3 2),⊂5 6"),
        ("+/¨⍳¨1+10|13 7 0 ¯4", "{a←⍵ ⋄ +/a}¨{a←⍵ ⋄ ⍳a}¨1+10|13 7 0 ¯4"),
    ],
)
def test_apl_index_lists_of_each(source, itemwise):
    try:
        expected = kinds_and_display("apl", itemwise)
    except ririvud.VornError:
        assert first_line(error_of("apl", source)) == first_line(error_of("apl", itemwise))
        return
    assert kinds_and_display("apl", source) == expected


@pytest.mark.parametrize("data", [np.zeros((3, 0), dtype=np.int64), np.zeros((2, 0, 3)), np.zeros((2, 3, 0), dtype=bool)])
@pytest.mark.parametrize("verb", ["*&2", "3 : 'y * 2'", "+/@:*:", "3 : '+/ y'", "- * +"])
def test_j_cells_without_atoms_under_a_nonempty_frame(verb, data):
    lifted, itemwise = f"({verb})\"1 {{y}}", f"({verb})@:(1&#)\"1 {{y}}"
    assert kinds_and_display("j", lifted, data) == kinds_and_display("j", itemwise, data)
    assert plain(run_j(f"$ ({verb})\"1 {{y}}", data)) == plain(run_j(f"$ ({verb})@:(1&#)\"1 {{y}}", data))


@pytest.mark.parametrize("op", ["+", "-", "*"])
@pytest.mark.parametrize(
    "a, b",
    [(2, 3), (-7, 5), (2**63 - 1, 1), (-(2**63), 1), (-(2**63), -1), (3037000500, 3037000500), (2**62, -2), (0, -(2**63))],
)
def test_j_integer_atoms_answer_as_lists_of_one_do(op, a, b):
    x, y = np.int64(a), np.int64(b)
    atoms = kinds_and_display("j", f"{{x}} {op} {{y}}", x, y)
    lists = kinds_and_display("j", f"{{x}} {op} {{y}}", np.array([a], dtype=np.int64), np.array([b], dtype=np.int64))
    assert atoms == lists
    apl_op = {"+": "+", "-": "-", "*": "×"}[op]
    assert kinds_and_display("apl", f"{{x}} {apl_op} {{y}}", x, y) == kinds_and_display(
        "apl", f"⊃({{x}}) {apl_op} ,{{y}}", np.array(a, dtype=np.int64), np.array(b, dtype=np.int64))


@pytest.mark.parametrize("data", [BIG, FLOATS, BOOLS], ids=["ints", "floats", "bools"])
@pytest.mark.parametrize(
    "lang, lifted, itemwise",
    [
        # Definitions of several sentences, locals assigned and then read, against the same body
        # behind a control word that keeps it from lifting.
        ("apl", "{a←⍵×2 ⋄ b←a+1 ⋄ a×b}¨{y}", "{0:0 ⋄ a←⍵×2 ⋄ b←a+1 ⋄ a×b}¨{y}"),
        ("apl", "{a←⍵ ⋄ a←a+1 ⋄ a×⍵}¨{y}", "{0:0 ⋄ a←⍵ ⋄ a←a+1 ⋄ a×⍵}¨{y}"),
        ("apl", "{a←2 ⋄ ⍵×a}¨{y}", "{0:0 ⋄ a←2 ⋄ ⍵×a}¨{y}"),
        ("apl", "{a←1 ⋄ a}¨{y}", "{0:0 ⋄ a←1 ⋄ a}¨{y}"),
        ("apl", "{⍵←⍵+1 ⋄ ⍵×2}¨{y}", "{0:0 ⋄ ⍵←⍵+1 ⋄ ⍵×2}¨{y}"),
        ("apl", "1 {a←⍺×⍵ ⋄ a-⍺}¨{y}", "1 {0:0 ⋄ a←⍺×⍵ ⋄ a-⍺}¨{y}"),
        ("j", "f =: 3 : 0\na =. y * 2\nb =. a + 1\na * b\n)\nf\"0 {y}",
         "f =: 3 : 0\nif. 0 do. 0 end.\na =. y * 2\nb =. a + 1\na * b\n)\nf\"0 {y}"),
        ("j", "f =: 3 : 0\ny =. y + 1\nb =. y % 2\nb - y\n)\nf\"0 {y}",
         "f =: 3 : 0\nif. 0 do. 0 end.\ny =. y + 1\nb =. y % 2\nb - y\n)\nf\"0 {y}"),
        # A global assigned in the body is seen after the run: the last item's, as item by item.
        ("j", "f =: 3 : 0\na =: y * 2\na + 1\n)\n(f\"0 {y}) ; a",
         "f =: 3 : 0\nif. 0 do. 0 end.\na =: y * 2\na + 1\n)\n(f\"0 {y}) ; a"),
        ("j", "k =: 3\nf =: 3 : 0\na =. y * k\na + 1\n)\nf\"0 {y}",
         "k =: 3\nf =: 3 : 0\nif. 0 do. 0 end.\na =. y * k\na + 1\n)\nf\"0 {y}"),
    ],
)
def test_definitions_of_several_sentences_lift_as_item_by_item(lang, lifted, itemwise, data):
    def outcome(source):
        try:
            return kinds_and_display(lang, source, data)
        except ririvud.VornError as e:
            return first_line(str(e))

    assert outcome(lifted) == outcome(itemwise)


@pytest.mark.parametrize(
    "verb, rank, arg",
    [
        # A rank inside pairs one cell of a side with many of the other: a table per cell.
        ("3 : 'y +\"1 0 y'", 1, "i. 2 3"),
        ("+\"1 0~", 1, "i. 2 3"),
        ("+\"0 1~", 1, "0.5 + i. 2 3"),
        ("3 : 'y -\"_1 y'", 2, "i. 2 3 2"),
        ("3 : 'y *\"_ y'", 1, "i. 2 3"),
        ("3 : 'y *\"0 y'", 1, "i. 2 3"),
    ],
)
def test_ranks_inside_a_lifted_verb_keep_their_cells(verb, rank, arg):
    itemwise = f"> ({verb})&.> <\"{rank} ({arg})"
    assert display_of("j", f"({verb})\"{rank} ({arg})") == display_of("j", itemwise)


def test_apl_rank_inside_a_lifted_verb_keeps_its_cells():
    assert display_of("apl", "{⍵+⍤1 0⊢⍵}⍤1⊢2 3⍴⍳6") == display_of("apl", "⊃{⍵+⍤1 0⊢⍵}¨↓2 3⍴⍳6")
