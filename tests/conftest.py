import os

import numpy as np
import pytest

import ririvud

# The sanitizer run preloads the address sanitizer's runtime into an uninstrumented Python.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")
STACK_TOO_DEEP = "nests too deeply for the thread's stack"


def stack_ran_out_first(msg):
    """Instrumented frames are several times larger: there the stack's own limit may answer before a nesting bound."""
    return SANITIZED and msg.startswith("limit error: ") and msg.endswith(STACK_TOO_DEEP)


def _run(lang, source, args, **kw):
    return ririvud.compile(lang, source, **kw).run(list(args), None, True)


def run_j(source, *args, **kw):
    return _run("j", source, args, **kw)[0]


def run_apl(source, *args, **kw):
    return _run("apl", source, args, **kw)[0]


def display_of(lang, source, *args, **kw):
    return _run(lang, source, args, **kw)[1]


def error_of(lang, source, *args, **kw):
    """The full message of the VornError that compiling or running raises."""
    with pytest.raises(ririvud.VornError) as e:
        _run(lang, source, args, **kw)
    (msg,) = e.value.args
    return msg


def first_line(text):
    return text.split("\n", 1)[0]


# A deployed kernel on the GPU device whose shaders compute in f64; the tests that use it skip
# on a machine without one.
@pytest.fixture(scope="module")
def gpu():
    try:
        k = ririvud.compile("j", "{x}").deploy("gpu")
    except ririvud.VornError as e:
        pytest.skip(f"no GPU device here: {e}")
    if not k.device[3]:
        pytest.skip("this adapter has no f64 in shaders")
    return k


def bits_of(v):
    """A value as its kind, shape and elements, floats and complex numbers by their bits."""
    if not hasattr(v, "dtype"):
        v = np.asarray(v)
        return (str(v.dtype), v.shape, v.reshape(-1).view(np.uint64).tolist() if v.dtype.kind in "fc" else v.tolist())
    kind, items = str(v.dtype), v.tolist()
    if kind in ("float", "complex"):
        items = np.asarray(items, dtype=float if kind == "float" else complex).reshape(-1).view(np.uint64).tolist()
    return (kind, tuple(v.shape), items)
