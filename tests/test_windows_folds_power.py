"""APL n-wise reduction, the J outfix, APL stencil, the J fold family, power with a verb right
operand, APL f⍣g, long power counts, the level operators and the memo."""
import pytest

import ririvud
from conftest import display_of, error_of, first_line


@pytest.mark.parametrize(
    "source, display",
    [
        ("2 +/ 1 2 3 4", "3 5 7"),
        ("¯2 -/ 1 2 3 4", "1 1 1"),
        ("2 -/ 1 2 3 4", "¯1 ¯1 ¯1"),
        ("3 ⌈/ 3 1 4 1 5", "4 4 5"),
        ("⍴ 4 +/ 1 2 3", "0"),
        ("0 +/ 1 2 3", "0 0 0 0"),
        ("1 +/ 5", "5"),
        ("¯1 -/ 5", "5"),
        ("⍴ 2 +/ 5", "0"),
        ("2 +⌿ 3 2⍴⍳6", "4  6\n8 10"),
        ("∊ ¯2 ,/ 'abc'", "bacb"),
        ("3 {⍺-⍵}/ 1 2 4 8 16", "3 6 12"),
        ("¯3 {⍺-⍵}/ 1 2 4 8 16", "3 6 12"),
        ("+/ 2 -/ ⍳100000", "¯99999"),
    ],
)
def test_apl_nwise(source, display):
    assert display_of("apl", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("5 +/ 1 2 3", "domain error: a window of 5 does not fit an axis of 3"),
        ("(1 2) +/ 1 2 3", "length error: the window size must be a single number"),
        ("2.5 +/ 1 2 3", "domain error: the window size must be an integer"),
        ("2 {⍺÷⍵}/ 1 0 1", "domain error: divide by zero"),
    ],
)
def test_apl_nwise_errors(source, message):
    got = first_line(error_of("apl", source))
    assert got == message or (message.endswith("zero") and got.startswith("domain error"))


@pytest.mark.parametrize(
    "source, display",
    [
        ("2 +/\\. 1 2 3 4 5", "12 10 8 6"),
        ("_2 +/\\. 1 2 3 4 5", "12 8 10"),
        ("0 +/\\. 1 2 3", "6 6 6 6"),
        ("1 <\\. 'abc'", "+--+--+--+\n|bc|ac|ab|\n+--+--+--+"),
        ("$ 5 +/\\. 1 2 3", "0"),
        ("_5 #\\. 1 2 3", "0"),
        ("1 +/`#\\. 4 5 6", "11 2 9"),
        # long infixes of a pure verb run on the pool and keep their order
        ("+/ 3 (+/ - #)\\ i. 100000", str(3 * 99997 * 99998 // 2)),
        # the infix takes a gerund's verbs in turn too
        ("2 +/`#\\ 1 2 3 4", "3 2 7"),
        ("_2 +/`#\\ 1 2 3 4 5", "3 2 5"),
    ],
)
def test_j_outfix(source, display):
    assert display_of("j", source) == display


def test_j_outfix_errors():
    assert first_line(error_of("j", "1.5 +/\\. 1 2 3")) == "domain error: an outfix width needs an integer"
    assert first_line(error_of("j", "1 +/\\. 'abc'")).startswith("type error")


@pytest.mark.parametrize(
    "source, display",
    [
        ("{+/⍵}⌺3 ⊢ 1 2 3 4 5", "3 6 9 12 9"),
        ("{⍵}⌺4 ⊢ 1 2 3 4 5", "0 1 2 3\n1 2 3 4\n2 3 4 5\n3 4 5 0\n4 5 0 0"),
        ("{⍵}⌺1 ⊢ 1 2", "1\n2"),
        ("{⍵}⌺3 ⊢ 'abc'", " ab\nabc\nbc "),
        ("{+⌿⍵}⌺3 ⊢ 3 2⍴⍳6", "4  6\n9 12\n8 10"),
        ("⍴ {+/⍵}⌺3 ⊢ ⍬", "0"),
    ],
)
def test_apl_stencil(source, display):
    assert display_of("apl", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("{+/⍵}⌺2 2 ⊢ 1 2 3", "rank error: a stencil of 2 axis/axes into a rank-1 value"),
        ("{+/⍵}⌺0 ⊢ 1 2", "domain error: a stencil window is a positive size"),
        ("1 {+/⍵}⌺3 ⊢ 1 2", "domain error: f⌺w has no dyadic meaning"),
    ],
)
def test_apl_stencil_errors(source, message):
    assert first_line(error_of("apl", source)) == message


def test_a_stencil_window_beyond_the_element_ceiling_is_refused_before_it_is_built():
    assert first_line(error_of("apl", "{1}⌺100000 100000 ⊢ 2 2⍴1")).startswith("limit error")


@pytest.mark.parametrize(
    "source, display",
    [
        ("] F.. + 1 2 3 4", "10"),
        ("] F:. + 1 2 3 4", "3 6 10"),
        ("] F.: - 1 2 3 4", "_2"),
        ("] F:: - 1 2 3 4", "_1 3 _2"),
        ("10 ] F:. + 1 2 3", "11 13 16"),
        ("10 ] F:: + 1 2 3", "13 15 16"),
        ("] F.. + 5", "5"),
        ("] F.. + i. 0", "0"),
        ("$ 10 ] F:. + i. 0", "0"),
        ("$ ] F:. + 5", "0"),
        ("10 ] F.. + i. 0", "10"),
        ("i. F:. + 1 2 3", "0 1 2 0 0 0\n0 1 2 3 4 5"),
        ("+/ F.. , 1 2 3", "6"),
    ],
)
def test_j_folds(source, display):
    assert display_of("j", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("] F:. + i. 0", "domain error: a fold of every result over no items has no item to start from"),
        ("('a' + ]) F.. + 1 2", "type error"),
    ],
)
def test_j_fold_errors(source, message):
    assert first_line(error_of("j", source)).startswith(message)


@pytest.mark.parametrize(
    "source, display",
    [
        ("<.@-:^:a: ] 10", "10 5 2 1 0"),
        ("+:^:(2\"_) 3", "12"),
        ("+:^:(,@2:) 3", "12"),
        ("+:^:(0 1 2\"_) 3", "3 6 12"),
        ("+:^:(2.00000000000001\"_) 3", "12"),
        ("-:^:(_\"_) 1", "0"),
        ("2 +^:(3\"_) 1", "7"),
        ("]^:1e18 ] 5", "5"),
        ("]^:1e18 ] 2x", "2"),
        ("]^:1e18 ] <<5", "+---+\n|+-+|\n||5||\n|+-+|\n+---+"),
        ("<.@-:^:1e18 ] 100", "0"),
        ("]^:(0 1e18\"_) 5", "5 5"),
        ("]^:0 1e18 ] 5", "5 5"),
        ("$ +:^:'' 3", "0"),
        ("$ +:^:(''\"_) 3", "0"),
    ],
)
def test_j_power(source, display):
    assert display_of("j", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("+:^:(2.5\"_) 3", "domain error: the power count must be an integer"),
        ("+:^:(__\"_) 3", "domain error: the power count must be an integer"),
        (">:^:1e18 ] 0", "limit error: a power of 1000000000000000000 reached no fixed point within 1048576 applications"),
        ("(3 : 'y')^:1e18 ] 5",
         "limit error: a power of 1000000000000000000 is beyond the iteration limit of 1048576 for a verb with side effects"),
        (">:^:(1 1e18\"_) 0", "limit error: a power of 1000000000000000000 reached no fixed point within 1048576 applications"),
        (">:^:1 1e18 ] 0", "limit error: a power of 1000000000000000000 reached no fixed point within 1048576 applications"),
    ],
)
def test_j_power_errors(source, message):
    assert first_line(error_of("j", source)) == message


@pytest.mark.parametrize(
    "source, display",
    [
        ("{⌊⍵÷2}⍣{⍺=0} 10", "0"),
        ("{⍵+1}⍣{⍺>5} 0", "6"),
        ("{⍵×2}⍣{⍺>1 10 100} 1", "128"),
        ("{⍵×2}⍣3 ⊢ 1", "8"),
    ],
)
def test_apl_power_until(source, display):
    assert display_of("apl", source) == display


@pytest.mark.parametrize(
    "source, message",
    [
        ("{⍵}⍣{'a'} 1", "domain error: the ⍣ test must answer with numbers"),
        ("2 {⍵}⍣{1} 3", "not supported yet: dyadic power with a function operand (x f⍣g y) is not supported yet"),
        ("{⍵+1}⍣¯1 ⊢ 3", "not supported yet: the obverse of"),
    ],
)
def test_apl_power_errors(source, message):
    assert first_line(error_of("apl", source)).startswith(message)


@pytest.mark.parametrize(
    "source, display",
    [
        ("(+/ L:0) 1 2;3 4 5", "+-+--+\n|3|12|\n+-+--+"),
        ("(+/ S:0) 1 2;3 4 5", "3 12"),
        ("(# L:0) i. 3", "3"),
        ("$ (# S:0) i. 3", "1"),
        ("(# L:1) 1 2;3", "2"),
        ("(# S:0) 1 2;<3 4;5", "2 2 1"),
        ("(# S:_1) 1 2;<3 4;5", "2 2"),
        ("(# S:_9) 1 2;<3 4;5", "2 2 1"),
        ("(# S:_) 1 2;3", "2"),
        ("(# L:0) 0$a:", "0"),
        ("(1;2) (+ L:0) 10;20", "+--+--+\n|11|22|\n+--+--+"),
        ("(<1) (+ S:0) 10;20", "11 21"),
        ("1 (+ S:0) 10;20", "11 21"),
        ("(i. S:0) 2;3", "0 1 0\n0 1 2"),
    ],
)
def test_j_levels(source, display):
    assert display_of("j", source) == display


def test_j_level_errors():
    assert first_line(error_of("j", "(1;2;3) (+ L:0) 10;20")).startswith("length error: arguments do not agree")
    assert first_line(error_of("j", "(] S:0) 1;'a'")).startswith(
        "type error: cannot frame character and numeric results into one array"
    )


def echoes(source):
    seen = []
    result = ririvud.compile("j", source).run([], seen.append, True)[1]
    return "".join(seen).split("\n")[:-1], result


@pytest.mark.parametrize(
    "source, seen, display",
    [
        # a second application to the same argument is answered from the cache
        ("f =: (3 : 'y [ echo y') M.\nf 1 2\nf 1 2\nf 3", ["1 2", "3"], "3"),
        # kinds, shapes and valences are parts of the key
        ("f =: (3 : 'y [ echo y') M.\nf 1\nf 1.5-0.5\nf ,1\nf 1", ["1", "1", "1"], "1"),
        ("f =: (3 : ('echo y';':';'echo x,y')) M.\nf 1\n1 f 1\n1 f 1", ["1", "1 1"], ""),
        # both zeros, and both parts of a complex number, are keys of their own
        ("f =: (3 : '% y [ echo y') M.\nz =: 0.5-0.5\n(f z), f -z", ["0", "0"], "_ __"),
        ("f =: (3 : 'y [ echo y') M.\nf 1j2\nf 2j1\nf 1j2", ["1j2", "2j1"], "1j2"),
        # exact numbers bypass the cache
        ("f =: (3 : 'y [ echo y') M.\nf 2x\nf 2x", ["2", "2"], "2"),
        # copies of one memo share its cache; two memos have a cache each
        ("f =: (3 : 'y [ echo y') M.\ng =: f f.\n(f 1), g 1", ["1"], "1 1"),
        ("f =: (3 : 'y [ echo y') M.\ng =: (3 : 'y [ echo y') M.\n(f 1), g 1", ["1", "1"], "1 1"),
        # boxes nested beyond a thousand levels bypass the cache
        ("f =: (3 : 'y [ echo 1') M.\na =: <^:1500 ] 0\n(# f a), # f a", ["1", "1"], "1 1"),
        ("f =: (3 : 'y [ echo 1') M.\na =: <^:500 ] 0\n(# f a), # f a", ["1"], "1 1"),
        # so do values whose key would pass 2^20 words: a box shared 2^20 times over, a long list
        ("f =: (3 : '$ y [ echo 1') M.\na =: (2&$@<)^:20 ] 0\n(f a), f a", ["1", "1"], "2 2"),
        ("f =: (3 : '$ y [ echo 1') M.\na =: i. 2e6\n(f a), f a", ["1", "1"], "2000000 2000000"),
        ("f =: (3 : '$ y [ echo 1') M.\na =: i. 1e5\n(f a), f a", ["1"], "100000 100000"),
        # failures are not kept
        ("f =: (3 : '0 [ echo y') M.\nf 1\nf 1", ["1"], "0"),
    ],
)
def test_memo_cache_seen_through_echo(source, seen, display):
    out, shown = echoes(source)
    assert out == seen
    assert (shown or "") == display
