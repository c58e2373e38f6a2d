"""Folds, windows and tables over huge frames of items without atoms: the work does not grow
with the number of items, or a limit error names the count at once."""

import pytest

from conftest import display_of, error_of, first_line


@pytest.mark.parametrize(
    "lang, source, shown",
    [
        # Folds over items without atoms: one step, or a few until the value stops changing.
        ("j", "$ +/ i. 1e18 0", "0"),
        ("j", "$ +./ i. 1e18 0", "0"),
        ("j", "$ +./ i. 1e8 0", "0"),
        ("j", "$ +/ i. 1e18 3 0", "3 0"),
        ("j", "3!:0 +/ i. 1e18 0", "4"),
        ("j", "(3!:0 %/ i. 1e18 0) = 3!:0 %/ i. 3 0", "1"),
        ("j", "$ ,/ i. 1e18 0", "0"),
        ("j", "(+&#)/ i. 1e18 0", "1"),
        ("j", "$ ,:/ i. 3 0", "2 2 0"),
        ("apl", "⍴+⌿1E18 0⍴0", "0"),
        ("apl", "⍴,⌿1E18 0⍴⊂''", "0"),
        # Windows of items without atoms: one window's result, repeated.
        ("j", "$ 2 ]\\ i. 3e7 0", "29999999 2 0"),
        ("j", "$ 2 ]\\ i. 1e18 0", "999999999999999999 2 0"),
        ("j", "$ _2 ]\\ i. 1e18 0", "500000000000000000 2 0"),
        ("j", "+/ 2 #\\ i. 1e6 0", "1999998"),
        ("j", "$ 3 <\\ i. 5 0", "3"),
        # Cells without atoms under rank: one cell's result, repeated.
        ("j", "+/ (1 + #)\"1 i. 1e7 0", "10000000"),
        ("j", "$ > {: <\"1 i. 1e6 0", "0"),
        ("j", "$ <\"1 i. 1e6 0", "1000000"),
        ("j", "+/ (i. 1e7 0) (1 + #@[)\"1 i. 1e7 0", "10000000"),
        # Permuting items without atoms: the value itself, the left argument still checked.
        ("j", "$ >:92232?20368547758 C.*i. 1e18 0", "1000000000000000000 0"),
        ("j", "$ (<1e17 0) C. i. 1e18 0", "1000000000000000000 0"),
        ("j", "$ 1 0 C. i. 3 0", "3 0"),
        # Outer products of arrays without atoms.
        ("apl", "⍴(∘.≤)⍨ 1E18 0⍴0", "1000000000000000000 0 1000000000000000000 0"),
        ("j", "$ +/~ i. 1e18 0", "1000000000000000000 0 1000000000000000000 0"),
    ],
)
def test_items_without_atoms(lang, source, shown):
    assert display_of(lang, source) == shown


@pytest.mark.parametrize(
    "lang, source, message",
    [
        ("j", ",:/ i. 1e18 0", "limit error: a frame of 999999999999999999 cells is past the 4294967296-element ceiling"),
        ("j", "|/\\. 1e18 0$0", "limit error: a frame of 1000000000000000000 cells is past the 4294967296-element ceiling"),
        ("j", "2 2 C. i. 1e18 0", "domain error: 2 does not belong to a permutation of 1000000000000000000 items"),
        ("j", "_1 C. i. 1e18 0", "domain error: -1 does not belong to a permutation of 1000000000000000000 items"),
        ("j", "(<2e18 0) C. i. 1e18 0", "domain error: 2000000000000000000 is not an index into 1000000000000000000 item(s)"),
        # Along the last axis the result itself has 10^18 atoms.
        ("apl", "⍴+/1E18 0⍴0", "limit error: a result of 1000000000000000000 elements is past the 4294967296-element ceiling"),
        # The identity of an empty insert fills one item, which may be past the ceiling.
        ("j", "*./ i. 0 1e18", "limit error: a result of 1000000000000000000 elements is past the 4294967296-element ceiling"),
        ("j", "+/ i. 0 5e9", "limit error: a result of 5000000000 elements is past the 4294967296-element ceiling"),
        # Encodes of many values in many digits: the result's size is checked before it is made.
        ("apl", "(1E5⍴10)⊤1E5⍴5", "limit error: a result of 10000000000 elements is past the 4294967296-element ceiling"),
        ("apl", "(1E5⍴10.5)⊤1E5⍴5", "limit error: a result of 10000000000 elements is past the 4294967296-element ceiling"),
        ("j", "(1e5 $ 10.5) #:\"1 _ ] 1e5 $ 5", "limit error: a result of 10000000000 elements is past the 4294967296-element ceiling"),
    ],
)
def test_steps_past_the_ceiling(lang, source, message):
    assert first_line(error_of(lang, source)) == message


AXES = "limit error: a result of {} axes is past the 1048576-axis ceiling"


@pytest.mark.parametrize(
    "lang, source, message",
    [
        # Tabling an empty array with itself doubles its axes at no element: the axes are bounded.
        ("j", "$ */~^:25 i. 0", AXES.format(2097152)),
        ("j", "$ ]\"0/~^:22 i. 0 0", AXES.format(2097152)),
        ("j", "$ ({~)^:30 ] 0 0 $ 0", AXES.format(1048577)),
        ("j", "$ (2e6 $ 1) $ 5", AXES.format(2000000)),
        ("apl", "⍴∘.×⍨⍣25⍳0", AXES.format(2097152)),
        ("apl", "⍴(2E6⍴1)⍴5", AXES.format(2000000)),
    ],
)
def test_axes_past_the_ceiling(lang, source, message):
    assert first_line(error_of(lang, source)) == message


@pytest.mark.parametrize(
    "lang, source, shown",
    [
        ("j", "# $ */~^:20 i. 0", "1048576"),
        ("j", "# $ (1e6 $ 1) $ 5", "1000000"),
        ("apl", "≢⍴∘.×⍨⍣20⍳0", "1048576"),
        # The empty windows' shape comes from a probe; a probe past the ceiling falls back.
        ("j", "# $ 19 */~\\/\\ 0", "524288"),
        ("j", "$ 21 */~\\/\\ 0", "0 0"),
    ],
)
def test_axes_within_the_ceiling(lang, source, shown):
    assert display_of(lang, source) == shown
