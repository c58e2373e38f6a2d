"""Transposes and reverses on every element kind: the copies by element width (booleans,
characters, integers, floats) against NumPy's, beside the kinds that take the element-wise copy
(complex numbers, boxes), at shapes about the kernels' squares and tiles, on every CPU level."""
import os
import subprocess
import sys

import pytest

SCRIPT = r"""
import numpy as np, ririvud

def run(lang, source, *args):
    return ririvud.compile(lang, source).run(list(args), None, False)[0]

def listed(v):
    return v.tolist() if hasattr(v, "tolist") else v

rng = np.random.default_rng(9)
# about the squares (16 bytes a row) and tiles (256 elements) of each width; the last two are
# split over the pool at odd places
shapes = [(0, 5), (5, 0), (1, 1), (1, 300), (300, 1), (3, 5), (16, 16), (17, 33), (255, 257), (64, 1000),
          (1000, 37), (301, 517), (2, 70001)]
ok = []

def kinds(shape):
    n = int(np.prod(shape))
    codes = rng.integers(97, 123, n)
    yield "bool", rng.random(shape) < 0.5, lambda a: a.tolist()
    yield "int", rng.integers(-99, 99, shape), lambda a: a.tolist()
    yield "float", rng.standard_normal(shape), lambda a: a.tolist()
    # characters arrive as a list and are shaped in the engine
    yield "char", ("chars", codes), None
    if n <= 20000:
        yield "complex", rng.standard_normal(shape) + 1j * rng.standard_normal(shape), lambda a: a.tolist()

for shape in shapes:
    r, c = shape
    for name, y, _ in kinds(shape):
        if name == "char":
            text = "".join(map(chr, y[1]))
            want = np.array(list(text), dtype="<U1").reshape(shape)
            mat = "({r},{c}) $ {y}"
            for lang, source, w in (("j", "|: " + mat, want.T), ("j", "1 0 |: " + mat, want.T),
                                    ("apl", "⍉({r},{c}) ⍴ {y}", want.T), ("j", "|. " + mat, want[::-1]),
                                    ("j", "0 2 1 |: (2,{r},{c}) $ {y}", np.stack([want, want]).transpose(0, 2, 1))):
                ok.append((name, shape, listed(run(lang, source, r, c, text)) == w.tolist()))
            continue
        ok.append((name, shape, listed(run("j", "|: {y}", y)) == y.T.tolist()))
        ok.append((name, shape, listed(run("j", "1 0 |: {y}", y)) == y.T.tolist()))
        ok.append((name, shape, listed(run("apl", "⍉{y}", y)) == y.T.tolist()))
        ok.append((name, shape, listed(run("j", "|. {y}", y)) == y[::-1].tolist()))
        flat = y.ravel()
        ok.append((name, shape, listed(run("j", "|. {y}", flat)) == flat[::-1].tolist()))
        # three axes that reduce to a plane: the middle and last axes exchanged under a leading one,
        # the first and last exchanged around an axis of one, and a column-major array made whole
        cube = y.reshape(1, r, c)
        ok.append((name, shape, listed(run("j", "0 2 1 |: {y}", np.concatenate([cube, cube]))) ==
                   np.concatenate([cube, cube]).transpose(0, 2, 1).tolist()))
        side = y.reshape(r, 1, c)
        ok.append((name, shape, listed(run("apl", "3 2 1⍉{y}", side)) == side.transpose(2, 1, 0).tolist()))
        ok.append((name, shape, listed(run("j", ", |: {y}", y)) == y.T.ravel().tolist()))

# boxes take the element-wise copy
b = run("j", "<\"0 i. 37 41")
want = np.arange(37 * 41).reshape(37, 41)
ok.append(("box", (37, 41), [[listed(x) for x in row] for row in listed(run("j", "|: {y}", b))] == want.T.tolist()))
ok.append(("box", (37, 41), [[listed(x) for x in row] for row in listed(run("j", "|. {y}", b))] == want[::-1].tolist()))
bad = [(k, s) for k, s, good in ok if not good]
print(len(bad) == 0, len(ok), bad[:5])
"""


@pytest.mark.parametrize("level, threads", [("baseline", "1"), ("v2", "1"), ("max", "1"), ("max", "3")])
def test_transposes_and_reverses_of_every_kind(level, threads):
    env = dict(os.environ, REVERAR_ODURIZA=threads, ROZUZAZ_EDU_VUZEZ=level)
    out = subprocess.run([sys.executable, "-c", SCRIPT], env=env, capture_output=True, text=True, check=True)
    words = out.stdout.split(maxsplit=2)
    assert words[0] == "True", out.stdout
