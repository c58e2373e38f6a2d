"""Long element-wise dyads store from a cache-line boundary after a few elements of their own:
an overflow or a NaN among those first elements must still decide the whole result."""

import numpy as np
import pytest

import ririvud
from conftest import error_of, run_j


@pytest.mark.parametrize("at", [0, 1, 3, 7, 8, 4000])
@pytest.mark.parametrize("n", [4096, 5001])
def test_an_overflow_near_the_start_turns_the_result_to_floats(at, n):
    y = np.arange(n, dtype=np.int64) - 2000
    y[at] = 2**62 + 5
    got = np.asarray(run_j("2 * {y}", y).tolist())
    assert got.dtype == np.float64
    assert np.array_equal(got, 2.0 * y.astype(np.float64))
    assert np.asarray(run_j('*&2"0 {y}', y).tolist()).dtype == np.float64


@pytest.mark.parametrize("at", [0, 2, 7, 3000])
def test_a_nan_near_the_start_is_judged(at):
    f = np.linspace(-1.0, 1.0, 4096)
    g = f.copy()
    f[at], g[at] = np.inf, -np.inf
    assert error_of("j", "{x} + {y}", f, g).startswith("NaN error: `_ + __` has no value")
    got = ririvud.compile("apl", "{x}+{y}").run([f, g], None, False)[0]
    assert np.isnan(np.asarray(got.tolist())[at])
