"""Function tables (J x u/ y, APL x∘.f y) of long rows, made one whole-array call per row: the
same values and kinds as each left atom applied to all of y."""
import numpy as np
import pytest

from conftest import run_apl, run_j

RNG = np.random.default_rng(6969)

OPERANDS = {
    "bool": lambda n: RNG.random(n) < 0.5,
    "small int": lambda n: RNG.integers(-3, 9, n),
    "float": lambda n: RNG.integers(-8, 8, n) * 0.5,
    # some rows overflow 64 bits and some do not: the whole table turns float together
    "wide int": lambda n: RNG.integers(1, 40, n) * 10**17,
}


def same(table, rows):
    assert table.dtype == rows.dtype
    assert np.array_equal(np.asarray(table.tolist()), np.asarray(rows.tolist()), equal_nan=True)


@pytest.mark.parametrize("verb", ["*.", "+.", "*", "<.", ">.", "^", "|", "!", "+", "-", "="])
@pytest.mark.parametrize("left, right", [("bool", "bool"), ("small int", "bool"), ("small int", "small int"),
                                         ("float", "small int"), ("wide int", "small int")])
@pytest.mark.parametrize("n", [(3, 256), (5, 1031)])
def test_j_table_rows_match_rank_zero(verb, left, right, n):
    x, y = OPERANDS[left](n[0]), OPERANDS[right](n[1])
    same(run_j("{x} " + verb + "/ {y}", x, y), run_j("{x} " + verb + '"0 _ {y}', x, y))


@pytest.mark.parametrize("fn", ["∧", "∨", "×", "⌊", "*", "|", "!", "+"])
@pytest.mark.parametrize("left", ["bool", "small int"])
def test_apl_table_rows_match_each_row(fn, left):
    x, y = OPERANDS[left](4), OPERANDS["bool"](300)
    table = run_apl("{x}∘." + fn + "{y}", x, y)
    rows = [run_apl("{x}" + fn + "{y}", a.item(), y) for a in x]
    assert all(table.dtype == r.dtype for r in rows)
    assert np.array_equal(np.asarray(table.tolist()), np.asarray([r.tolist() for r in rows]))


@pytest.mark.parametrize("lang, source", [("j", "{x} *./ {y}"), ("j", "{x} */ {y}"), ("j", "{x} >./ {y}"),
                                          ("apl", "{x}∘.∧{y}"), ("apl", "{x}∘.∨{y}")])
def test_boolean_table_stays_boolean(lang, source):
    x, y = OPERANDS["bool"](3), OPERANDS["bool"](1000)
    got = (run_j if lang == "j" else run_apl)(source, x, y)
    assert got.dtype == "boolean" and got.shape == (3, 1000)


@pytest.mark.parametrize("lang, source", [("j", "{x} =/ {y}"), ("j", "{x} ~:/ {y}"), ("apl", "{x}∘.={y}"),
                                          ("apl", "{x}∘.≠{y}"), ("j", "{x} +/ {y}")])
def test_character_table_rows(lang, source):
    # characters compare by code, row by row; an arithmetic table on them fails as each row would
    x, y = "abcA\u00e9", "".join(RNG.choice(list("abcdAé "), 300))
    run = run_j if lang == "j" else run_apl
    if "+" in source:
        with pytest.raises(Exception) as table_error:
            run(source, x, y)
        with pytest.raises(Exception) as row_error:
            run("{x} + {y}", x[0], y)
        assert str(table_error.value).split("\n")[0] == str(row_error.value).split("\n")[0]
        return
    table = run(source, x, y)
    eq = "=" in source
    want = [[(a == b) == eq for b in y] for a in x]
    assert table.dtype == "boolean" and table.tolist() == [[int(v) for v in row] for row in want]
