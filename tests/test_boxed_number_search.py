"""Search on boxes that each hold one number goes through the tolerant buckets of floats; it must
find exactly what comparing every pair of boxes finds (boxes of one-item lists still do that)."""
import random

import pytest

from conftest import run_apl, run_j

# Values within the tolerance of each other, exact integers, booleans, zeros of both signs,
# infinities and NaN, and integers large enough that tolerance alone would join them.
POOL = [0, 1, 2, -1, 0.0, -0.0, 1.0, 1 + 1e-15, 1 - 1e-15, 1 + 1e-9, 3.5, 3.5 * (1 + 2e-14), 1e300,
        1e300 * (1 + 1e-14), float("inf"), float("-inf"), 2**52, 2**52 + 1, 2**62, 2**62 + 1, 7, 7.0]


def _data(seed, n, nan=False):
    rnd = random.Random(seed)
    pool = POOL + ([float("nan")] if nan else [])
    return [rnd.choice(pool) for _ in range(n)]


def _list(v):
    return v.tolist() if hasattr(v, "tolist") else v


J_CASES = [
    # (fast form on boxed scalars, the same on boxed one-item lists, compared as)
    ("~. <\"0 {y}", "~. <\"1 ,. {y}", "; "),
    ("(<\"0 {x}) i. <\"0 {y}", "(<\"1 ,. {x}) i. <\"1 ,. {y}", ""),
    ("(<\"0 {y}) e. <\"0 {x}", "(<\"1 ,. {y}) e. <\"1 ,. {x}", ""),
    ("~: <\"0 {y}", "~: <\"1 ,. {y}", ""),
    ("#/.~ <\"0 {y}", "#/.~ <\"1 ,. {y}", ""),
    ("(<\"0 {x}) -. <\"0 {y}", "(<\"1 ,. {x}) -. <\"1 ,. {y}", "; "),
]


@pytest.mark.parametrize("seed", range(4))
@pytest.mark.parametrize("fast, slow, raze", J_CASES)
def test_j_boxed_numbers_find_what_pairs_find(seed, fast, slow, raze):
    x, y = _data(seed, 40), _data(seed + 100, 60)
    args = (x, y) if "{x}" in fast else (y,)
    a = run_j(raze + fast, *args)
    b = run_j(raze + slow, *args)
    assert _list(a) == _list(b) or repr(a) == repr(b)


@pytest.mark.parametrize("seed", range(3))
def test_apl_boxed_numbers_find_what_pairs_find(seed):
    x, y = _data(seed, 40, nan=False), _data(seed + 7, 60)
    for fast, slow in [("(⊂¨X)⍳⊂¨Y", "(,¨X)⍳,¨Y"), ("≢∪⊂¨Y", "≢∪,¨Y"), ("(⊂¨Y)∊⊂¨X", "(,¨Y)∊,¨X")]:
        src = "X←{x} ⋄ Y←{y} ⋄ "
        assert _list(run_apl(src + fast, x, y)) == _list(run_apl(src + slow, x, y))


def test_nan_boxes_keep_the_rules_of_each_verb_and_exact_match_keeps_its_own():
    y = [1.0, float("nan"), float("nan"), 1]
    assert _list(run_j("~: <\"0 {y}", y)) == [1, 1, 0, 0]
    assert _list(run_j("(<\"0 {y}) i. <\"0 {y}", y)) == [0, 4, 4, 0]  # a search never matches a NaN
    assert _list(run_j("~:!.0 <\"0 {y}", [1.0, 1 + 1e-15, 1])) == [1, 1, 0]
