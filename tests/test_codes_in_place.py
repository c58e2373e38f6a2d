"""Index-of into a list that holds each code at its own place (J a., i. n) answers each code,
bounded by the list, and from of such a list answers the index's own character: the same values,
kinds and errors as the general search and selection."""

import numpy as np
import pytest

from conftest import error_of, first_line, run_apl, run_j

# Codes below and past one byte, empty and one-item lists, a table, long lists (the pool).
TEXTS = ["", "a", "hello, world", "é€\x00\xff\u0100🙂", "".join(map(chr, range(300))) * 40,
         "abc" * 100000]


def listed(v):
    v = v.tolist() if hasattr(v, "tolist") else v
    return v if isinstance(v, list) else [v]


def codes_in(x, y):
    """x i. y by Python's own search."""
    first = {}
    for i, c in enumerate(x):
        first.setdefault(c, i)
    return [first.get(c, len(x)) for c in y]


@pytest.mark.parametrize("t", TEXTS, ids=range(len(TEXTS)))
@pytest.mark.parametrize("left", ["a.", "}: a.", "'x' 5} a.", "a. , 'z'", "|. a."])
def test_index_of_byte_characters(t, left):
    x = run_j(left)
    assert run_j(f"3!:0 ({left}) i. {{y}}", t) == 4
    assert listed(run_j(f", ({left}) i. {{y}}", t)) == codes_in(x, t)


GENERAL = [("a. i. 2 3 $ {y}", "(a. , 'z') i. 2 3 $ {y}", 256), ("a. i. {. {y}", "(a. , 'z') i. {. {y}", 256),
           ("(}: a.) i. {y}", "((}: a.) , 'z') i. {y}", 255), ("(i. 256) i. {y}", "((i. 256) , 7) i. {y}", 256),
           ("0 1 i. {y}", "0 1 0 i. {y}", 2), ("0 1 i. {y} > 5", "0 1 0 i. {y} > 5", 2)]


@pytest.mark.parametrize("src, general, bound", GENERAL)
def test_against_general_search(src, general, bound):
    # One more item at the end makes the general table: the same places, one more for none.
    ints = "a." not in src
    y = np.array([-1, 0, 5, 255, 256, 2**40, -2**40] * 3000) if ints else "ab\u0101\xff" * 5000
    assert run_j(f"({src}) -: {bound} <. {general}", y) == 1


def test_index_origin():
    y = "ab\u0101\xff" * 5000
    assert run_apl("((⎕UCS ¯1+⍳256)⍳{y})≡257⌊(⎕UCS 7,⍨¯1+⍳256)⍳{y}", y) == 1
    assert run_apl("(⎕UCS ¯1+⍳256)⍳{y}", y).tolist()[:4] == [98, 99, 257, 256]


INDICES = [[65], [-1, -256, 0, 255], list(range(-256, 256)) * 300, [[1, 2], [-3, 4]], []]


@pytest.mark.parametrize("c", INDICES, ids=range(len(INDICES)))
@pytest.mark.parametrize("y", ["a.", "3 {. a.", "'x' 5} a.", "a. , u: 256 257"])
def test_from_byte_characters(c, y):
    c = np.array(c, dtype=np.int64).reshape(np.shape(c))
    lst = run_j(y)
    n = len(lst)
    ok = (c >= -n) & (c < n)
    if not ok.all():
        assert first_line(error_of("j", f"{{c}} {{ {y}", c)) == first_line(error_of("j", f"{{c}} {{ 'x' 0}} {y}", c))
        return
    assert run_j(f"3!:0 {{c}} {{ {y}", c) == 2
    assert listed(run_j(f"$ {{c}} {{ {y}", c)) == list(c.shape)
    assert run_j(f", {{c}} {{ {y}", c) == "".join(lst[int(i)] for i in c.ravel())


@pytest.mark.parametrize("c", ["65 300 _400", "_257 1", "256 $ 0 1 256", "1000 $ 5 _257"])
def test_from_out_of_range_names_the_first(c):
    # The list with one item changed goes the general way; both name the same index.
    assert first_line(error_of("j", f"({c}) {{ a.")) == first_line(error_of("j", f"({c}) {{ 'x' 0}} a."))


@pytest.mark.parametrize("c", ["1 0 1 1", "65.0 66 _1", "<65", "(<<65 66)", "65", "2 2 $ 1 0 1 1"])
def test_from_other_indices(c):
    # Booleans, floats, boxes and atoms against the same selection from a changed copy of a.
    assert run_j(f"r =. ({c}) {{ a.\nz =. ({c}) {{ 'x' 200}} a.\n(r -: z) *. (3!:0 r) = 3!:0 z") == 1


# Codes at the edges of each form's reading: surrogates, the last code point, the widths'
# bounds and 32 bits.
EDGES = [0, 0xD7FF, 0xD800, 0xDFFF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF, 0x110000, -1, -0x10000, -0x10001,
         0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 1 << 32, -(1 << 31), -(1 << 32), -(1 << 32) + 65]


def outcome(lang, src, *args):
    try:
        return (run_apl if lang == "apl" else run_j)(src, *args)
    except Exception:
        return first_line(error_of(lang, src, *args))


@pytest.mark.parametrize("form", ["u:", "4 u:", "10 u:", "⎕UCS"])
@pytest.mark.parametrize("edge", EDGES)
def test_characters_of_codes_against_floats(form, edge):
    # Floats are read code by code: the general way, which the integers must answer alike.
    lang = "apl" if form == "⎕UCS" else "j"
    codes = np.array([65] * 3000 + [edge, 66], dtype=np.int64)
    floats = "0.5+{c}-0.5" if lang == "apl" else "0.5 + {c} - 0.5"
    assert outcome(lang, f"{form} {{c}}", codes) == outcome(lang, f"{form} {floats}", codes)


# Sizes about where results are streamed past the cache (8 MiB read and written: 699,051 codes
# widened or narrowed), so that both ways and the parts before a vector boundary are compared
# against the general ways.
STREAMED = [699_049, 699_051, 1_000_003]


@pytest.mark.parametrize("n", STREAMED)
def test_characters_to_codes_at_streamed_sizes(n):
    t = ("ab\u0101\xff\x00é🙂" * (n // 7 + 1))[:n]
    codes = [ord(c) for c in t]
    assert run_j("(a. i. {y}) -: 256 <. (a. , 'z') i. {y}", t) == 1
    assert run_j("a. i. {y}", t).tolist() == [min(c, 256) for c in codes]
    assert run_j("3!:0 (3 u: {y}) , a. i. {y}", t) == 4
    for got in (run_j("3 u: {y}", t), run_apl("⎕UCS {y}", t)):
        assert got.tolist() == codes


# Each narrowing way at those sizes: its characters, and where a code fails (placed last) the
# error of its general way: from a changed copy of a. (a gather), the code forms reading floats.
NARROWING = [("j", "{c} { a.", "{c} { 'x' 0} a.", 256), ("j", "u: {c}", "u: 0.5 + {c} - 0.5", 1 << 16),
             ("apl", "⎕UCS {c}", "⎕UCS 0.5+{c}-0.5", None)]


@pytest.mark.parametrize("lang, src, general, wrap", NARROWING)
@pytest.mark.parametrize("n", STREAMED)
@pytest.mark.parametrize("last", [None, 256, -257, 0xD800, -1])
def test_codes_to_characters_at_streamed_sizes(lang, src, general, wrap, n, last):
    c = np.arange(n, dtype=np.int64) % 512 - (256 if wrap else 0)
    if last is not None:
        c[-1] = last
    run = run_apl if lang == "apl" else run_j
    w = c % wrap if wrap else c
    if (wrap and not ((c >= -wrap) & (c < wrap)).all()) or (w < 0).any() or ((w >= 0xD800) & (w < 0xE000)).any():
        assert first_line(error_of(lang, src, c)) == first_line(error_of(lang, general, c))
        return
    got = run(src, c)
    assert type(got) is str and got == "".join(map(chr, w.tolist()))


# A character list reaches Python as one str, in the narrowest storage: ASCII made in one pass,
# anything wider found at whatever block it first shows.
STRS = ["", "a", "\x7f" * 10_000, "\x80", "a" * 4095 + "é", "a" * 4096 + "é", "a" * 9000 + "\u0100" + "b" * 7,
        "a" * 8191 + "🙂", "é" * 5000, "x" * 100_003]


@pytest.mark.parametrize("s", STRS, ids=range(len(STRS)))
def test_character_lists_come_back_as_the_str(s):
    codes = np.array([ord(ch) for ch in s], dtype=np.int64)
    made = [run_j(", {y}", s), run_apl("⎕UCS {c}", codes)]
    if all(ord(ch) < 256 for ch in s):
        made.append(run_j("{c} { a.", codes))
    for back in made:
        assert type(back) is str and back == s
