import inspect

import pytest
import subprocess
import sys

import ririvud
from ririvud import _vorn


def test_version_and_error_type():
    assert ririvud.__version__ == "0.4.9"
    err = _vorn.VornError
    assert err.__module__ == "_vorn" and err.__name__ == "VornError"
    assert err.__bases__ == (Exception,)
    assert err.__doc__ == "A ririvud compile or run error."
    assert ririvud.VornError is err


def test_error_type_created_once_across_reimport():
    code = (
        "import importlib, sys; from ririvud import _vorn as a; t = a.VornError; "
        "del sys.modules['ririvud._vorn']; "
        "b = importlib.import_module('ririvud._vorn'); print(b.VornError is t)"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "True"


def test_counters():
    for f in (_vorn.joins_made, _vorn.layouts_made):
        n = f()
        assert isinstance(n, int) and n >= 0
        assert str(inspect.signature(f)) == "()"
    assert _vorn.joins_made.__doc__.startswith("How many times a table that crossed the boundary as columns has since\n")
    assert _vorn.layouts_made.__doc__.endswith("test asserts which verbs make this move and which leave it alone.")


def test_attributes_in_initialisation_order():
    names = [n for n in vars(_vorn) if n == "__version__" or not n.startswith("_")]
    assert names == ["__version__", "VornError", "Kernel", "Value", "DeviceArray", "compile", "compile_parts",
                     "devices", "extensions", "joins_made", "layouts_made"]
    for cls in (_vorn.Kernel, _vorn.Value, _vorn.DeviceArray):
        assert cls.__module__ == "ririvud._vorn"
        with pytest.raises(TypeError):
            cls()


def test_errors_pickle_and_cross_process_pools():
    import concurrent.futures
    import multiprocessing
    import pickle

    with pytest.raises(ririvud.VornError) as e:
        ririvud.compile("j", "1 +").run([], None, False)
    err = e.value
    err.add_note("while testing")
    for proto in range(pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(err, proto))
        assert type(back) is ririvud.VornError
        assert back.args == err.args and back.__notes__ == ["while testing"] and str(back) == str(err)
    with pytest.raises(ririvud.VornError) as here:
        ririvud.compile("j", "1 +)")
    ctx = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=ctx) as pool:
        with pytest.raises(ririvud.VornError) as there:
            pool.submit(ririvud.compile, "j", "1 +)").result()
    assert there.value.args == here.value.args


def test_package_metadata_describes_it_and_offers_the_gpu_extra():
    from importlib import metadata

    meta = metadata.metadata("ririvud")
    assert meta["Summary"] == "An engine for the J and APL array languages"
    assert meta["Description-Content-Type"] == "text/markdown" and "## Options and environment" in meta["Description"]
    assert "gpu" in meta.get_all("Provides-Extra")
    assert 'wgpu==0.32.0; extra == "gpu"' in metadata.requires("ririvud")


def test_the_build_configures_without_onetbb(tmp_path):
    # Nothing uses oneTBB: a machine without it must still configure the engine and its tests.
    import pathlib
    import shutil

    root = pathlib.Path(__file__).resolve().parent.parent
    cmake = shutil.which("cmake")
    assert cmake, "cmake is part of the development set-up"
    proc = subprocess.run(
        [cmake, "-S", str(root), "-B", str(tmp_path), "-DVORN_BUILD_TESTS=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_TBB=ON"],
        capture_output=True, text=True, timeout=300,
    )
    assert proc.returncode == 0, proc.stderr[-2000:]
