"""The type stub shipped with the package agrees with the module it describes."""
import ast
import inspect
import pathlib

import pytest

import ririvud
from ririvud import _vorn

PACKAGE = pathlib.Path(ririvud.__file__).parent
STUB = ast.parse((PACKAGE / "_vorn.pyi").read_text())


def stub_parameters(node):
    """(name, default source or None) of each parameter but self, in order."""
    args = node.args
    plain = args.posonlyargs + args.args
    defaults = [None] * (len(plain) - len(args.defaults)) + [ast.unparse(d) for d in args.defaults]
    out = [(a.arg, d) for a, d in zip(plain, defaults)]
    out += [(a.arg, None if d is None else ast.unparse(d)) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    return [p for p in out if p[0] != "self"]


def real_parameters(obj):
    sig = inspect.signature(obj)
    return [(p.name, None if p.default is p.empty else repr(p.default))
            for p in sig.parameters.values() if p.name != "self"]


def public(names):
    return {n for n in names if not n.startswith("_") or n in ("__version__", "__arrow_c_array__")}


def test_the_stub_and_the_marker_ship_with_the_package():
    assert (PACKAGE / "py.typed").is_file() and (PACKAGE / "_vorn.pyi").is_file()


def test_the_stub_names_what_the_module_has():
    stubbed = set()
    for node in STUB.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            stubbed.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            stubbed.add(node.target.id)
    assert public(stubbed) == public(vars(_vorn))
    assert set(ririvud.__all__) == public(vars(_vorn))


FUNCTIONS = [n for n in STUB.body if isinstance(n, ast.FunctionDef)]
METHODS = [(c.name, m) for c in STUB.body if isinstance(c, ast.ClassDef)
           for m in c.body if isinstance(m, ast.FunctionDef)]


@pytest.mark.parametrize("node", FUNCTIONS, ids=lambda n: n.name)
def test_functions_take_what_the_stub_says(node):
    assert stub_parameters(node) == real_parameters(getattr(_vorn, node.name))


@pytest.mark.parametrize("cls, node", METHODS, ids=lambda x: x if isinstance(x, str) else x.name)
def test_methods_and_attributes_are_as_the_stub_says(cls, node):
    real = inspect.getattr_static(getattr(_vorn, cls), node.name)
    if any(isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list):
        assert inspect.isgetsetdescriptor(real)
    elif node.name in ("__len__", "__eq__", "__ne__"):
        assert callable(real)  # slot wrappers publish no signature of their own
    else:
        assert stub_parameters(node) == real_parameters(real)


def test_every_documented_callable_publishes_its_signature_and_help():
    for f in (_vorn.compile, _vorn.compile_parts, _vorn.devices, _vorn.extensions, _vorn.Kernel.run,
              _vorn.Kernel.explain, _vorn.Kernel.deploy, _vorn.Kernel.upload, _vorn.Value.tolist,
              _vorn.Value.__arrow_c_array__, _vorn.DeviceArray.download):
        assert f.__text_signature__ and "Raises" in f.__doc__, f.__name__
    for cls in (_vorn.Kernel, _vorn.Value, _vorn.DeviceArray):
        assert "\n\n" in cls.__doc__
    assert _vorn.compile.__text_signature__ == (
        "(lang, source, index_origin=None, comparison_tolerance=None, nested_model=None, first_disclose=None, "
        "index_form=None, partition=None, depth_sign=None, dfn_result=None, default_arg=None, complex_order=None, "
        "order_domain=None, nested_grade=None, lookup_left=None, axis_counts=None, axis_order=None, "
        "unique_mask=None, expansion=None, where_rank=None, format_spec=None, gcd_rule=None, near_count=None, "
        "floor_rule=None, encode_digits=None, inner_each=None, control_strictness=None, trains=None, "
        "extensions=None)"
    )
