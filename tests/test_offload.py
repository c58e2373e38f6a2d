"""Deployed kernels computing on the GPU device: placement in the explanation, agreement with
the CPU, refusals, and device-resident values passed from one kernel to the next."""
import math

import pytest

import ririvud

N = 1 << 20
SRC = "({x} * {x}) - 2 * {x}"


@pytest.fixture(scope="module")
def xs():
    return ririvud.compile("j", "0.001 * (i. {n}) - {h}").run([N, N // 2 + 0.25], None, False)[0]


def annotation(kernel, values):
    """The bracketed note of the fused node in the explanation of a run."""
    text = kernel.explain(values)
    marks = [ln[ln.index("[kernel"):] for ln in text.splitlines() if "fused kernel" in ln and "[kernel" in ln]
    assert len(marks) == 1, text
    return marks[0]


def test_sum_dispatches_and_agrees_with_the_cpu(gpu, xs):
    src = "+/ " + SRC
    k = ririvud.compile("j", src).deploy("gpu")
    assert annotation(k, [xs]) == "[kernel ran; device: gpu (folded in the device's order)]"
    got = k.run([xs], None, False)[0]
    want = ririvud.compile("j", src).run([xs], None, False)[0]
    # The device sums in another order: the same value up to rounding.
    assert isinstance(got, float) and got == pytest.approx(want, rel=1e-12)


def test_map_dispatches_and_agrees_with_the_cpu(gpu, xs):
    k = ririvud.compile("j", SRC).deploy("gpu")
    assert annotation(k, [xs]) == "[kernel ran; device: gpu]"
    got = k.run([xs], None, False)[0]
    want = ririvud.compile("j", SRC).run([xs], None, False)[0]
    assert got.shape == (N,) and got == want


def test_kept_results_feed_the_next_kernel(gpu, xs):
    first = ririvud.compile("j", SRC).deploy("gpu")
    kept, _ = first.run([xs], None, False, keep_on_device=True)
    assert isinstance(kept, ririvud.DeviceArray) and kept.resident and kept.shape == (N,)
    second = ririvud.compile("j", "+/ {y} * 3").deploy("gpu")
    assert annotation(second, [kept]) == "[kernel ran; device: gpu (folded in the device's order)]"
    got = second.run([kept], None, False)[0]
    want = ririvud.compile("j", "+/ 3 * " + SRC).run([xs], None, False)[0]
    assert got == pytest.approx(want, rel=1e-12)


@pytest.mark.parametrize(
    "src, n, note",
    [
        (SRC, (1 << 19) - 1, "device: cpu (there is too little data to pay for a dispatch)"),
        (SRC, 1 << 19, "device: gpu"),
        ("({x} * 2) < 3", N, "device: cpu (the chain's result is not a float array)"),
        ("+/\\ {x} * 2", N, "device: cpu (`a running fold` has no shader form here)"),
        ("^ {x} * 2", N, "device: cpu (`^` has no shader form here)"),
        ("% {x} * 2", N, "device: cpu (the answer holds an infinity or a NaN, which the dialect's rules read)"),
        ("# {x} * 2", N, "device: cpu (the fused kernel declined these inputs)"),
    ],
)
def test_placements(gpu, src, n, note):
    k = ririvud.compile("j", src).deploy("gpu")
    x = ririvud.compile("j", "0.5 * (i. {n}) - {h}").run([n, n // 2], None, False)[0]
    assert note in annotation(k, [x])
    # Whatever the placement, the value is the CPU's.
    got = k.run([x], None, False)[0]
    want = ririvud.compile("j", src).run([x], None, False)[0]
    assert got == want


def test_integer_chain_stays_on_the_cpu(gpu):
    k = ririvud.compile("j", "+/ ({x} * 3) - 1").deploy("gpu")
    x = ririvud.compile("j", "i. {n}").run([N], None, False)[0]
    assert "device: cpu (the chain computes in 64-bit integers)" in annotation(k, [x])
    assert k.run([x], None, False)[0] == 3 * N * (N - 1) // 2 - N


def test_f32_device(gpu, xs):
    k = ririvud.compile("j", "+/ " + SRC).deploy("gpu", "f32")
    assert annotation(k, [xs]) == "[kernel ran; device: gpu (computed in f32, folded in the device's order)]"
    got = k.run([xs], None, False)[0]
    want = ririvud.compile("j", "+/ " + SRC).run([xs], None, False)[0]
    assert math.isfinite(got) and got == pytest.approx(want, rel=1e-4)


@pytest.mark.parametrize(
    "lang, src",
    [("j", "%: | {x}"), ("j", "- {x}"), ("apl", "⌊{x}÷7")],
)
def test_lines_without_a_kernel_say_they_stay_on_the_cpu(gpu, lang, src):
    k = ririvud.compile(lang, src).deploy("gpu")
    header = [ln for ln in k.explain().splitlines() if ln.startswith("sentence 1")]
    assert header == [f"sentence 1  |  {src}  [device: cpu (only a fused kernel runs on the device, and this line has none)]"]


def test_lines_with_a_kernel_carry_no_line_note(gpu):
    k = ririvud.compile("j", SRC).deploy("gpu")
    assert "this line has none" not in k.explain()
