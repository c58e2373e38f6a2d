"""Scalar functions over whole arrays of booleans, small and large integers and characters: the
truth functions (m b., the boolean dyads, LCM and GCD of booleans, J's boolean arithmetic), the
bit-wise functions, LCM and GCD of integers, character comparisons and the boolean monads, against
element-by-element answers, at lengths that end inside a vector and past the pool's threshold."""
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import ririvud
from conftest import error_of, first_line

LENGTHS = (1, 37, 300_001)  # one, no whole vector at its end, more than a pool's chunk


def run(lang, source, *args):
    return ririvud.compile(lang, source).run(list(args), None, False)[0]


def bools(n, seed):
    return np.random.default_rng(seed).random(n) < 0.5


def as_list(v):
    return v.tolist() if hasattr(v, "tolist") else [v] if not isinstance(v, list) else v


def truth(m, x, y):
    return bool((m >> (3 - (2 * int(x) + int(y)))) & 1)


@pytest.mark.parametrize("n", LENGTHS)
@pytest.mark.parametrize("m", range(16))
def test_truth_tables_on_booleans(m, n):
    x, y = bools(n, 1), bools(n, 2)
    want = [truth(m, a, b) for a, b in zip(x, y)]
    got = run("j", "{x} " + str(m) + " b. {y}", x, y)  # NumPy booleans
    assert (got.dtype, got.tolist()) == ("boolean", want)
    made = run("j", "(0 < {x}) " + str(m) + " b. 0 < {y}", x.astype(np.int64), y.astype(np.int64))
    assert made.tolist() == want
    # integers that hold 0 and 1, and one atom against the list
    assert run("j", "{x} " + str(m) + " b. {y}", x.astype(np.int64), y.astype(np.int64)).tolist() == want
    assert as_list(run("j", "1 (" + str(m) + " b.) {y}", y)) == [truth(m, 1, b) for b in y]


@pytest.mark.parametrize("source", ["1 0 2 (1 b.) 1 1 1", "0 1 (6 b.) 0 1.5", "0 1 (9 b.) 'ab'"])
def test_truth_tables_refuse_other_values(source):
    assert first_line(error_of("j", source)).startswith("domain error")


@pytest.mark.parametrize("n", (1, 37, 1001))
@pytest.mark.parametrize("m", range(16, 32))
def test_bitwise_functions_on_integers(m, n):
    rng = np.random.default_rng(m)
    x = rng.integers(-2**63, 2**63 - 1, n, dtype=np.int64)
    y = rng.integers(-2**63, 2**63 - 1, n, dtype=np.int64)
    f = m - 16

    def bits(a, b):
        r = 0
        for k, (p, q) in enumerate(((0, 0), (0, 1), (1, 0), (1, 1))):
            if (f >> (3 - k)) & 1:
                r |= (a if p else ~a) & (b if q else ~b)
        return r

    got = run("j", "{x} " + str(m) + " b. {y}", x, y)
    assert (got.dtype, got.tolist()) == ("integer", [bits(int(a), int(b)) for a, b in zip(x, y)])
    b = bools(n, 3)
    assert as_list(run("j", "{x} " + str(m) + " b. {y}", b, y)) == [bits(int(a), int(c)) for a, c in zip(b, y)]


# (language, spelling, element answer) of the dyads that two booleans answer with booleans
BOOLEAN_DYADS = [
    ("j", "*.", lambda a, b: a and b), ("j", "+.", lambda a, b: a or b), ("j", "*", lambda a, b: a and b),
    ("j", "<.", lambda a, b: a and b), ("j", ">.", lambda a, b: a or b), ("j", "^", lambda a, b: a or not b),
    ("j", "|", lambda a, b: b and not a), ("j", "!", lambda a, b: b or not a),
    ("j", "+:", lambda a, b: not (a or b)), ("j", "*:", lambda a, b: not (a and b)),
    ("apl", "∧", lambda a, b: a and b), ("apl", "∨", lambda a, b: a or b),
    ("apl", "⍱", lambda a, b: not (a or b)), ("apl", "⍲", lambda a, b: not (a and b)),
]


@pytest.mark.parametrize("n", LENGTHS)
@pytest.mark.parametrize("lang, spelling, f", BOOLEAN_DYADS)
def test_boolean_dyads_give_booleans(lang, spelling, f, n):
    x, y = bools(n, 4), bools(n, 5)
    got = run(lang, "{x} " + spelling + " {y}", x, y)
    assert (got.dtype, got.tolist()) == ("boolean", [bool(f(a, b)) for a, b in zip(x, y)])
    assert as_list(run(lang, "{x} " + spelling + " 1", x)) == [bool(f(a, True)) for a in x]


def test_apl_arithmetic_on_booleans_stays_integer():
    assert run("apl", "{x} × {y}", np.array([0, 1, 1]) > 0, np.array([1, 1, 0]) > 0).dtype == "integer"


@pytest.mark.parametrize("bitwise, f", [("∧", lambda a, b: a & b), ("∨", lambda a, b: a | b),
                                        ("⍲", lambda a, b: ~(a & b)), ("⍱", lambda a, b: ~(a | b)),
                                        ("=", lambda a, b: ~(a ^ b)), ("≠", lambda a, b: a ^ b)])
def test_apl_bitwise_dyads_on_lists(bitwise, f):
    x = np.random.default_rng(6).integers(-10**12, 10**12, 1001)
    y = np.random.default_rng(7).integers(-10**12, 10**12, 1001)
    assert run("apl", "{x} ⊤" + bitwise + " {y}", x, y).tolist() == [f(int(a), int(b)) for a, b in zip(x, y)]


def reference_gcd(a, b, tolerant):
    if tolerant and a == 0:
        return b
    if tolerant and b == 0:
        return a
    return math.gcd(a, b)


def reference_lcm(a, b, tolerant):
    g = reference_gcd(a, b, tolerant)
    return 0 if g == 0 else a // g * b


@pytest.mark.parametrize("lang, tolerant", [("j", False), ("apl", True)])
@pytest.mark.parametrize("n, hi", [(37, 100), (300_001, 100), (1001, 3 * 10**9), (1001, 2**62)])
def test_gcd_and_lcm_of_integers(lang, tolerant, n, hi):
    rng = np.random.default_rng(n)
    x, y = rng.integers(-hi, hi, n), rng.integers(-hi, hi, n)
    x[::7] = 0
    gcd, lcm = ("+.", "*.") if lang == "j" else ("∨", "∧")
    got = run(lang, "{x} " + gcd + " {y}", x, y)
    assert (got.dtype, got.tolist()) == ("integer", [reference_gcd(int(a), int(b), tolerant) for a, b in zip(x, y)])
    want = [reference_lcm(int(a), int(b), tolerant) for a, b in zip(x, y)]
    got = run(lang, "{x} " + lcm + " {y}", x, y)
    if all(-2**63 <= v < 2**63 for v in want):
        assert (got.dtype, got.tolist()) == ("integer", want)
    else:  # one answer past 64 bits makes every answer a float
        assert (got.dtype, got.tolist()) == ("float", [float(v) for v in want])


@pytest.mark.parametrize("source, expected", [
    ("_9223372036854775808 +. 0 6", [9.223372036854775808e18, 2.0]),
    ("_9223372036854775808 *. 1 _1", [-9.223372036854775808e18, 9.223372036854775808e18]),
    ("0 1 +. _9223372036854775807", [9223372036854775807, 1]),
    ("12 _18 0 7 *. 18 12 5 0", [36, -36, 0, 0]),
    ("(1 0 1 > 0) +. 6 0 _4", [1, 0, 1]),
    ("(0 ~: 300001 $ 1 0 1) 22 b. 300001 $ 6 _1", [(i % 3 != 1) ^ (6 if i % 2 == 0 else -1) for i in range(300001)]),
])
def test_gcd_and_lcm_edges(source, expected):
    assert run("j", source).tolist() == expected


@pytest.mark.parametrize("lang, spelling, f", [("j", "=", np.equal), ("j", "~:", np.not_equal), ("apl", "=", np.equal),
                                               ("apl", "<", np.less), ("apl", "≥", np.greater_equal),
                                               ("apl", "≠", np.not_equal)])
@pytest.mark.parametrize("n", LENGTHS)
def test_character_comparisons(lang, spelling, f, n):
    rng = np.random.default_rng(8)
    a, b = (rng.choice(np.array([97, 98, 233, 0x4E2D, 0x1F600], dtype=np.uint32), n) for _ in range(2))
    text = lambda c: c.tobytes().decode("utf-32-le")
    ex = ["j_unicode_strings"] if lang == "j" else None
    k = ririvud.compile(lang, "{x} " + spelling + " {y}", extensions=ex)
    got = k.run([text(a), text(b)], None, False)[0]
    assert as_list(got) == f(a, b).tolist()
    first = ririvud.compile(lang, "(0 { {x}) " + spelling + " {y}" if lang == "j" else "(↑{x}) " + spelling + " {y}")
    assert as_list(first.run([text(a), text(b)], None, False)[0]) == f(a[0], b).tolist()


@pytest.mark.parametrize("n", LENGTHS)
def test_boolean_monads(n):
    y = bools(n, 9)
    for lang, spelling in (("j", "-."), ("apl", "~")):
        got = run(lang, spelling + " {y}", y)
        assert (got.dtype, as_list(got)) == ("boolean", [not v for v in y])
    for spelling, f in (("-", lambda v: -v), (">:", lambda v: v + 1), ("<:", lambda v: v - 1), ("+:", lambda v: 2 * v)):
        got = run("j", spelling + " {y}", y)
        assert (got.dtype, as_list(got)) == ("integer", [f(int(v)) for v in y])


@pytest.mark.parametrize("source, args, expected", [
    ("~ {y}", [np.array([0, 1, 1, 0])], [1, 0, 0, 1]),
    ("~ {y}", [np.array([0.0, 1.0])], [1, 0]),
    ("<. {y}", [np.array([1.5, -1.5, 2.9999999999999996, 1e300])], [1, -2, 3, 1e300]),
    (">. {y}", [np.array([1.5, -1.5, np.inf])], [2, -1, np.inf]),
    ("^ {y}", [np.array([0, 1, 2])], [1.0, math.exp(1), math.exp(2)]),
])
def test_monads_on_lists(source, args, expected):
    lang = "apl" if source.startswith("~") else "j"
    assert run(lang, source, *args).tolist() == expected


@pytest.mark.parametrize("y", [np.array([0, 1, 2]), np.array([0, 1, 0.5])])
def test_not_refuses_other_values(y):
    with pytest.raises(ririvud.VornError, match="logical negation needs values of 0 or 1"):
        run("apl", "~ {y}", y)


LEVELS_SCRIPT = """
import numpy as np, ririvud
rng = np.random.default_rng(11)
x, y = rng.random(100_003) < 0.5, rng.random(100_003) < 0.5
i, k = rng.integers(-2**40, 2**40, 100_003), rng.integers(-2**40, 2**40, 100_003)
c = ''.join(rng.choice(list('abé中'), 100_003))
d = ''.join(rng.choice(list('abé中'), 100_003))
run = lambda lang, s, *a: ririvud.compile(lang, s).run(list(a), None, False)[0]
parts = [run('j', '{x} ' + str(m) + ' b. {y}', x, y).tolist() for m in range(16)]
parts += [run('j', '{x} ' + str(m) + ' b. {y}', i, k).tolist() for m in (17, 22, 23, 29)]
parts += [run('apl', '{x} < {y}', c, d).tolist(), run('j', '{x} +. {y}', i, k).tolist()]
f = i * (1 + rng.choice([0, 1e-15, -1e-15, 1e-9], 100_003))
parts += [run('j', s + ' {y}', f).tolist() for s in ('<.', '>.')] + [run('apl', '⌊{y}', f).tolist()]
import hashlib
print(hashlib.sha256(repr(parts).encode()).hexdigest())
"""


def test_same_answers_at_every_level():
    outs = set()
    for level in ("baseline", "v2", "v3", "max"):
        env = dict(os.environ, ROZUZAZ_EDU_VUZEZ=level)
        out = subprocess.run([sys.executable, "-c", LEVELS_SCRIPT], env=env, capture_output=True, text=True, check=True)
        outs.add(out.stdout.strip())
    assert len(outs) == 1


def tolerant_floor(x, ct, rule):
    """The floor of x under J's rule, APL's shifted rule or APL's scaled rule."""
    c = math.ceil(x)
    if rule == "j":
        return c if c == x or ct * min(abs(x), abs(c)) > abs(x - c) else math.floor(x)
    if rule == "scaled":
        return c if c - x <= ct * max(abs(x), 1.0) else math.floor(x)
    return math.floor(x + ct)


@pytest.mark.parametrize("rule", ["j", "shifted", "scaled"])
def test_floor_and_ceiling_of_floats_near_whole_numbers(rule):
    rng = np.random.default_rng(12)
    whole = rng.integers(-10**6, 10**6, 1003).astype(float)
    y = whole + rng.choice([0.0, 1e-15, -1e-15, 1e-9, -1e-9, 0.5, -0.5], 1003) * np.maximum(np.abs(whole), 1)
    ct = 5.684341886080802e-14 if rule == "j" else 1e-13
    if rule == "j":
        floor, ceil = (ririvud.compile("j", s + " {y}") for s in ("<.", ">."))
    else:
        kw = {"floor_rule": "scaled"} if rule == "scaled" else {}
        floor, ceil = (ririvud.compile("apl", s + "{y}", **kw) for s in ("⌊", "⌈"))
    got = floor.run([y], None, False)[0]
    assert (got.dtype, got.tolist()) == ("integer", [tolerant_floor(v, ct, rule) for v in y])
    assert ceil.run([y], None, False)[0].tolist() == [-tolerant_floor(-v, ct, rule) for v in y]
