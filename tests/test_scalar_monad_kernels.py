"""The whole-array scalar monads against NumPy's element rules, on data long enough for the pool,
with special values on both sides of chunk and block edges, at every thread count and level."""
import json
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import ririvud

N = 3 * 65536 + 77  # past the parallel threshold, not a multiple of any chunk
EDGES = [0, 1, 4095, 4096, 4097, 65535, 65536, 65537, N // 2, N - 2, N - 1]
SPECIAL = [math.nan, math.inf, -math.inf, -0.0, 0.0, 1e308, -1e308, 5e-324, 1e-310]


def _floats():
    y = np.random.default_rng(3).random(N) * 8 - 4
    for i, at in enumerate(EDGES):
        y[at] = SPECIAL[i % len(SPECIAL)]
    return y


FLOAT_MONADS = [
    ("-", np.negative),
    ("*:", np.square),
    ("|", np.abs),
    (">:", lambda a: a + 1),
    ("<:", lambda a: a - 1),
    ("+:", lambda a: a + a),
    ("-:", lambda a: a * 0.5),
    ("-.", lambda a: 1 - a),
]


def _same(got, want):
    """Equal bit for bit, NaNs wherever the rule gives one (of any payload)."""
    got = np.asarray(got, dtype=np.float64)
    nan = np.isnan(want)
    return np.array_equal(np.isnan(got), nan) and np.array_equal(got[~nan].view(np.int64), want[~nan].view(np.int64))


@pytest.mark.parametrize("spelling, rule", FLOAT_MONADS)
def test_float_monads_match_the_element_rule(spelling, rule):
    y = _floats()
    got = ririvud.compile("j", spelling + " {y}").run([y], None, False)[0]
    with np.errstate(all="ignore"):  # the data overflows on purpose
        want = rule(y)
    assert _same(got.tolist(), want)


def test_square_root_and_exponential_are_the_library_functions():
    y = np.abs(_floats())
    y[EDGES[2]] = math.inf
    roots = ririvud.compile("j", "%: {y}").run([y], None, False)[0].tolist()
    exps = ririvud.compile("j", "^ {y}").run([y], None, False)[0].tolist()
    for i in EDGES + list(range(0, N, 9973)):
        assert roots[i] == math.sqrt(y[i]) or math.isnan(y[i])
        want = math.exp(y[i]) if y[i] < 709 else math.inf
        assert exps[i] == want or math.isnan(y[i])


def _library_exp(v):
    try:
        return math.exp(v)
    except OverflowError:
        return math.inf


def _exp_data(seed):
    """The whole range and past both ends, with the special values at the edges."""
    y = np.random.default_rng(seed).random(N) * 1460 - 748
    for i, at in enumerate(EDGES):
        y[at] = (SPECIAL + [708.0, -708.0, 709.782712893384, -745.1332191019411])[i % (len(SPECIAL) + 4)]
    return y


EXPONENTIALS = [("j", "^ {y}"), ("apl", "*{y}"), ("j", "^ 1 * {y}"), ("apl", "*1×{y}")]


@pytest.mark.parametrize("lang, src", EXPONENTIALS)
def test_exponential_has_the_library_bits(lang, src):
    y = _exp_data(6)
    got = ririvud.compile(lang, src).run([y], None, False)[0]
    assert _same(got.tolist(), np.array([_library_exp(v) for v in y]))


@pytest.mark.parametrize("threads, level", [("1", "baseline"), ("3", "v2"), ("2", "v3"), ("4", "max")])
def test_exponential_has_the_library_bits_at_every_level(threads, level):
    code = (
        "import math, numpy as np, ririvud\n"
        "from test_scalar_monad_kernels import EXPONENTIALS, _exp_data, _library_exp, _same\n"
        "y = _exp_data(8)\n"
        "want = np.array([_library_exp(v) for v in y])\n"
        "print(all(_same(ririvud.compile(l, s).run([y], None, False)[0].tolist(), want) for l, s in EXPONENTIALS))\n"
    )
    env = dict(os.environ, REVERAR_ODURIZA=threads, ROZUZAZ_EDU_VUZEZ=level)
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(__file__), env.get("PYTHONPATH", "")])
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "True"


@pytest.mark.parametrize("at", EDGES)
@pytest.mark.parametrize("planted", [-2.25, -math.inf, -5e-324, math.nan, -0.0])
def test_square_root_turns_complex_only_for_a_negative_element(at, planted):
    y = np.abs(np.random.default_rng(4).random(N) * 8)
    y[at] = planted
    got = ririvud.compile("j", "%: {y}").run([y], None, False)[0]
    if planted < 0:  # a negative anywhere makes every root complex
        roots = np.asarray(got.tolist(), dtype=complex)
        assert roots[at] == complex(0, math.sqrt(-planted))
        assert roots[at - 1 if at else 1] == math.sqrt(y[at - 1 if at else 1])
    else:
        assert got.dtype == "float"
        assert _same(got.tolist(), np.sqrt(y))


@pytest.mark.parametrize(
    "spelling, rule",
    [("-", lambda v: -v), ("|", abs), ("*:", lambda v: v * v), (">:", lambda v: v + 1), ("<:", lambda v: v - 1),
     ("+:", lambda v: v + v), ("-.", lambda v: 1 - v)],
)
@pytest.mark.parametrize("extreme", [None, 2**63 - 1, -2**63, 3037000500])
def test_integer_monads_go_to_floats_only_on_overflow(spelling, rule, extreme):
    y = np.arange(N, dtype=np.int64) - N // 2
    if extreme is not None:
        y[EDGES[6]] = extreme
    exact = [rule(int(v)) for v in y]
    got = ririvud.compile("j", spelling + " {y}").run([y], None, False)[0]
    if all(-2**63 <= v < 2**63 for v in exact):
        assert got.dtype == "integer" and got.tolist() == exact
    else:
        assert got.dtype == "float" and got.tolist() == [rule(float(v)) for v in y]


PROGRAM = "(- , *: , | , %: , ^ , >: , % , -:) {y}"


def _digest(env_extra):
    code = (
        "import json, math, numpy as np, ririvud\n"
        f"y = np.abs(np.random.default_rng(5).random({N}) * 8 - 4); y[7] = math.nan; y[65536] = math.inf\n"
        f"r = ririvud.compile('j', {PROGRAM!r}).run([y], None, False)[0]\n"
        "print(json.dumps(np.asarray(r.tolist()).view(np.int64)[::97].tolist()))\n"
    )
    env = dict(os.environ, **env_extra)
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def test_same_bits_across_threads_and_levels():
    base = _digest({"REVERAR_ODURIZA": "1", "ROZUZAZ_EDU_VUZEZ": "baseline"})
    for threads, level in [("4", "max"), ("3", "v2"), ("2", "v3")]:
        assert _digest({"REVERAR_ODURIZA": threads, "ROZUZAZ_EDU_VUZEZ": level}) == base
