"""The 8!: number formats."""
import pytest

from conftest import error_of, first_line
from conftest import run_j as run_raw


def run_j(src, *args):
    r = run_raw(src, *args)
    return r.tolist() if hasattr(r, "tolist") else r


def text(v):
    """A character result as one string per row."""
    if isinstance(v, str):
        return v
    if v and isinstance(v[0], list):
        return ["".join(r) for r in v]
    return "".join(v)


@pytest.mark.parametrize(
    "src, want",
    [
        ("8!:2 ] 1 22 333", "122333"),
        ("'8.2' (8!:2) 3.14159 _2", "    3.14   -2.00"),
        ("'3.1' (8!:2) 1234", "***"),
        ("'2' (8!:2) 1.5", "1.50"),
        ("'0.1' (8!:2) _0.04", "0.0"),
        ("'c8.2' (8!:2) 1", "    1.00"),
        ("'0.2' (8!:2) 0.125 0.375 2.675 1.005", "0.120.382.671.00"),
        ("'0.0' (8!:2) 0.5 1.5 2.5", "022"),
        ("'0.30' (8!:2) 0.1", "0.100000000000000005551115123126"),
        ("8!:2 ] 2e9 2000000001", "20000000002.000000001e9"),
        ("8!:2 ] 1r3", "0.333333333"),
        ("8!:2 ] 2r3", "0.666666667"),
        ("8!:2 ] 1e_9", "0.000000001"),
        ("8!:2 ] 1.5e_10", "1.5e-10"),
        ("8!:2 ] _2.5e_12", "-2.5e-12"),
        ("8!:2 ] 1e10", "1e10"),
        ("8!:2 ] 0.1999999999", "0.200000000"),
        ("8!:2 ] _ __ 0", "___0"),
        ("8!:2 ] 2 2 $ 1 100 22 3", ["1 100", "223  "]),
    ],
)
def test_texts(src, want):
    assert text(run_j(src)) == want


def test_packaging():
    assert [text(b) for b in run_j("'8.2' (8!:0) 3.14159 _2")] == ["    3.14", "   -2.00"]
    assert [[text(b) for b in r] for r in run_j("8!:0 ] 2 2 $ 1 100 22 3")] == [["1 ", "100"], ["22", "3  "]]
    cols = run_j("8!:1 ] 3 2 $ 1 22 333 4 5 6")
    assert [text(c) for c in cols] == [["1  ", "333", "5  "], ["22", "4 ", "6 "]]
    assert run_j("$ 8!:2 ] 2 3 4 $ 1") == [2, 3, 4]
    assert run_j("$ 8!:2 ] 7") == [1]


@pytest.mark.parametrize(
    "src, msg",
    [
        ("'8.2c' (8!:2) 1", "domain error: `8.2c` is not an 8!: format: write it as width.decimals"),
        ("'-8.2' (8!:2) 1", "domain error: `-8.2` is not an 8!: format: write it as width.decimals"),
        ("'' (8!:2) 1", "domain error: `` is not an 8!: format: write it as width.decimals"),
        ("'99999999999999999999.1' (8!:2) 1", "domain error: `99999999999999999999.1` asks for a width no format could have"),
        ("1 2 (8!:2) 1", "domain error: an 8!: format specification is text: write it as width.decimals"),
        ("8!:2 'ab'", "not supported yet: the 8!: format of characters, boxes or symbols; the family formats numbers is not supported yet"),
        ("'8.2c' (8!:2) 'ab'", "domain error: `8.2c` is not an 8!: format: write it as width.decimals"),
        ("8!:2 ] 3j4", "domain error: 8!: has no format for a complex number"),
        ("'0.65536' (8!:2) 1", "limit error: 8!: writes at most 65535 decimals"),
    ],
)
def test_errors(src, msg):
    assert first_line(error_of("j", src)) == msg


def test_huge_width_is_refused_before_any_text_is_made():
    msg = first_line(error_of("j", "'99999999999.0' (8!:2) 1"))
    assert msg.startswith("limit error: a result of 99999999999 elements")


def test_most_decimals_are_exact():
    t = run_j("'0.65535' (8!:2) 0.1")
    assert len(t) == 65537 and t.startswith("0.1000000000000000055511151231257827") and t.endswith("0")
