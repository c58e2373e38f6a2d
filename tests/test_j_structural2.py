"""Ordering, nub, searches, match and products from J."""
import math
import os
import subprocess
import sys

import pytest

from conftest import display_of, error_of, first_line, run_j as _run_j


def _plain(v):
    return v.tolist() if hasattr(v, "tolist") else v


def run_j(source, *args):
    return _plain(_run_j(source, *args))


@pytest.mark.parametrize(
    "source, expected",
    [
        ("/: 3 1 2", [1, 2, 0]),
        ("\\: 3 1 3", [0, 2, 1]),
        ("/:~ 2.5 _1 0 3", [-1.0, 0.0, 2.5, 3.0]),
        ("/: 1;'a';2 3", [0, 2, 1]),
        ("~. 3 1 3 2 1", [3, 1, 2]),
        ("1 2 3 i. 3 5", [2, 3]),
        ("'abc' i. 'cx'", [2, 3]),
        ("3 e. 1 2 3", True),
        ("1 2 3 -: 1 2 3.0", True),
        ("_. -: _.", True),
        ("(2 3 $ i. 6) +/ . * 3 2 $ i. 6", [[10, 13], [28, 40]]),
    ],
)
def test_j_values(source, expected):
    assert run_j(source) == expected


def test_j_sort_errors():
    assert first_line(error_of("j", "'ab' /: 2 0 1")).endswith("index 2 is out of range: the argument has 2 items")
    assert "the argument has 1 item" in error_of("j", "'a' /: 0 1")


def test_j_large_searches_agree_with_python():
    hay = [(i * 7919) % 100003 for i in range(200000)]
    keys = list(range(0, 200000, 997))
    first = {}
    for i, v in enumerate(hay):
        first.setdefault(v, i)
    assert run_j("{x} i. {y}", hay, keys) == [first.get(k, len(hay)) for k in keys]
    floats = [v * 0.25 for v in hay]
    fkeys = [k * 0.25 for k in keys]
    assert run_j("{x} i. {y}", floats, fkeys) == [first.get(k, len(hay)) for k in keys]


def test_j_large_grade_is_stable():
    data = [(i * 37) % 101 for i in range(100000)]
    want = sorted(range(len(data)), key=lambda i: data[i])
    assert run_j("/: {y}", data) == want
    assert run_j("\\: {y}", data) == sorted(range(len(data)), key=lambda i: -data[i])
    floats = [math.nan if v == 5 else v - 50.5 for v in data]
    got = run_j("/: {y}", floats)
    assert [floats[i] for i in got[:-1000]] == sorted(v for v in floats if not math.isnan(v))[: len(got) - 1000]


def test_j_exact_matrix_products():
    assert run_j("(2 2 $ 1x 2 3 4) +/ . * 2 2 $ 5 6 7 8") == [[19, 22], [43, 50]]
    assert display_of("j", "3!:0 (1 2 $ 1r2 1r3) +/ . * 2 1 $ 2 3") == "128"


def test_j_float_matrix_product_matches_python():
    a = [[(i * 3 + j) * 0.5 for j in range(7)] for i in range(5)]
    b = [[(i - j) * 0.25 for j in range(3)] for i in range(7)]
    want = [[sum(a[i][t] * b[t][j] for t in range(7)) for j in range(3)] for i in range(5)]
    assert run_j("{x} +/ . * {y}", a, b) == want


def _scaled(i, j, q):
    return math.ldexp(((i * 7919 + j * 104729) % 2003) - 1001, (i * 31 + j * 17) % 41 - 20) / q


def test_j_large_float_matrix_product_sums_in_order():
    # Large enough to run in row blocks on the pool, with leftover rows and columns at every
    # vector width; each element must equal the plain left-to-right sum bit for bit.
    R, k, C = 71, 261, 43
    a = [[_scaled(i, t, 3.0) for t in range(k)] for i in range(R)]
    b = [[_scaled(t, j, 7.0) for j in range(C)] for t in range(k)]
    want = []
    for i in range(R):
        row = []
        for j in range(C):
            s = 0.0
            for t in range(k):
                s += a[i][t] * b[t][j]
            row.append(s)
        want.append(row)
    assert run_j("{x} +/ . * {y}", a, b) == want


# The second pair is large enough to run in row blocks, with a short last inner block and
# columns past the widest column step; at most thread counts the blocks share one copy of the
# right argument's strips, at 8 threads each copies its own.
_PRODUCT = (
    "a =. 37 150 $ 0.001 * 1009 | 7 * i. 5550\n"
    "b =. 150 45 $ 3 %~ 1013 | 11 * i. 6750\n"
    "c =. (37 150 $ 1009 | 7 * i. 5550) +/ . * 150 45 $ _506 + 1013 | 11 * i. 6750\n"
    "d =. 300 1300 $ 0.001 * 1009 | 7 * i. 390000\n"
    "e =. 1300 230 $ 3 %~ 1013 | 11 * i. 299000\n"
    "(a +/ . * b) ; c ; d +/ . * e"
)


def _product_with(env_extra):
    code = (
        "import ririvud\n"
        f"f, i, g = ririvud.compile('j', {_PRODUCT!r}).run([], None, False)[0].tolist()\n"
        "print([[x.hex() for x in r] for r in f + g], i)\n"
    )
    env = dict(os.environ, **env_extra)
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True).stdout


@pytest.mark.parametrize(
    "source",
    [
        # Row blocks sharing strips, a short last inner block, leftover columns; exact, so any
        # misplaced block, strip or column shows.
        "a =. 300 1300 $ _500 + 1009 | 7 * i. 390000\n"
        "b =. 1300 230 $ _506 + 1013 | 11 * i. 299000\n"
        "(a +/ . * b) -: a (+/@:*\"1)\"1 _ |: b",
        # Products of cells that run on the pool at once, each in row blocks of its own, some
        # started on a thread while it waits for the blocks of another.
        "a =. 16 400 150 $ 0.001 * 1009 | 7 * i. 960000\n"
        "b =. 16 150 230 $ 3 %~ 1013 | 11 * i. 552000\n"
        "(a +/ . *\"2 b) -: a (+/@:*\"1)\"1 2 |:\"2 b",
        "a =. 16 400 150 $ _500 + 1009 | 7 * i. 960000\n"
        "b =. 16 150 230 $ _506 + 1013 | 11 * i. 552000\n"
        "(a +/ . *\"2 b) -: a (+/@:*\"1)\"1 2 |:\"2 b",
    ],
)
def test_large_products_match_the_cellwise_sums(source):
    assert run_j(source) is True


def test_matrix_product_same_bits_at_every_level_and_thread_count():
    base = _product_with({"REVERAR_ODURIZA": "1", "ROZUZAZ_EDU_VUZEZ": "baseline"})
    for threads, level in [("1", "v1"), ("4", "v2"), ("3", "v3"), ("8", "v4"), ("5", "max")]:
        assert _product_with({"REVERAR_ODURIZA": threads, "ROZUZAZ_EDU_VUZEZ": level}) == base


# ---- two lists into a table: stitch, laminate and the APL laminates ----

STITCH_KINDS = ["1 0 1 1 0", "3 _4 5 6 7", "1.5 _2 0 3 __", "1j2 3 0j_1 4 5", "'abcde'", "1x 2 3 4 50000000000000000000x",
                "1r2 3 4 5 6", "s: ' a b c d e'", "1;'a';3;(<4);5", "1 0 1 1 0 + 0 0 0 0 0.5"]


def _outcome(source):
    try:
        r = _run_j(source)
    except Exception as e:  # the same error on both paths
        return ("error", first_line(str(e)))
    return ("value", r.tolist() if hasattr(r, "tolist") else r)


@pytest.mark.parametrize("x", STITCH_KINDS)
@pytest.mark.parametrize("y", ["|. {x}", "1 0 0 1 1", "2.5 1 0 1 1", "{x} , {x}", "}. {x}"])
def test_stitch_of_two_lists_is_the_pairs_of_items(x, y):
    """On every kind, beside its own kind or another, or a list of another length: stitch
    answers what joining the items pair by pair answers, and the transposed lamination too."""
    left, right = f"({x})", "(" + y.replace("{x}", f"({x})") + ")"
    want = _outcome(f"{left} ,\"0 {right}")
    assert _outcome(f"{left} ,. {right}") == want
    if want[0] == "value":
        assert _outcome(f"|: {left} ,: {right}") == want


def test_long_stitches_of_every_width_across_chunks():
    import numpy as np
    import ririvud
    rng = np.random.default_rng(2)
    for n in (1, 2, 3, 17, 65537, 300001):
        for a in (rng.random(n) < 0.5, rng.integers(-9, 9, n), rng.random(n), rng.random(n) + 1j * rng.random(n)):
            b = a[::-1].copy()
            got = _run_j("{x} ,. {y}", a, b)
            assert np.array_equal(np.asarray(got.tolist()), np.column_stack([a, b])), (n, a.dtype)
            apl = ririvud.compile("apl", "{x},[1.5]{y}").run([a, b], None, False)[0]
            assert np.array_equal(np.asarray(apl.tolist()), np.column_stack([a, b]))
            apl = ririvud.compile("apl", "{x},[0.5]{y}").run([a, b], None, False)[0]
            assert np.array_equal(np.asarray(apl.tolist()), np.stack([a, b]))
        text = "".join(chr(97 + int(v)) for v in rng.integers(0, 26, n))
        got = _run_j("{x} ,. |. {x}", text)
        assert ["".join(r) for r in got.tolist()] == [p + q for p, q in zip(text, text[::-1])] if n > 1 else True
    # A table beside a list, and a list beside a table: short rows of three, by the same kernels.
    m = rng.integers(-5, 5, (70001, 2))
    v = rng.integers(-5, 5, 70001)
    assert np.array_equal(np.asarray(_run_j("{x} ,. {y}", m, v).tolist()), np.column_stack([m, v]))
    assert np.array_equal(np.asarray(_run_j("{x} ,. {y}", v, m).tolist()), np.column_stack([v, m]))
