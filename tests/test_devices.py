"""Adapters, kernels deployed on the GPU, uploads and device-resident results."""
import os
import subprocess
import sys

import pytest

import ririvud

KINDS = {"other", "integrated GPU", "discrete GPU", "virtual GPU", "CPU"}
BACKENDS = {"vulkan", "metal", "dx12", "gl", "webgpu", "noop"}


def test_devices_lists_adapters():
    listed = ririvud.devices()
    assert isinstance(listed, list)
    for d in listed:
        name, backend, kind, has_f64 = d
        assert isinstance(name, str) and backend in BACKENDS and kind in KINDS and isinstance(has_f64, bool)
    assert ririvud.devices() == listed


def test_listing_and_opening_write_nothing_to_standard_error():
    # The graphics stack complains about a missing session (XDG_RUNTIME_DIR) while it probes;
    # none of that is the engine's to print.
    env = {k: v for k, v in os.environ.items() if k not in ("XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "DISPLAY")}
    code = "import ririvud\nfor _ in range(2): ririvud.devices()\n" + \
        "try: ririvud.compile('j', '{x} + 1').deploy('gpu')\nexcept ririvud.VornError: pass\n"
    r = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=120)
    assert r.returncode == 0 and r.stderr == ""


@pytest.fixture(scope="module")
def gpu():
    try:
        return ririvud.compile("j", "{x} * 2").deploy("gpu")
    except ririvud.VornError as e:
        pytest.skip(f"no GPU device here: {e}")


def test_deploy_on_gpu(gpu):
    name, backend, kind, has_f64, precision = gpu.device
    assert (name, backend, kind, has_f64) in ririvud.devices()
    assert precision == "f64"
    assert ririvud.compile("j", "1").deploy(" Default ").device == gpu.device
    f32 = gpu.deploy("gpu", precision=" Single")
    assert f32.device == gpu.device[:4] + ("f32",)
    with pytest.raises(ririvud.VornError) as e:
        gpu.deploy("gpu", "f16")
    assert e.value.args == ("unknown precision: \"f16\" (expected 'f64' or 'f32')",)


def test_deployed_kernels_compute_as_on_the_cpu(gpu):
    plain = ririvud.compile("j", "+/ {x} * {y}")
    x, y = [0.5 * i for i in range(1000)], [3.0 - i for i in range(1000)]
    want = plain.run([x, y], None, False)[0]
    assert plain.deploy("gpu").run([x, y], None, False)[0] == want
    assert gpu.run([[1, 2, 3]], None, True) == (gpu.run([[1, 2, 3]], None, False)[0], "2 4 6")


def test_upload_keeps_elements_on_the_device(gpu):
    d = gpu.upload([[1, 2, 3], [4, 5, 2**53]])
    assert isinstance(d, ririvud.DeviceArray)
    assert (d.shape, d.dtype, len(d), d.resident) == ((2, 3), "integer", 2, True)
    assert d.download().tolist() == [[1, 2, 3], [4, 5, 2**53]]
    assert repr(d) == f"<DeviceArray 2 3 $ integer on {gpu.device[0]}>"
    s = gpu.upload(True)
    assert (s.shape, s.dtype, len(s), s.download(), s.resident) == ((), "boolean", 1, True, True)
    assert repr(s) == f"<DeviceArray  $ boolean on {gpu.device[0]}>"
    f = gpu.upload([0.5, -2.0])
    assert (f.dtype, f.resident, f.download().tolist()) == ("float", True, [0.5, -2.0])
    # A resident value passed back in is read like any other.
    assert gpu.run([d], None, False)[0].tolist() == [[2, 4, 6], [8, 10, 2**54]]


@pytest.mark.parametrize("value", [5, -7, [2**60 + 1, 3], [[1, 2], [3, -(2**53) - 1]]])
def test_upload_keeps_the_kind_and_every_value(gpu, value):
    k = ririvud.compile("j", "{x} + 1").deploy("gpu")
    u = k.upload(value)
    got = u.download()
    assert (got.tolist() if hasattr(got, "tolist") else got) == value
    assert u.dtype == "integer"
    want = k.run([value], None, False)[0]
    assert k.run([u], None, False)[0] == want
    # Values beyond the device's exact range stay on the host rather than being rounded there.
    exact = all(abs(v) <= 2**53 for v in (value if isinstance(value, list) else [value])
                for v in (v if isinstance(v, list) else [v]))
    assert u.resident == exact


def test_thirty_two_bit_devices_hold_fewer_integers_exactly(gpu):
    f32 = gpu.deploy("gpu", "f32")
    assert f32.upload([2**24, 3]).resident
    big = f32.upload([2**24 + 1, 3])
    assert not big.resident and big.download().tolist() == [2**24 + 1, 3]


def test_resident_follows_the_precision(gpu):
    f32 = gpu.deploy("gpu", "f32")
    a = f32.upload([1.5, 2.5])
    assert a.resident and a.download().tolist() == [1.5, 2.5]
    # Its host copy keeps the full values; the device copy is the 32-bit one.
    assert f32.upload([0.1]).download().tolist() == [0.1]


@pytest.mark.parametrize("value", ["ab", [1j, 2], [[1, 2], [3]]])
def test_upload_refuses_other_kinds(gpu, value):
    with pytest.raises(ririvud.VornError) as e:
        gpu.upload(value)
    assert e.value.args == ("only boolean, integer and float arrays can be uploaded",)
    # The plain CPU device takes them as they are.
    assert not gpu.deploy("cpu").upload(value).resident


def test_keep_on_device(gpu):
    res, display = gpu.run([[1, 2, 3]], None, True, keep_on_device=True)
    assert isinstance(res, ririvud.DeviceArray)
    assert (res.dtype, res.resident, display) == ("integer", True, "2 4 6")
    assert res.download().tolist() == [2, 4, 6]
    assert gpu.run([res], None, False, True)[0].download().tolist() == [4, 8, 12]
    k = ririvud.compile("j", "'abc'").deploy("gpu")
    with pytest.raises(ririvud.VornError) as e:
        k.run([], None, False, keep_on_device=True)
    assert e.value.args == ("only boolean, integer and float arrays can be uploaded",)


def test_explain_names_the_device(gpu):
    text = gpu.explain()
    name, backend, kind = gpu.device[:3]
    assert f"device: {name} ({backend}, {kind}), computing in f64" in text


# Where the wgpu package stands decides where the WebGPU library is looked for; the subprocess
# moves it out of sight (or onto a library of another kind) without uninstalling anything.
LOOKUP = """
import importlib.machinery, importlib.util, sys
real = importlib.util.find_spec
def find_spec(name, *args, **kw):
    if name != "wgpu":
        return real(name, *args, **kw)
    if not sys.argv[1]:
        return None
    spec = importlib.machinery.ModuleSpec("wgpu", None, is_package=True)
    spec.submodule_search_locations = [sys.argv[1]]
    return spec
importlib.util.find_spec = find_spec
import ririvud
print(ririvud.devices())
try:
    ririvud.compile("j", "1").deploy("gpu")
except ririvud.VornError as e:
    print(e.args[0])
"""


@pytest.mark.parametrize(
    "fake, message",
    [
        (None, "the WebGPU library was not found; install it with: pip install 'ririvud[gpu]'"),
        ("libm.so.6", "the WebGPU library found is not the release this build uses; install that one with: "
                      "pip install 'ririvud[gpu]'"),
    ],
)
def test_deploy_without_the_webgpu_library_says_how_to_install_it(tmp_path, fake, message):
    where = ""
    if fake:
        (tmp_path / "resources").mkdir()
        lib = next(p for p in ("/lib/x86_64-linux-gnu/" + fake, "/usr/lib/x86_64-linux-gnu/" + fake) if os.path.exists(p))
        (tmp_path / "resources" / "libwgpu_native-release.so").symlink_to(lib)
        where = str(tmp_path)
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    r = subprocess.run([sys.executable, "-c", LOOKUP, where], env=env, capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["[]", message]
