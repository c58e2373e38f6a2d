"""The sign of a zero computed by a deployed device: zeros are computed again on the CPU, and
the explanation says so."""
import pytest

import ririvud

N = 1 << 20


def _note(kernel, values):
    text = kernel.explain(values)
    marks = [ln[ln.index("[kernel"):] for ln in text.splitlines() if "fused kernel" in ln and "[kernel" in ln]
    assert len(marks) == 1, text
    return marks[0]


@pytest.mark.parametrize(
    "src",
    [
        "({x} - {x}) * {y}",
        "(1 * {x}) <. 0",
        "(1 * {x}) >. 0",
        "0 <. 1 * {x}",
        "(- {x}) * {y}",
    ],
)
def test_zero_signs_match_the_cpu(gpu, src):
    np = pytest.importorskip("numpy")
    # zeros of both signs among other values, against negative and positive factors
    x = np.tile(np.array([-0.0, 0.0, 1.5, -2.0]), N // 4)
    y = np.tile(np.array([-3.0, -1.0, 2.0, -0.5]), N // 4)
    names = [n for n in ("x", "y") if "{" + n + "}" in src]
    args = [{"x": x, "y": y}[n] for n in names]
    k = ririvud.compile("j", src).deploy("gpu")
    got = np.asarray(k.run(args, None, False)[0].tolist())
    want = np.asarray(ririvud.compile("j", src).run(args, None, False)[0].tolist())
    assert np.array_equal(got, want)
    assert np.array_equal(np.signbit(got), np.signbit(want))
    assert "device: gpu (zeros computed on the cpu)" in _note(k, args)


def test_device_answers_without_zeros_stay_whole(gpu):
    np = pytest.importorskip("numpy")
    x = np.tile(np.array([1.5, -2.0, 3.25, -0.75]), N // 4)
    k = ririvud.compile("j", "({x} * 2) - 1").deploy("gpu")
    assert _note(k, [x]) == "[kernel ran; device: gpu]"


def test_a_reduction_to_zero_runs_on_the_cpu(gpu):
    np = pytest.importorskip("numpy")
    x = np.tile(np.array([-0.0, 0.0, 1.5, -2.0]), N // 4)
    y = np.tile(np.array([-3.0, -1.0, 2.0, -0.5]), N // 4)
    src = "<./ ({x} - {x}) * {y}"
    k = ririvud.compile("j", src).deploy("gpu")
    assert "device: cpu (the answer holds a zero, whose sign the device may not keep)" in _note(k, [x, y])
    got = k.run([x, y], None, False)[0]
    want = ririvud.compile("j", src).run([x, y], None, False)[0]
    assert got == want and np.signbit(got) == np.signbit(want)
