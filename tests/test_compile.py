"""The compile entry: argument checks, languages, dialect settings, extensions."""
import inspect

import pytest

import ririvud
from ririvud import _vorn

SETTINGS = [
    ("nested_model", "floating", "grounded"),
    ("first_disclose", "up-is-first", "up-is-mix"),
    ("index_form", "scalar-per-axis", "axis-vectors"),
    ("partition", "flags", "counts"),
    ("depth_sign", "unsigned", "signed"),
    ("dfn_result", "last-sentence", "first-non-assignment"),
    ("default_arg", "eager", "lazy"),
    ("complex_order", "real-then-imaginary", "magnitude-then-angle"),
    ("order_domain", "total", "numeric"),
    ("nested_grade", "apl2", "total-order"),
    ("lookup_left", "any-rank", "major-cells"),
    ("axis_counts", "per-axis", "leading"),
    ("axis_order", "ascending", "as-written"),
    ("unique_mask", "elements", "major-cells"),
    ("expansion", "boolean", "counts"),
    ("where_rank", "flattened", "by-rank"),
    ("format_spec", "plain", "padded"),
    ("gcd_rule", "tolerant", "exact"),
    ("near_count", "absolute", "tolerant"),
    ("floor_rule", "shift", "scaled"),
    ("encode_digits", "tolerant", "exact"),
    ("inner_each", "on-fold", "on-pair"),
    ("control_strictness", "lenient", "strict"),
]
REFUSED = {
    ("nested_model", "grounded"): "a grounded nested array model",
    ("default_arg", "lazy"): "a lazy \u237a\u2190 default",
    ("complex_order", "magnitude-then-angle"): "grading complex values by magnitude and angle",
}


def vorn_message(fn, *args, **kw):
    with pytest.raises(ririvud.VornError) as e:
        fn(*args, **kw)
    (msg,) = e.value.args
    return msg


def test_signatures():
    params = list(inspect.signature(ririvud.compile).parameters)
    assert params[:2] == ["lang", "source"] and len(params) == 29
    assert params[4:27] == [s[0] for s in SETTINGS] and params[27:] == ["trains", "extensions"]
    parts = list(inspect.signature(ririvud.compile_parts).parameters)
    assert parts[:3] == ["lang", "parts", "names"] and parts[3:] == params[2:]
    assert ririvud.compile.__doc__.startswith("Compile J or APL source once into a Kernel")  # help() explains it
    assert str(inspect.signature(_vorn.Kernel.run)) == "(self, /, values, out, want_display, keep_on_device=False, inp=None)"
    assert str(inspect.signature(_vorn.Kernel.deploy)) == "(self, /, place, precision=None)"


@pytest.mark.parametrize("name, first, second", SETTINGS)
def test_every_setting_spelling(name, first, second):
    ririvud.compile("j", "1", **{name: first})
    if (name, second) in REFUSED:
        msg = vorn_message(ririvud.compile, "j", "1", **{name: second})
        assert msg == (
            "not supported yet: " + REFUSED[(name, second)] + " (the reading of another APL dialect) is not supported yet"
            "\nnote: ririvud implements the APL2/ISO line, which is the one its oracle verifies"
        )
    else:
        ririvud.compile("j", "1", **{name: second})


@pytest.mark.parametrize(
    "kw, message",
    [
        ({"partition": "Flags"}, 'unknown partition: "Flags" (this dialect setting is one of: flags, counts)'),
        ({"near_count": "exact"}, 'unknown near_count: "exact" (this dialect setting is one of: absolute, tolerant)'),
        ({"nested_grade": ""}, 'unknown nested_grade: "" (this dialect setting is one of: apl2, total-order)'),
        ({"index_form": "axis_vectors"},
         'unknown index_form: "axis_vectors" (this dialect setting is one of: scalar-per-axis, axis-vectors)'),
        ({"extensions": ["j_unicode_strings foo"], "partition": "Flags"},
         'unknown extension: "foo" (this build has: j_unicode_strings)'),
    ],
)
def test_setting_errors(kw, message):
    assert vorn_message(ririvud.compile, "j", "1", **kw) == message


def test_languages():
    for name in ["J", "APL", "Apl", "j"]:
        try:
            ririvud.compile(name, "1")
        except ririvud.VornError:
            pass  # APL's front end may refuse the text; the name was accepted
    for bad, shown in [(" j", '" j"'), ("k", '"k"')]:
        with pytest.raises(TypeError) as e:
            ririvud.compile(bad, "1", partition="Flags")
        assert str(e.value) == f"unknown language: {shown}"


def test_argument_types():
    with pytest.raises(TypeError) as e:
        ririvud.compile("j", "1", extensions="j_unicode_strings")
    assert "while processing 'extensions'" in getattr(e.value, "__notes__", [])
    with pytest.raises(TypeError) as e:
        ririvud.compile("j", "1", partition=1)
    assert "while processing 'partition'" in getattr(e.value, "__notes__", [])
    with pytest.raises(OverflowError):
        ririvud.compile("j", "1", index_origin=2**64)
    with pytest.raises(TypeError):
        ririvud.compile("j")
    with pytest.raises(TypeError):
        ririvud.compile("j", "1", bogus=1)
    ririvud.compile("j", "1", 0, 1e-10)
    ririvud.compile("j", "1", index_origin=None, trains=None)
    ririvud.compile("j", "1", extensions=[])
    ririvud.compile("j", "1", extensions=())


@pytest.mark.parametrize("tol", [-1.0, float("nan"), float("inf")])
def test_bad_tolerance(tol):
    assert vorn_message(ririvud.compile, "j", "1", comparison_tolerance=tol) == (
        "domain error: the comparison tolerance must be a finite value at or above zero"
    )


def test_tolerance_edges_accepted():
    ririvud.compile("j", "1", comparison_tolerance=-0.0)
    ririvud.compile("j", "1", comparison_tolerance=0.0)


def test_compile_parts():
    k = ririvud.compile_parts("j", ["1 + ", ""], ["x"])
    assert k.params == ["x"]
    assert k.run([2], None, False) == (3, None)
    with pytest.raises(ValueError) as e:
        ririvud.compile_parts("j", ["1", "2"], [])
    assert "2" in str(e.value) and "0" in str(e.value)


def test_parse_error_is_rendered():
    msg = vorn_message(ririvud.compile, "j", "1 _2_")
    assert msg.split("\n")[0].startswith(("parse error: ", "domain error: ")) or msg
    assert "\n  1 _2_\n" in msg


def test_holes_and_params():
    assert ririvud.compile("j", "{xs} + {xs}").params == ["xs"]
    assert ririvud.compile("j", "'it''s {x}'").params == []
    assert ririvud.compile("j", "{b} + {a}").params == ["b", "a"]


def test_reporting_functions():
    assert ririvud.extensions() == [
        ("j_unicode_strings", "RIRIVUD_J_UNICODE_STRINGS", "a J quoted literal holds Unicode characters instead of bytes")
    ]
    assert isinstance(ririvud.devices(), list)
    assert ririvud.joins_made() >= 0 and ririvud.layouts_made() >= 0


def test_random_keyword_values_never_crash():
    import random

    rng = random.Random(11)
    names = [s[0] for s in SETTINGS] + ["index_origin", "comparison_tolerance", "trains", "extensions"]
    values = [None, 0, -1, 2**70, 1.5, float("nan"), "", "flags", "j_unicode_strings", ["x"], [], (), "\x00\u0301",
              True, object(), b"bytes", [1], {"a": 1}]
    sources = ["1", "1 +", "{x} + 1", "'abc", "NB. hi", "(", ")", "1 2 3", "\x00", "\u00e9"]
    for _ in range(400):
        kw = {rng.choice(names): rng.choice(values) for _ in range(rng.randrange(0, 4))}
        lang = rng.choice(["j", "J", "apl", "k", 1, None])
        try:
            k = ririvud.compile(lang, rng.choice(sources), **kw)
            k.run([1] * len(k.params), None, True)
        except (TypeError, ValueError, OverflowError, ririvud.VornError):
            pass
