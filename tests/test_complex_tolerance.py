"""Complex numbers compare within the comparison tolerance alike in every verb that compares:
the scalar comparisons, match, and the searches (a few items compared pairwise, many through
buckets of magnitude and angle)."""
import pytest

from conftest import run_j, run_apl

NEAR = "3j4.0000000000001"  # 1e-13 from 3j4: inside J's tolerance at magnitude 5
FAR = "3j4.000000000001"  # 1e-12 from 3j4: outside it

J_CASES = [
    (f"3j4 = {NEAR}", True),
    (f"3j4 = {FAR}", False),
    (f"3j4 ~: {NEAR}", False),
    ("1j1 ~: 1j1.0000000000001", True),  # the same distance, at a smaller magnitude
    (f"3j4 (=!.0) {NEAR}", False),
    (f"3j4 -: {NEAR}", True),
    (f"3j4 -: {FAR}", False),
    (f"3j4 (-:!.0) {NEAR}", False),
    (f"(<3j4) -: <{NEAR}", True),
    (f"(1j1 3j4 5) i. {NEAR}", 1),
    (f"(1j1 3j4 5) i. {FAR}", 3),
    (f"(1j1 3j4 5) (i.!.0) {NEAR}", 3),
    (f"(1j1 3j4 ,: 1 2 3) i. 1j1 {NEAR} 3", 2),
    ("(1j1 * i. 200) i. 1j1 * 57.0000000000001", 57),
    ("(1j1 * i. 200) i. 1j1 * 57.00000000001", 200),
    ("1j1 = 1j_.", False),
    ("1j_. -: 1j_.", False),
    ("0j0 = 0j1e_300", False),
]

APL_CASES = [
    ("3J4 = 3J4.00000000000002", True),
    ("3J4 = 3J4.000000000002", False),
    ("3J4 ≡ 3J4.00000000000002", True),
    ("3J4 ≡ 3J4.000000000002", False),
    ("1J1 3J4 5 ⍳ 3J4.00000000000002", 2),
    ("1J1 3J4 5 ⍳ 3J4.000000000002", 4),
]


@pytest.mark.parametrize("source, want", J_CASES)
def test_j_complex_tolerance(source, want):
    assert run_j(source) == want


@pytest.mark.parametrize("source, want", APL_CASES)
def test_apl_complex_tolerance(source, want):
    assert run_apl(source) == want
