"""Fused chains of scalar primitives: the same values and errors as the plain chains, over
small and large data, and the explanation of fused kernels."""
import math
import struct

import numpy as np
import pytest

import ririvud
from conftest import error_of, first_line


def run(src, *args):
    args = [a.tolist() if isinstance(a, np.ndarray) else a for a in args]
    value = ririvud.compile("j", src).run(list(args), None, False)[0]
    return value.tolist() if hasattr(value, "tolist") else value


def plain(src):
    """The same program with every scalar verb at rank 0, which the fusion pass leaves alone."""
    out = []
    for word in src.split(" "):
        out.append('(' + word + '"0)' if word in {"+", "-", "*", "%", "<.", ">.", "|", "<", "=", ">", "<:", ">:", "~:", "-.", "+:", "*:", "-:"} else word)
    return " ".join(out)


def bits(v):
    if isinstance(v, list):
        return [bits(x) for x in v]
    if isinstance(v, float):
        return struct.pack("<d", v)
    return v


FLOATS = [1.5, -2.25, 0.0, -0.0, 3.0, 1e300, -7.75, 0.1]
INTS = [3, -4, 0, 7, 11, -1, 2, 5]
BOOLS = [True, False, True, True, False, False, True, False]


@pytest.mark.parametrize(
    "src",
    [
        "({y} * {y}) + 3 * {y}",
        "- {y} + {y}",
        "({x} + {y}) * {x} + {y}",
        "({x} - {y}) * {x} + {y}",
        "{x} < {y} + 1",
        "({x} % {y}) - 1",
        "1 + {x} | {y}",
        "- {x} = {y} * 1",
        "({x} <. {y}) >. - {y}",
        "+: -: *: {y}",
        "{x} <: {y} - 0.5",
        "2 * 1 - {y}",
        "{x} ~: {y} + 0",
        "+/ 2 * {y} + 1",
        "*/ 1 + {y} * 0",
        ">./ {x} - {y}",
        "<./ 2 * {y}",
        "+/ {x} < {y}",
        "# {y} + {x}",
        # chains whose plain result stays boolean, and the reciprocal of -0
        "({x} * {y}) >. {x} <. {y}",
        "({x} < {y}) * {y} | {x}",
        "% 1 * {y}",
        "% {x} % {y}",
    ],
)
@pytest.mark.parametrize(
    "x, y",
    [(FLOATS, FLOATS[::-1]), (INTS, INTS[::-1]), (BOOLS, INTS), (INTS, FLOATS), (BOOLS, BOOLS[::-1])],
)
def test_fused_and_plain_agree(src, x, y):
    k = ririvud.compile("j", src)
    args = [x, y][2 - len(k.params):]
    got = k.run(args, None, True)
    want = ririvud.compile("j", plain(src)).run(args, None, True)
    assert got[1] == want[1]
    g, w = got[0], want[0]
    if hasattr(g, "tolist"):
        assert g.dtype == w.dtype
        g, w = g.tolist(), w.tolist()
    assert bits(g) == bits(w)


@pytest.mark.parametrize(
    "src, args, want",
    [
        ("+/ 2 * {y} + 1", [list(range(100000))], 2 * sum(range(1, 100001))),
        ("+/ 1 + {y}", [list(range(100000))], 5000050000),
        ("+/ {x} < {y}", [[1.0, 2.0, 3.0], [2.0, 2.0, 4.0]], 2),
        ("# {x} * {y}", [[1, 2, 3], [4, 5, 6]], 3),
        (">./ {x} < {y}", [[1, 5], [2, 3]], 1),
        # a reduce over one item and a map over nothing decline, and the plain chain answers
        ("+/ 2 * {y}", [[4]], 8),
        ("+/ - 2 * {y}", [[]], False),
    ],
)
def test_reductions_and_tallies(src, args, want):
    got = run(src, *args)
    assert got == want and type(got) is type(want)


def test_integer_overflow_falls_back_to_floats():
    big = [2**40, 3, -(2**40)]
    assert run("{y} * {y} + 0", big) == [float(2**80), 9, float(2**80)]
    assert run("+/ {y} * {y} + 0", big) == float(2**81) + 9
    assert run("1 + {y} + {y}", [2**62, 1]) == [float(2**63) + 1, 3]


def test_nan_and_domain_errors_come_from_the_plain_chain():
    inf = math.inf
    assert first_line(error_of("j", "1 + {y} - {y}", [1.0, inf])) == first_line(
        error_of("j", plain("1 + {y} - {y}"), [1.0, inf])
    )
    assert first_line(error_of("j", "1 + {y} - {y}", [1.0, inf])).startswith("NaN error")
    # the kernel meets 0 * _ as a NaN and declines; the plain chain reads it as 0
    assert run("+/ {y} * 0 * {y}", [1.0, inf]) == run(plain("+/ {y} * 0 * {y}"), [1.0, inf]) == 0
    assert first_line(error_of("j", "1 + {x} + {y}", [1, 2], [1, 2, 3])).startswith("length error")
    # a tally may skip the chain only where the chain cannot fail
    for src, args in [("# (_ , 1) + __ , 1", []), ("# {x} - {y}", [[1.0, math.inf], [2.0, math.inf]])]:
        assert first_line(error_of("j", src, *args)) == first_line(error_of("j", plain(src), *args))
    assert run("# {x} + {y}", [1.0, math.inf], [2.0, math.inf]) == 2
    assert run("# 1 + {y} * {y}", [1.0, math.nan]) == run(plain("# 1 + {y} * {y}"), [1.0, math.nan]) == 2
    # J division: 0 % 0 is 0, any other division by zero an infinity
    assert run("1 + {x} % {y}", [0.0, 5.0, -3.0], [0.0, 0.0, -0.0]) == [1.0, inf, inf]


def test_large_data_across_blocks_and_threads():
    rng = np.random.default_rng(7)
    y = rng.standard_normal(10**6)
    got = np.array(run("({y} * {y}) + 3 * {y}", y))
    assert got.tobytes() == (y * y + 3 * y).tobytes()
    # comparisons are tolerant, so the plain chain is the reference
    src = "{y} < 1.5 * {y} - 0.25"
    assert run(src, y[:200000]) == run(plain(src), y[:200000])
    s = run("+/ ({y} * 2) + 1", y)
    assert s == pytest.approx(float(np.sum(y * 2 + 1)), rel=1e-9)
    i = np.arange(10**6, dtype=np.int64)
    assert run("+/ ({y} * 2) + 1", i) == int(np.sum(i * 2 + 1))
    assert run(">./ {y} - 3", i) == 10**6 - 4
    z = rng.standard_normal(20000)
    assert np.array(run("0 + +/\\ {y}", z)).tobytes() == np.cumsum(z).tobytes()
    win = np.lib.stride_tricks.sliding_window_view(z, 5)
    assert np.allclose(np.array(run("(5 +/\\ {y}) * 1", z)), win.sum(axis=1), rtol=1e-12)
    assert np.array(run("(5 >./\\ {y}) * 1", z)).tobytes() == win.max(axis=1).tobytes()
    assert run("- 1 + <./\\ {y}", [3, 1, 2]) == [-4, -2, -2]
    m = rng.standard_normal((300, 400))
    assert np.array(run("({y} * 2) - {y}", m)).tobytes() == (m * 2 - m).tobytes()


def test_explain_shows_the_fused_kernel():
    text = ririvud.compile("j", "+/ 2 * {y} + 1").explain([[1, 2, 3]])
    assert "fused kernel (2 ops: + *; +/ absorbed; block 8192)" in text
    assert "[kernel ran]" in text
    text = ririvud.compile("j", "+/ 2 * {y}").explain([[4]])
    assert "[kernel declined: the reduction needs one axis of two or more items]" in text
    text = ririvud.compile("j", "t =. {y} + 1\n+/ t * 2").explain([[1, 2]])
    assert "inlined into kernels: t (elided; errors guarded by tally)" in text
    assert "2 ops: + *; +/ absorbed" in text
    text = ririvud.compile("j", "- 3 +/\\ {y}").explain()
    assert "fused kernel (2 ops: 3 +/\\ -; window 3; block 8192)" in text


def test_inlined_assignments_keep_their_values():
    assert run("t =. {y} + 1\n+/ t * 2", [1, 2, 3]) == 18
    assert run("t =. {y} * {y}\nu =. t + 1\n- u * 2", [1, 2]) == [-4, -10]
    assert run("t =. {y} + 1\n(t * 2) , t", [1]) == [4, 2]


def test_apl_chains_fuse_too():
    k = ririvud.compile("apl", "1+2×{y}-3")
    assert k.run([[1, 2, 3]], None, False)[0].tolist() == [-3, -1, 1]
    assert "fused kernel (3 ops: - × +" not in k.explain() and "fused kernel (3 ops" in k.explain()


def test_a_definition_that_reads_an_assigned_name_keeps_it():
    src = "f =: 3 : 't * 2'\nt =: {y} + 1\nu =: +/ t * 3\nu + +/ f 0"
    assert run(src, [1, 2]) == 15 + 10


@pytest.mark.parametrize("n", [1023, 1024, 1025, 70001])
def test_steps_constants_and_failures_at_step_edges(n):
    rng = np.random.default_rng(n)
    y = rng.standard_normal(n)
    # constants on either side are read as one value; the chains run in steps of 1024 positions
    for src in ["(3 - {y}) * {y} % 2", "({y} * {y}) + 3 * {y}", "{y} >. 0.5 - 2 * {y}", "1 - {y} * {y} - 0.25"]:
        assert bits(run(src, y)) == bits(run(plain(src), y)), src
    # an infinity at either edge of a step makes the fused chain give way to the plain one's error
    for at in sorted({0, min(1023, n - 1), min(1024, n - 1), n - 1}):
        z = y.copy()
        z[at] = math.inf
        assert first_line(error_of("j", "1 + {y} - {y}", z.tolist())).startswith("NaN error")
        assert first_line(error_of("j", "+/ 1 + {y} - {y}", z.tolist())).startswith("NaN error")
