"""Roll and deal from J and APL: the fixed-seed sequences, the kinds, the errors and the random
link."""
import pytest

import ririvud
from conftest import error_of, first_line, run_apl as _run_apl, run_j as _run_j


def plain(v):
    return v.tolist() if hasattr(v, "tolist") else v


def run_j(source, *args, **kw):
    return plain(_run_j(source, *args, **kw))


def run_apl(source, *args, **kw):
    return plain(_run_apl(source, *args, **kw))


@pytest.mark.parametrize(
    "source, expected",
    [
        ("?. 6 6 6", [2, 1, 5]),
        ("?. 6", 2),
        ("?. 6 6 6 6 6", [2, 1, 5, 1, 1]),
        ("?. 0", 0.8147236863931789),
        ("3 ?. 10", [4, 5, 9]),
        ("5 ?. 5", [4, 2, 0, 1, 3]),
        ("(?. 6 6 6) -: ?. 6 6 6", 1),
        ("?. 1 1 6", [0.0, 0.0, 2.0]),
        ("$ ? ''", [0]),
        ("3!:0 ? ''", 1),
        ("3!:0 ? i. 0", 1),
        ("3!:0 ? 1 1", 8),
        ("3!:0 ? 2 2", 4),
        ("0 ? 5", []),
        ("/:~ 3 ? 3", [0, 1, 2]),
        ("# ~. 1000000 ? 2 ^ 60x", 1000000),
        ("$ 1 2 ?. 5", [2, 2]),
    ],
)
def test_roll_deal_j(source, expected):
    assert run_j(source) == expected


def test_roll_ranges():
    got = run_j("? 0 5")
    assert 0 <= got[0] < 1 and got[1] in (0.0, 1.0, 2.0, 3.0, 4.0)
    assert all(1 <= v <= 6 for v in run_apl("?1000⍴6"))
    assert set(run_apl("?1000⍴2", index_origin=0)) == {0, 1}


@pytest.mark.parametrize(
    "lang, source, message",
    [
        ("j", "? 2.5", "domain error: roll needs whole numbers"),
        ("j", "? _1 0", "domain error: roll needs non-negative numbers"),
        ("apl", "?¯1 0", "domain error: roll needs non-negative numbers"),
        ("apl", "?0", "domain error: ? 0 has no value: the range is empty"),
        ("j", "? 'a'", "domain error: roll needs whole numbers"),
        ("j", "4 ? 3", "domain error: cannot deal 4 distinct value(s) from 3"),
        ("j", "_1 ? 3", "domain error: deal needs non-negative numbers"),
        ("j", "2.5 ? 5", "domain error: the count dealt must be a whole number"),
        ("j", "2 ? 'a'", "domain error: the range dealt from must be a whole number"),
        ("j", "(2^33) ? 2^40", "limit error: a result of 8589934592 elements is past the 4294967296-element ceiling"),
    ],
)
def test_roll_deal_errors(lang, source, message):
    assert first_line(error_of(lang, source)) == message


def test_apl_empty_roll():
    assert run_apl("⍴?⍳0") == [0]


def test_random_link_repeats():
    k = ririvud.compile("apl", "⎕RL←42 ⋄ (?10⍴1000),5?1000")
    first = k.run([], None, False)[0].tolist()
    again = k.run([], None, False)[0].tolist()
    assert first == again
    # the link ends with its run: the next run draws from the shared generator
    free = ririvud.compile("apl", "?20⍴1000000")
    assert free.run([], None, False)[0].tolist() != free.run([], None, False)[0].tolist()


def test_random_link_seed_modulo():
    a = ririvud.compile("apl", "⎕RL←¯1 ⋄ ?5⍴100").run([], None, False)[0].tolist()
    b = ririvud.compile("apl", "⎕RL←4294967295 ⋄ ?5⍴100").run([], None, False)[0].tolist()
    assert a == b
