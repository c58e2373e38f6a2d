"""Selection and amendment: J from, amend, fetch and map; APL squad, at, pick, split; depth."""
import pytest

import ririvud

from conftest import display_of, error_of, first_line, run_apl, run_j


def _plain(v):
    return v.tolist() if hasattr(v, "tolist") else v


def j(source, *args):
    return _plain(run_j(source, *args))


def apl(source, *args, **kw):
    return _plain(run_apl(source, *args, **kw))


def j_error(source):
    return first_line(error_of("j", source))


def apl_error(source, **kw):
    return first_line(error_of("apl", source, **kw))


# ---- J from ----


@pytest.mark.parametrize(
    "source, expected",
    [
        ("_1 { 10 20 30", 30),
        ("0 { 5", 5),
        ("_1 { 5", 5),
        ("2 0 0 { 10 20 30", [30, 10, 10]),
        ("(2 2 $ 0 _1) { 'abc'", [["a", "c"], ["a", "c"]]),
        ("1 { i. 3 4", [4, 5, 6, 7]),
        ("(<1 2) { i. 3 4", 6),
        ("(<1;2 0) { i. 3 4", [6, 4]),
        ("(<<<1) { i. 3", [0, 2]),
        ("(<a:;1) { i. 3 4", [1, 5, 9]),
        ("(<(<0);_1) { i. 3 4", [7, 11]),
        ("(<1;,2) { i. 3 4", [6]),
        ("(<1;2 2 1) { i. 3 4", [6, 6, 5]),
        ("(<<<0 1 2) { i. 3", []),
        ("(< 2 2 $ 0 1 2 3) { i. 3 4", [1, 11]),
        ("(<'';1) { i. 3 4", []),
        ("(1 2;0 0) { i. 3 4", [6, 0]),
        ("2.0 { 10 20 30", 30),
        ("(<_4) { i. 4", 0),
        ("9 { a.", "\t"),
        ("(i. 0) { 1 2 3", []),
        ("(<,1) { i. 2 2", [2, 3]),
        ("(<,:,1) { i. 2 2", [[2, 3]]),
    ],
)
def test_j_from(source, expected):
    assert j(source) == expected


def test_j_from_shapes():
    assert display_of("j", "$ (< 0 2 $ 0) { i. 3 4") == "0"
    assert display_of("j", "$ (< 3 0 $ 0) { i. 3 4") == "3 3 4"
    assert display_of("j", "$ (< (<0 1);<(<,3)) { i. 3 4 5") == "1 3 5"
    assert display_of("j", "$ (2 3 $ 1) { i. 4 5") == "2 3 5"


@pytest.mark.parametrize(
    "source, message",
    [
        ("3 { 10 20 30", "domain error: index 3 is out of range: the argument has 3 items"),
        ("1 { 5", "domain error: index 1 is out of range: the argument has 1 items"),
        ("1.5 { 10 20 30", "domain error: index must be an integer"),
        ("'a' { 10 20 30", "domain error: index must be an integer"),
        ("(<_5) { i. 4", "domain error: index -5 is out of range: the axis has 4 element(s)"),
        ("(<0;0;0) { i. 3 4", "rank error: an index specification of 3 axis/axes into a rank-2 value"),
        ("(<1.5) { i. 4", "domain error: an index specification holds integers"),
        ("(<0;1.5) { i. 4 4", "domain error: an index holds integers"),
        ("(<(<1.5);0) { i. 4 4", "domain error: an index complement holds integers"),
        ("(<0) { 5", "rank error: an index specification of 1 axis/axes into a rank-0 value"),
        ("(<4 4 4) { i. 2 2", "rank error: an index specification of 3 axis/axes into a rank-2 value"),
    ],
)
def test_j_from_errors(source, message):
    assert j_error(source) == message


def test_j_from_cross_product_is_checked_before_it_is_built():
    msg = j_error("(< (100000 $ 0);(100000 $ 0)) { 1 1 $ 5")
    assert msg.startswith("limit error")


def test_j_from_large_index_list():
    import random

    rng = random.Random(5)
    ys = [rng.randrange(-10**9, 10**9) for _ in range(300000)]
    xs = [rng.randrange(-len(ys), len(ys)) for _ in range(200000)]
    assert j("{x} { {y}", xs, ys) == [ys[i] for i in xs]
    assert j("({x} { {y}) -: {y} {~ {x}", xs, ys) is True


# ---- J amend ----


@pytest.mark.parametrize(
    "source, expected",
    [
        ("100 (1) } 1 2 3", [1, 100, 3]),
        ("100 (_1) } 1 2 3", [1, 2, 100]),
        ("10 20 (0 0) } 1 2 3", [20, 2, 3]),
        ("1.5 (0) } 1 2 3", [1.5, 2, 3]),
        ("5 (0 2) } i. 3 4", [[5] * 4, [4, 5, 6, 7], [5] * 4]),
        ("(2 2 $ 10 20 30 40) (0 2) } i. 3 4", [[10, 20, 30, 40], [4, 5, 6, 7], [10, 20, 30, 40]]),
        ("(4 2 $ 10+i. 8) (0 2) } i. 3 4", [[10, 11, 12, 13], [4, 5, 6, 7], [14, 15, 16, 17]]),
        ("99 (<1;2) } i. 3 4", [[0, 1, 2, 3], [4, 5, 99, 7], [8, 9, 10, 11]]),
        ("99 (1 2;0 0) } i. 3 4", [[99, 1, 2, 3], [4, 5, 99, 7], [8, 9, 10, 11]]),
        ("0 (<(<0);1) } i. 3 4", [[0, 1, 2, 3], [4, 0, 6, 7], [8, 0, 10, 11]]),
        ("7 8 (<a:;1) } i. 2 3", [[0, 7, 2], [3, 8, 5]]),
        ("'X' 1 } 'abc'", "aXc"),
        ("2 (0) } 0 1 0", [2, 1, 0]),
        ("(i.0) (i.0) } 1 0 1", [1, 0, 1]),
        ("1 (1:`0:`]) } 5 6 7", [1, 6, 7]),
        ("1 (i.0) } 5 6 7", [5, 6, 7]),
    ],
)
def test_j_amend(source, expected):
    assert j(source) == expected


def test_j_amend_kinds():
    assert display_of("j", "3!:0 (0) (0) } 1 0 1") == "1"
    assert display_of("j", "3!:0 (2) (0) } 1 0 1") == "4"
    assert display_of("j", "3!:0 (1.5) (i.0) } 1 2") == "8"
    assert display_of("j", "(<'a') (0) } 1;2") == display_of("j", "'a';2")


@pytest.mark.parametrize(
    "source, message",
    [
        ("100 (3) } 1 2 3", "domain error: index 3 is out of range: the argument has 3 items"),
        ("1 (0) } 5", "rank error: cannot amend a scalar"),
        ("'a' (0) } 1 2 3", "type error: the replacement and the argument hold different kinds of value"),
        ("(<'a') (0) } 1 2 3", "type error: the replacement and the argument hold different kinds of value"),
        ("5 (0) } 1;2", "type error: the replacement and the argument hold different kinds of value"),
        ("'a' (i.0) } 1 2 3", "type error: the replacement and the argument hold different kinds of value"),
        ("1 2 3 (0 2) } i. 3 4", "length error: cannot amend 2 item(s) of 4 element(s) each with 3 element(s)"),
        ("1 2 3 (0 0;1 1) } i. 3 4", "length error: cannot amend 2 cell(s) of 1 element(s) each with 3 element(s)"),
        ("1 (0.5) } 1 2", "domain error: amend indices must be integers"),
        ("1 ((<0 0);<1 1) } i. 2 2",
         "domain error: an index specification in a list of them holds integers, not boxes"),
        ("1 (0 0;1) } i. 2 2", "rank error: the index specifications reach different numbers of axes"),
        ("1 (0$<0) } i. 2 2", "domain error: an index specification is empty"),
        ("1 2 (1:`0:) } 5 6 7",
         "not supported yet: a gerund amend of other than three verbs (u`v`w}) is not supported yet"),
    ],
)
def test_j_amend_errors(source, message):
    assert j_error(source) == message


def test_j_amend_leaves_other_names_alone():
    src = "a =. i. 5\nb =. a\nc =. 9 (2) } b\na ; b ; c"
    assert display_of("j", src) == display_of("j", "(i. 5) ; (i. 5) ; 0 1 9 3 4")
    src = "a =. i. 5\nb =. 2.5 (0) } a\na -: i. 5"
    assert j(src) is True


@pytest.mark.parametrize(
    "source, expected",
    [
        # name =. x m} name: later reads see every amendment
        ("a =. i. 5\na =. 9 (2) } a\na =. 8 (_1) } a\na", [0, 1, 9, 3, 8]),
        ("a =: i. 3\na =: 9 (<<<0) } a\na", [0, 9, 9]),
        ("a =. i. 2 3\na =. 9 (<1;2) } a\n, a", [0, 1, 2, 3, 4, 9]),
        ("a =. i. 3\na =. 1.5 (0) } a\na", [1.5, 1, 2]),
        ("a =. $. 0 0 1 0\na =. 5 (0) } a\na", [5, 0, 1, 0]),
        # another name, an earlier value and a program constant on the same elements never change
        ("a =. i. 5\nb =. a\na =. 9 (2) } a\na , b", [0, 1, 9, 3, 4, 0, 1, 2, 3, 4]),
        ("a =. i. 3\nb =. a =. 9 (0) } a\na =. 7 (1) } a\na , b", [9, 7, 2, 9, 1, 2]),
        ("f =: 3 : 0\na =. 0 0 0\na =. 1 y } a\n)\n(f 0) , f 1", [1, 0, 0, 0, 1, 0]),
        ("f =: 3 : 0\na =. y\na =. 0 (1) } a\n)\nb =. i. 3\n(f b) , b", [0, 0, 2, 0, 1, 2]),
        ("a =. i. 3\na =. a (2 1 0) } a\na", [2, 1, 0]),
        # the index or the values computed from the name itself
        ("a =. i. 5\na =. 0 (I. a > 2) } a\na", [0, 1, 2, 0, 0]),
        ("a =. i. 5\na =. 2 ([: I. <) } a\na", [0, 1, 2, 2, 2]),
        # the array amended is the one bound when the sentence began
        ("a =. i. 3\na =. (0 { a =. 7 8 9) (2) } a\na", [0, 1, 7]),
    ],
)
def test_j_amend_of_a_name_into_itself(source, expected):
    assert j(source) == expected


@pytest.mark.parametrize(
    "amendment",
    ["'x' (2) } a", "9 (7) } a", "1 2 (0 1 2) } a", "9 (<2 2) } a", "9 (a ] 7) } a", "9 (7\"_) } a"],
)
def test_j_failed_amend_of_a_name_leaves_it(amendment):
    src = f"a =: i. 5\nf =: 3 : 0\ntry. a =: {amendment} catch. end.\na\n)\nf 0"
    assert j(src) == [0, 1, 2, 3, 4]
    # a sparse array stays sparse
    src = f"a =: $. i. 5\nf =: 3 : 0\ntry. a =: {amendment} catch. end.\n(3!:0 a) ; a\n)\nf 0"
    assert display_of("j", src) == display_of("j", "4096 ; i. 5")


def test_j_amend_of_a_name_never_changes_the_callers_array():
    import numpy as np

    arg = np.arange(5, dtype=np.int64)
    k = ririvud.compile("j", "a =. {y}\na =. 9 (0) } a\na")
    held = ririvud.compile("j", "{y}").run([arg], None, False)[0]
    for given in (arg, held):
        assert k.run([given], None, False)[0].tolist() == [9, 1, 2, 3, 4]
        assert k.run([given], None, False)[0].tolist() == [9, 1, 2, 3, 4]
    assert arg.tolist() == held.tolist() == [0, 1, 2, 3, 4]


def test_j_amend_large_index_list():
    import random

    rng = random.Random(7)
    ys = list(range(200000))
    idx = [rng.randrange(-len(ys), len(ys)) for _ in range(100000)]
    vals = [rng.randrange(1000) for _ in idx]
    want = list(ys)
    for i, v in zip(idx, vals):
        want[i] = v
    assert j("({x}) ({y}) } i. 200000", vals, idx) == want


def test_j_gerund_amend():
    assert j("5 ([`(1:)`]) } 1 2 3") == [1, 5, 3]
    assert j("3 ((+:@[)`(0 2\"_)`]) } 10 20 30") == [6, 20, 6]


def test_j_gerund_amend_stops_at_the_first_failure():
    seen = []
    k = ririvud.compile("j", "1 ((1 { ])`((echo@]) ] 0:)`]) } 5")
    with pytest.raises(ririvud.VornError) as e:
        k.run([], seen.append, False)
    assert "index 1 is out of range" in str(e.value)
    assert seen == []
    assert ririvud.compile("j", "1 ([`((echo@]) ] 0:)`]) } 5 6").run([], seen.append, False)[0].tolist() == [1, 6]
    assert seen == ["5 6\n"]


def test_j_amend_monad():
    assert j("1 } 5 6 7") == 6
    assert j_error("0 1 } 5 6 7") == "rank error: selecting with m} takes one index into a list"


# ---- J fetch and map ----


@pytest.mark.parametrize(
    "source, expected",
    [
        ("(0;1) {:: 1 2;3 4", 2),
        ("1 {:: 1 2;3 4", [3, 4]),
        ("(_1;_1) {:: 1 2;3 4", 4),
        ("1 2 {:: i. 2 3", 5),
        ("0 {:: 5", 5),
        ("_1 {:: <5", 5),
        ("1.0 {:: 1 2;3 4", [3, 4]),
        ("(i.0) {:: <5", 5),
    ],
)
def test_j_fetch(source, expected):
    assert j(source) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        ("(0;0) {:: i. 2 3", "rank error: a path step into a rank-1 value that no box holds"),
        ("(<0 1 2) {:: i. 2 3", "length error: a path step of 3 index(es) into a value of rank 2"),
        ("5 {:: i. 2 3", "domain error: index 5 is out of range: axis 0 has 2 items"),
        ("1 {:: 5", "domain error: index 1 is out of range: axis 0 has 1 items"),
        ("0 0 {:: 5", "length error: a path step of 2 index(es) into a value of rank 0"),
        ("0.5 {:: 1 2;3 4", "domain error: a fetch path holds integers"),
    ],
)
def test_j_fetch_errors(source, message):
    assert j_error(source) == message


def test_j_map():
    assert display_of("j", "{:: 5") == display_of("j", "0$0")
    assert display_of("j", "{:: <5") == display_of("j", "< , < 0$<0")
    assert display_of("j", "{:: 1 2;3 4") == display_of("j", "(< , < , 0) , (< , < , 1)")


def test_j_fetch_every_path_of_the_map():
    src = "y =. 1;<2;3\nm =. {:: y\n((>0{m) {:: y) , ((>0{>1{m) {:: y) , (>1{>1{m) {:: y"
    assert j(src) == [1, 2, 3]


# ---- J L. ----


@pytest.mark.parametrize(
    "source, expected",
    [("L. 3", 0), ("L. <3", 1), ("L. <<3", 2), ("L. 1;<<2", 2), ("L. 1;<<<2", 3), ("L. 0$<3", 0), ("L. 'abc'", 0)],
)
def test_j_level(source, expected):
    assert j(source) == expected


# ---- APL squad ----


@pytest.mark.parametrize(
    "source, expected",
    [
        ("2 ⌷ 10 20 30", 20),
        ("2 3 ⌷ 3 4⍴⍳12", 7),
        ("((⊂1 2),3) ⌷ 3 4⍴⍳12", [3, 7]),
        ("((⊂2 2⍴1),1) ⌷ 3 4⍴⍳12", [[1, 1], [1, 1]]),
        ("2 ⌷[2] 3 4⍴⍳12", [2, 6, 10]),
        ("(⊂1 3) ⌷[1] 3 4⍴⍳12", [[1, 2, 3, 4], [9, 10, 11, 12]]),
        ("2.0 ⌷ 10 20 30", 20),
        ("⍬ ⌷ 5", 5),
    ],
)
def test_apl_squad(source, expected):
    assert apl(source) == expected


def test_apl_squad_leading_form():
    assert apl("1 ⌷ 3 4⍴⍳12", index_form="axis-vectors") == [1, 2, 3, 4]
    assert apl_error("1 ⌷ 3 4⍴⍳12") == "rank error: 1 index(es) for an argument of rank 2"


@pytest.mark.parametrize(
    "source, message",
    [
        ("0 ⌷ 10 20 30", "domain error: index 0 is out of range on axis 0"),
        ("1 4 ⌷ 2 3⍴⍳6", "domain error: index 4 is out of range on axis 1"),
        ("(2 2⍴1) ⌷ 10 20", "rank error: the index of ⌷ must be a scalar or a vector"),
        ("1 2 3 ⌷ 2 3⍴⍳6", "rank error: 3 index(es) for an argument of rank 2"),
        ("1.5 ⌷ 10 20 30", "domain error: index must be an integer"),
        ("1 2 ⌷[1] 2 3⍴⍳6", "length error: 2 index(es) for 1 axis(es)"),
    ],
)
def test_apl_squad_errors(source, message):
    assert apl_error(source) == message


# ---- APL at ----


@pytest.mark.parametrize(
    "source, expected",
    [
        ("(0@2) 1 2 3", [1, 0, 3]),
        ("(10 20@1 3) 1 2 3", [10, 2, 20]),
        ("(-@2) 1 2 3", [1, -2, 3]),
        ("(0@{⍵>2}) 1 5 2 7", [1, 0, 2, 0]),
        ("(0@{2×⍵>2}) 1 5 2 7", [1, 0, 2, 0]),
        ("(10 20@1 1) 1 2 3", [20, 2, 3]),
        ("(⌽@1 3) 3 2⍴⍳6", [[2, 1], [3, 4], [6, 5]]),
        ("(⊖@1 3) 3 2⍴⍳6", [[5, 6], [3, 4], [1, 2]]),
        ("(0@⍬) 1 2 3", [1, 2, 3]),
        ("('x'@2) 'abc'", "axc"),
    ],
)
def test_apl_at(source, expected):
    assert apl(source) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        ("(0@4) 1 2 3", "domain error: index 4 is out of range: axis 0 has 3 items"),
        ("(0@0) 1 2 3", "domain error: index 0 is out of range: axis 0 has 3 items"),
        ("(0@¯3) 1 2 3", "domain error: index -3 is out of range: axis 0 has 3 items"),
        ("(-@4) 1 2 3", "domain error: @ reaches position 3 of 3 item(s)"),
        ("(-@0) 1 2 3", "domain error: @ reaches position -1 of 3 item(s)"),
        ("(0@{1 0 1}) 1 2 3 4", "length error: @'s selection has 3 item(s) for 4 item(s)"),
        ("(0@{'abcd'}) 1 2 3 4", "domain error: @'s selection is a boolean array"),
        ("(0@1.5) 1 2 3", "domain error: @'s positions are integers"),
        ("(0@1) 5", "rank error: cannot amend a scalar"),
        ("(-@1) 5", "rank error: cannot amend a scalar"),
        ("(-@2) 5", "domain error: @ reaches position 1 of 1 item(s)"),
        ("('a'@1) 1 2 3", "type error: the replacement and the argument hold different kinds of value"),
        ("1 (0@1) 1 2 3", "not supported yet: the dyadic at (x f@g y) is not supported yet"),
    ],
)
def test_apl_at_errors(source, message):
    assert apl_error(source) == message


@pytest.mark.parametrize(
    "source, expected",
    [
        ("(0@(⍳0)) 1 2 3", [1, 2, 3]),
        ("(0@(1+1)) 1 2 3", [1, 0, 3]),
        ("(0@(⊂2)) 1 2 3", [1, 0, 3]),
        ("I←2 3 ⋄ (0@I) 1 2 3", [1, 0, 0]),
        # a computed operand is read when the derived function runs
        ("I←1 ⋄ f←{(0@I) ⍵} ⋄ I←3 ⋄ f 5 6 7", [5, 6, 0]),
        ("f←{(0@(⍵+1)) 5 6 7} ⋄ f 1", [5, 0, 7]),
        ("(0@(≠⍨)) 1 2 3", [1, 2, 3]),
    ],
)
def test_apl_at_computed_operand(source, expected):
    assert apl(source) == expected


def test_apl_at_computed_operand_errors():
    assert apl_error("(0@(⍳4)) 1 2 3") == "domain error: index 4 is out of range: axis 0 has 3 items"
    assert apl_error("I←'a' ⋄ (0@I) 1 2 3") == "domain error: @'s positions are integers"


def test_apl_at_origin_zero():
    assert apl("(0@0) 1 2 3", index_origin=0) == [0, 2, 3]
    assert apl_error("(0@3) 1 2 3", index_origin=0) == "domain error: index 3 is out of range: axis 0 has 3 items"


# ---- APL vector notation ----


@pytest.mark.parametrize(
    "source, expected",
    [
        # an item is the value as it stands: an enclosed item stays enclosed
        ("≡(⊂1 2) 3", 3),
        ("≡3 (⊂1 2)", 3),
        ("≡(⊂1 2)(⊂3 4)", 3),
        ("≡(⊂⊂1 2) 3", 4),
        ("≡1 2 3", 1),
        ("≡'a' 2", 1),
        ("≢(⊂1 2) 3 (⊂4 5 6)", 3),
        ("X←(1 2)(3 4) ⋄ ≡3 X", 3),
        ("X←(1 2)(3 4) ⋄ ≡X 3", 3),
        ("((⊂1 2) 3) ≡ (⊂1 2),3", 0),
        ("(3 (⊂1 2)) ≡ 3,⊂1 2", 0),
        ("((⊂1 2) 3) ≡ (⊂⊂1 2),3", 1),
        ("(3 (⊂1 2)) ≡ 3,⊂⊂1 2", 1),
        ("M←3 4⍴⍳12 ⋄ (1 2) 3 ⌷ M", [3, 7]),
        ("M←3 4⍴⍳12 ⋄ 2 (3 1) ⌷ M", [7, 5]),
    ],
)
def test_apl_strand_items(source, expected):
    assert apl(source) == expected


# ---- APL pick and split ----


@pytest.mark.parametrize(
    "source, expected",
    [
        ("2 ⊃ 10 20 30", 20),
        ("(2 1) ⊃ (10 20)(30 40)", 30),
        ("(⊂2 3) ⊃ 3 4⍴⍳12", 7),
        ("(⍳0) ⊃ 5 6", [5, 6]),
        ("2 ⊃ 'abc' (1 2)", [1, 2]),
    ],
)
def test_apl_pick(source, expected):
    assert apl(source) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        ("0 ⊃ 10 20 30", "domain error: index 0 is below the index origin 1"),
        ("4 ⊃ 10 20 30", "domain error: index 3 is out of range: axis 0 has 3 items"),
        ("(⊂1 2) ⊃ 10 20 30", "rank error: a path step of 2 index(es) into a value of rank 1"),
        ("'a' ⊃ 10 20 30", "domain error: a pick path holds integers"),
    ],
)
def test_apl_pick_errors(source, message):
    assert apl_error(source) == message


def test_apl_split():
    assert display_of("apl", "↓2 3⍴⍳6") == display_of("apl", "(1 2 3)(4 5 6)")
    assert display_of("apl", "⍴↓2 3⍴⍳6") == "2"
    assert display_of("apl", "≡↓1 2 3") == "2"
    assert display_of("apl", "⍴¨↓2 0⍴0") == display_of("apl", "(,0)(,0)")
    assert apl("⍴↓5") == []


# ---- APL indexed assignment ----

A = "A←3 4⍴⍳12 ⋄ "


@pytest.mark.parametrize(
    "source, expected",
    [
        (A + "A[2;3]←0 ⋄ A", [[1, 2, 3, 4], [5, 6, 0, 8], [9, 10, 11, 12]]),
        (A + "A[;2]←10 20 30 ⋄ A", [[1, 10, 3, 4], [5, 20, 7, 8], [9, 30, 11, 12]]),
        (A + "A[1 3;]←0 ⋄ A", [[0, 0, 0, 0], [5, 6, 7, 8], [0, 0, 0, 0]]),
        (A + "A[2 2⍴1 2 3 1;1]←10 20 30 40 ⋄ A", [[40, 2, 3, 4], [20, 6, 7, 8], [30, 10, 11, 12]]),
        ("V←1 2 3 ⋄ V[1 1]←5 6 ⋄ V", [6, 2, 3]),
        ("B←1 0 1 ⋄ B[2]←2 ⋄ B", [1, 2, 1]),
        ("V←1 2 3 ⋄ V[2.0]←9 ⋄ V", [1, 9, 3]),
        ("V←1 2 3 ⋄ V[⍬]←⍬ ⋄ V", [1, 2, 3]),
        ("V←1 2 3 ⋄ V[⍬]←2.5 ⋄ V", [1.0, 2.0, 3.0]),
        ("V←1 2 3 ⋄ W←V ⋄ V[1]←9 ⋄ W", [1, 2, 3]),
        ("N←(1 2)(3 4) ⋄ N[1]←⊂5 6 ⋄ ⊃N[1]", [5, 6]),
        # a nested array holds a simple scalar as it stands
        ("N←(1 2)(3 4) ⋄ N[1]←5 ⋄ N≡5 (3 4)", 1),
    ],
)
def test_apl_indexed_assignment(source, expected):
    assert apl(source) == expected


@pytest.mark.parametrize(
    "source, message",
    [
        (A + "A[;2]←1 2", "shape error: indexed assignment needs a scalar or a 3 value, not a 2 one"),
        (A + "A[1;1]←1 2", "shape error: indexed assignment needs a scalar or a (scalar) value, not a 2 one"),
        (A + "A[;2]←3 1⍴10 20 30", "shape error: indexed assignment needs a scalar or a 3 value, not a 3 1 one"),
        (A + "A[2 2⍴1;1]←2 2⍴0", "shape error: indexed assignment needs a scalar or a 4 value, not a 2 2 one"),
        ("V←1 2 3 ⋄ V[0]←5", "domain error: index 0 is outside axis 0, which has 3 element(s)"),
        (A + "A[1;5]←0", "domain error: index 5 is outside axis 1, which has 4 element(s)"),
        (A + "A[1]←5", "rank error: indexed assignment needs one index per axis: 1 slot(s) for a rank-2 value"),
        ("C←'abc' ⋄ C[2]←2", "type error: cannot put a integer value into a character array"),
        (A + "A[2;'a']←1", "type error: an index must be numeric"),
        (A + "A[2;'']←'x'", "type error: cannot put a character value into a integer array"),
        ("V←1 2 3 ⋄ V[2]←⊂4 5", "type error: cannot put a boxed value into a integer array"),
    ],
)
def test_apl_indexed_assignment_errors(source, message):
    assert apl_error(source) == message


def test_j_catalogue_counts_its_product_before_building_it():
    assert j("$ { 1 2;3 4 5") == [2, 3]
    assert j_error("{ (100000 $ 0);(100000 $ 0)").startswith("limit error")


@pytest.mark.parametrize(
    "source, expected",
    [
        # the name alone holds its array: written in place, later reads see the new value
        ("V←⍳5 ⋄ V[2]←0 ⋄ V[3]←0 ⋄ V", [1, 0, 0, 4, 5]),
        # another name, an argument or an earlier value on the same elements never changes
        ("V←⍳5 ⋄ W←V ⋄ V[2]←0 ⋄ W,V", [1, 2, 3, 4, 5, 1, 0, 3, 4, 5]),
        ("V←⍳3 ⋄ W←V[1]←9 ⋄ V,W", [9, 2, 3, 9]),
        # the target is the array bound when the assignment began
        ("V←⍳3 ⋄ V[2]←(V←10 20 30)[1] ⋄ V", [1, 10, 3]),
        ("f←{V←⍵ ⋄ V[1]←0 ⋄ V} ⋄ X←⍳3 ⋄ (f X),X", [0, 2, 3, 1, 2, 3]),
        ("V←⍳3 ⋄ f←{V[1]←⍵ ⋄ V} ⋄ (f 7),V", [7, 2, 3, 1, 2, 3]),
    ],
)
def test_apl_indexed_assignment_in_place(source, expected):
    assert apl(source) == expected


def test_apl_indexed_assignment_argument_is_not_changed():
    import numpy as np

    arg = np.arange(5, dtype=np.int64)
    k = ririvud.compile("apl", "V←{x} ⋄ V[1]←9 ⋄ V")
    assert k.run([arg], None, False)[0].tolist() == [9, 1, 2, 3, 4]
    assert arg.tolist() == [0, 1, 2, 3, 4]
    assert k.run([arg], None, False)[0].tolist() == [9, 1, 2, 3, 4]
