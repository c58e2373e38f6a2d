"""Kernel runs, deployment and the device getters."""
import pytest

import ririvud


def test_run_results_and_display():
    k = ririvud.compile("j", "1 + 2")
    assert k.run([], None, True) == (3, "3")
    assert k.run([], None, False) == (3, None)
    assert k.run(values=(), out=None, want_display=True, keep_on_device=False, inp=None) == (3, "3")


def test_argument_count_is_a_run_error():
    k = ririvud.compile("j", "{x} + 1")
    with pytest.raises(ririvud.VornError):
        k.run([], None, True)


@pytest.mark.parametrize("bad", [dict(want_display=None), dict(keep_on_device=None), dict(values="ab")])
def test_wrong_argument_types(bad):
    args = dict(values=[], out=None, want_display=True)
    args.update(bad)
    with pytest.raises(TypeError) as e:
        ririvud.compile("j", "1").run(**args)
    name = next(iter(bad))
    assert f"while processing '{name}'" in getattr(e.value, "__notes__", [])


def test_numpy_bool_is_accepted():
    np = pytest.importorskip("numpy")
    assert ririvud.compile("j", "1").run([], None, np.bool_(True)) == (1, "1")


def test_keep_on_device_needs_a_device():
    k = ririvud.compile("j", "1")
    for f in (lambda: k.run([], None, False, True), lambda: k.upload(1)):
        with pytest.raises(ririvud.VornError) as e:
            f()
        assert e.value.args == ("this kernel is not deployed on a device",)


def test_deploy_on_cpu():
    k = ririvud.compile("j", "{x}")
    assert k.device is None
    c = k.deploy("  CPU ", precision=" F32 ")
    assert c.device == ("cpu", "", "CPU", True, "f64")
    assert c.params == ["x"] and k.device is None
    res, _ = c.run([[1, 2, 3]], None, False, True)
    assert isinstance(res, ririvud.DeviceArray)
    assert (res.shape, res.dtype, len(res), res.resident) == ((3,), "integer", 3, False)
    assert repr(res) == "<DeviceArray 3 $ integer on cpu>"
    assert res.download().tolist() == [1, 2, 3]
    s = c.upload(7)
    assert (s.shape, len(s), repr(s)) == ((), 1, "<DeviceArray  $ integer on cpu>")
    assert c.upload("ab").download() == "ab"
    assert c.run([res], None, False)[0].tolist() == [1, 2, 3]


@pytest.mark.parametrize(
    "place, precision, message",
    [
        ("tpu", None, "unknown device: \"tpu\" (expected 'gpu' or 'cpu')"),
        ("tpu", "half", "unknown device: \"tpu\" (expected 'gpu' or 'cpu')"),
        ("cpu", "half", "unknown precision: \"half\" (expected 'f64' or 'f32')"),
        ("cpu", " Half", "unknown precision: \" Half\" (expected 'f64' or 'f32')"),
    ],
)
def test_deploy_errors(place, precision, message):
    with pytest.raises(ririvud.VornError) as e:
        ririvud.compile("j", "1").deploy(place, precision)
    assert e.value.args == (message,)


def test_deploy_on_gpu_without_adapter():
    if ririvud.devices():
        pytest.skip("this machine has a GPU adapter")
    with pytest.raises(ririvud.VornError) as e:
        ririvud.compile("j", "1").deploy("gpu")
    assert e.value.args == ("no GPU adapter was found; vorn.devices() lists what this machine offers",)
