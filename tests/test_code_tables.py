"""Searches, nub and sorts of booleans, integers and characters whose codes span a short range
(answered through a table indexed by the code, or by counting) agree with plain Python
references, beside codes spread too widely for a table and kinds that never meet."""
import numpy as np
import pytest

from conftest import run_apl, run_j

RNG = np.random.default_rng(69)


def text(n, first, span):
    return "".join(chr(c) for c in RNG.integers(first, first + span, n))


def as_list(v):
    return list(v) if isinstance(v, str) else np.asarray(v.tolist() if hasattr(v, "tolist") else v).tolist()


# Narrow alphabets index a table; the wide one (a few codes far apart) is hashed.
ALPHABETS = {
    "letters": (ord("a"), 26),
    "one code": (ord("q"), 1),
    "beyond bytes": (0x3B1, 40),
    "astral": (0x1F600, 80),
}
SIZES = [1, 7, 64, 65, 100003]


def wide(n):
    return "".join(RNG.choice(["a", "\u4e00", "\U0001f600", "z", "\U0010fff0"], n))


def texts(n):
    out = {name: text(n, *a) for name, a in ALPHABETS.items()}
    out["wide"] = wide(n)
    return out


@pytest.mark.parametrize("n", SIZES)
@pytest.mark.parametrize("alphabet", list(ALPHABETS) + ["wide"])
def test_char_search_and_nub(n, alphabet):
    hay = texts(max(1, n // 3))[alphabet][: max(1, n // 3)]
    nee = texts(n)[alphabet] + "!"  # one needle never found
    first = {}
    for i, c in enumerate(hay):
        first.setdefault(c, i)
    assert as_list(run_j("{x} i. {y}", hay, nee)) == [first.get(c, len(hay)) for c in nee]
    assert as_list(run_j("{x} e. {y}", nee, hay)) == [int(c in first) for c in nee]
    assert as_list(run_apl("{x} ⍳ {y}", hay, nee)) == [first.get(c, len(hay)) + 1 for c in nee]
    assert as_list(run_apl("{x} ∊ {y}", nee, hay)) == [int(c in first) for c in nee]
    assert run_j("{x} -. {y}", nee, hay) == "".join(c for c in nee if c not in first)
    assert run_j("~. {y}", nee) == "".join(dict.fromkeys(nee))
    assert run_apl("∪ {y}", nee) == "".join(dict.fromkeys(nee))


@pytest.mark.parametrize(
    "source, expected",
    [
        ("'abc' i. 97 98", [3, 3]),  # characters never meet numbers
        ("97 98 i. 'ab'", [2, 2]),
        ("(1 0 1 = 1) i. 0 1 2", [1, 0, 3]),  # booleans and integers meet by value
        ("2 0 1 i. 1 = 1 0", [2, 1]),
        ("(1 0 = 1) e. 5 1", [1, 0]),
        ("'' i. 'ab'", [0, 0]),
        ("'ab' i. ''", []),
        ("~. ''", ""),
        ("~. 1 0 0 1 = 1", [1, 0]),
        ("'abcab' -. 'b'", "aca"),
        ("'abc' -. 1 2", "abc"),
        ("(2 2 $ 'abcd') i. 'cd'", 1),  # rows, not atoms
    ],
)
def test_kinds_and_edges(source, expected):
    got = run_j(source)
    assert (got if isinstance(got, str) else as_list(got)) == expected


@pytest.mark.parametrize("n", [64, 65, 1000, 200001])
@pytest.mark.parametrize("alphabet", ["letters", "one code", "astral", "wide"])
@pytest.mark.parametrize("down", [False, True])
def test_char_sort_and_grade(n, alphabet, down):
    s = texts(n)[alphabet][:n]
    want = "".join(sorted(s, reverse=down))
    assert run_j(("\\:~ {y}" if down else "/:~ {y}"), s) == want
    order = sorted(range(n), key=lambda i: s[i], reverse=False) if not down else \
        sorted(range(n), key=lambda i: -ord(s[i]))
    assert as_list(run_j(("\\: {y}" if down else "/: {y}"), s)) == order


@pytest.mark.parametrize("n", [64, 65, 1000, 300001])
@pytest.mark.parametrize("down", [False, True])
def test_boolean_sort(n, down):
    b = RNG.random(n) < 0.3
    got = run_j(("\\:~ {y}" if down else "/:~ {y}"), b)
    assert got.tolist() == sorted(b.astype(int).tolist(), reverse=down)
    assert run_j("3!:0 /:~ {y}", b) == 1  # stays boolean
