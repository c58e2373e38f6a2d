"""Matrix inverse and division in J and APL: the least-squares path, the exact inverse, complex
systems, the shapes and the messages."""
import json
import os
import subprocess
import sys

import numpy as np
import pytest

from conftest import display_of, error_of, run_apl, run_j


def val(v):
    return v.tolist() if hasattr(v, "tolist") else v


def arr(v):
    return np.asarray(val(v))


@pytest.mark.parametrize(
    "source, expected",
    [
        ("%. 2 0 ,: 0 4", [[0.5, 0.0], [0.0, 0.25]]),
        ("%. 3 4", [0.12, 0.16]),
        ("$ %. 3 4", [2]),
        ("1 2 %. 2 0 ,: 0 4x", [0.5, 0.5]),
        ("1 2 3 %. 2", 3),
        ("(0 3 $ 0) %. 2", [0, 0, 0]),
        ("$ %. 0 0 $ 0", [0, 0]),
        ("$ %. 3 0 $ 0", [0, 3]),
        ("$ %. 0 $ 0", [0]),
        ("3!:0 %. 0 $ 0", 8),
        ("$ (3 0 $ 0) %. 3 2 $ 1 0 0 1 1 1", [2, 0]),
        ("$ 1 %. 3 2 $ 1 0 0 1 1 1", [2]),
        ("$ (2 3 $ 1) %. 2 1", [1, 3]),
        ("3!:0 %. 2", 8),
        ("3!:0 %. 2 1 ,: 1 1x", 128),
        ("3!:0 %. 2 2 $ 1 0 0 1x", 128),
        ("%. 0j1", [0.0, -1.0]),
        ("3!:0 %. 2 0 ,: 0 1j0", 8),
    ],
)
def test_j_matrix_values(source, expected):
    got = val(run_j(source))
    if source.startswith("%. 0j1"):
        assert [got.real, got.imag] == expected
    else:
        assert np.allclose(np.asarray(got, dtype=float), np.asarray(expected, dtype=float)) or got == expected


@pytest.mark.parametrize(
    "source, shown",
    [
        ("%. 2 1 ,: 1 1x", " 1 _1\n_1  2"),
        ("%. 1r2 0 ,: 0 4", "2   0\n0 1r4"),
        ("%. 0 1 ,: 1 0x", "0 1\n1 0"),
        ("%. 3 4x", "3r25 4r25"),
    ],
)
def test_j_exact_inverse(source, shown):
    assert display_of("j", source).rstrip("\n") == shown


def test_least_squares_matches_numpy():
    rng = np.random.default_rng(7)
    a = rng.standard_normal((6, 3))
    b = rng.standard_normal((6, 2))
    got = arr(run_j("{x} %. {y}", b, a))
    want = np.linalg.lstsq(a, b, rcond=None)[0]
    assert np.allclose(got, want)
    inv = arr(run_j("%. {y}", a[:3]))
    assert np.allclose(inv, np.linalg.inv(a[:3]))


def test_complex_system_matches_numpy():
    a = np.array([[1 + 2j, 0.5], [3, 1 - 1j]])
    b = np.array([1j, 2])
    assert np.allclose(arr(run_j("{x} %. {y}", b, a)), np.linalg.solve(a, b))
    assert np.allclose(arr(run_apl("⌹ {y}", a)), np.linalg.inv(a))


@pytest.mark.parametrize(
    "lang, source, kind, message",
    [
        ("j", "%. 3 2 $ 1 2", "domain error", "the matrix is singular"),
        ("j", "%. 2 2 $ 0", "domain error", "the matrix is singular"),
        ("j", "%. 2 2 $ _.", "domain error", "the matrix is singular"),
        ("j", "%. 1 2 ,: 2 4x", "domain error", "the matrix is singular"),
        ("j", "%. 0j0", "domain error", "the matrix is singular"),
        ("j", "%. 2 3 $ 1", "length error", "cannot invert a 2 by 3 matrix: it has more columns than rows"),
        ("j", "%. 0 3 $ 0", "length error", "cannot invert a 0 by 3 matrix: it has more columns than rows"),
        ("j", "1 2 %. 3 3 $ 1 0 0 0", "length error", "the system has 3 rows but the right-hand side has 2"),
        ("j", "1 2 %. 2 3 $ 1", "length error", "the 2 by 3 system is underdetermined"),
        ("j", "1 2 %. 2 2 $ 1", "domain error", "the system is singular"),
        ("j", "'ab' %. 2 2 $ 1", "domain error", "matrix division needs numeric data"),
        ("j", "%. 'ab'", "domain error", "matrix division needs numeric data"),
        ("apl", "⌹ 2 2 2⍴1", "rank error", "matrix division needs an argument of rank 2 or less"),
        ("apl", "(2 2 2⍴1) ⌹ 2 2⍴1 0 0 1", "rank error", "matrix division needs an argument of rank 2 or less"),
        ("j", "1j1 %. 2 2 $ 1j1", "length error", "the system has 2 rows but the right-hand side has 1"),
    ],
)
def test_messages(lang, source, kind, message):
    msg = error_of(lang, source)
    assert msg.startswith(kind) and message in msg


def test_apl_division():
    assert val(run_apl("6 ⌹ 2")) == 3
    assert np.allclose(arr(run_apl("⌹2 2⍴1 2 3 4")), np.linalg.inv([[1.0, 2], [3, 4]]))
    assert np.allclose(arr(run_apl("⌹ 2 2⍴4 7 2 6")), np.linalg.inv([[4.0, 7], [2, 6]]))
    assert np.allclose(arr(run_apl("1 2 ⌹ 2 2⍴4 7 2 6")), np.linalg.solve([[4.0, 7], [2, 6]], [1, 2]))


def test_j_rank_three_right_hand_side():
    # The first axis gives the rows; the rest is folded into columns.
    got = arr(run_j("(2 2 2 $ i. 8) %. 2 0 ,: 0 4"))
    assert got.shape == (2, 2, 2)
    assert np.allclose(got.reshape(2, 4), np.linalg.solve([[2.0, 0], [0, 4]], np.arange(8.0).reshape(2, 4)))


@pytest.mark.parametrize(
    "lang, source, expected",
    [
        # Entries at both ends of the float range: rows and columns scaled before solving.
        ("j", "%. 1e300 0 ,: 0 1e_300", [[1e-300, 0.0], [0.0, 1e300]]),
        ("j", "%. 1e300 1e300 ,: 1e300 _1e300", [[5e-301, 5e-301], [5e-301, -5e-301]]),
        ("j", "%. 1e_300 2e_300 ,: 3e_300 4e_300", [[-2e300, 1e300], [1.5e300, -0.5e300]]),
        ("j", "1 1 %. 1e300 0 ,: 0 1e_300", [1e-300, 1e300]),
        ("j", "%. 1 0 ,: 0 1e_14", [[1.0, 0.0], [0.0, 1e14]]),
        ("apl", "⌹ 2 2⍴1E300 0 0 1E¯300", [[1e-300, 0.0], [0.0, 1e300]]),
        ("j", "%. 1e300 0 , 0 1e_300 ,: 1 1", None),
        ("j", "%. 0j1e300 0 ,: 0 1e_300", [[-1e-300j, 0], [0, 1e300]]),
    ],
)
def test_inverse_at_extreme_scale(lang, source, expected):
    got = arr(run_apl(source) if lang == "apl" else run_j(source))
    assert np.all(np.isfinite(got))
    if expected is not None:
        assert np.allclose(got, np.asarray(expected), rtol=1e-12, atol=0)


@pytest.mark.parametrize(
    "source",
    ["%. 2 0 ,: 0 4", "%. 4 0 , 0 0 ,: 0 2", "0 0 %. 2 0 ,: 0 4", "%. 2 0 ,: 0 4j0"],
)
def test_no_negative_zero_in_answers(source):
    got = np.asarray(arr(run_j(source)), dtype=complex).ravel()
    for v in got:
        for part in (v.real, v.imag):
            assert part != 0 or np.copysign(1.0, part) == 1.0


def _division_bits(env_extra):
    # 300 x 260 with 70 right-hand sides: strips of the system and of the answers go to the pool.
    code = (
        "import json, numpy as np, ririvud\n"
        "g = np.random.default_rng(7); a = g.standard_normal((300, 260)); b = g.standard_normal((300, 70))\n"
        "a[::13, 5] = -0.0; b[::11, 3] = 0.0\n"
        "r = ririvud.compile('j', '({x} %. {y}) ; %. 96 96 {. {y}').run([b, a], None, False)[0]\n"
        "print(json.dumps([np.asarray(e, dtype=np.float64).view(np.int64).ravel()[::7].tolist() for e in r.tolist()]))\n"
    )
    env = dict(os.environ, **env_extra)
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def test_division_gives_the_same_bits_across_threads_and_levels():
    base = _division_bits({"REVERAR_ODURIZA": "1", "ROZUZAZ_EDU_VUZEZ": "baseline"})
    for threads, level in [("4", "max"), ("3", "v2"), ("2", "v3"), ("1", "max")]:
        assert _division_bits({"REVERAR_ODURIZA": threads, "ROZUZAZ_EDU_VUZEZ": level}) == base
