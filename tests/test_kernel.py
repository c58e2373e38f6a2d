"""Kernel runs, deployment and the device getters."""
import pytest

import ririvud


def test_run_results_and_display():
    k = ririvud.compile("j", "1 + 2")
    assert k.run([], None, True) == (3, "3")
    assert k.run([], None, False) == (3, None)
    assert k.run(values=(), out=None, want_display=True, keep_on_device=False, inp=None) == (3, "3")


@pytest.mark.parametrize(
    "args, kwargs",
    [
        (([], None), {}),
        (([], None, True, False, None, 0), {}),
        (([], None, True), {"colour": 1}),
        (([], None, True), {"values": []}),
        ((), {"out": None, "want_display": True}),
    ],
)
def test_run_binds_its_arguments_as_any_method_does(args, kwargs):
    with pytest.raises(TypeError) as e:
        ririvud.compile("j", "1").run(*args, **kwargs)
    assert "run()" in str(e.value)


def test_run_takes_positions_and_names_together():
    k = ririvud.compile("j", "{x} + 1")
    seen = []
    assert k.run([2], seen.append, True, False, None) == (3, "3")
    assert k.run([2], None, want_display=False) == (3, None)
    assert k.run([2], out=None, want_display=True, inp=None) == (3, "3")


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


# Programs made only of pure verbs on their arguments run in an environment kept per thread; the
# same phrase after an assignment takes the general way. Both must agree on values and errors.
@pytest.mark.parametrize(
    "lang, phrase, args",
    [
        ("j", "{x} + {y}", ([1, 2, 3], [4, 5, 6])),
        ("j", "{x} + {y}", ([1, 2, 3], [4, 5])),
        ("j", "- {x} * 2.5", ([1, 2, 3],)),
        ("j", "{x} % {y}", (1, 0)),
        ("j", "+/ {x}", ([2**62, 2**62],)),
        ("j", "'ab' , {x}", ("cd",)),
        ("j", "{x} + 'a'", (1,)),
        ("apl", "⍕ {x} ÷ 3", ([1.0, 2.0],)),
        ("apl", "{a} + {b} × 2", (1, 2)),
        ("apl", "{a} ⍴ 1", ([-1],)),
    ],
)
def test_closed_programs_agree_with_the_general_way(lang, phrase, args):
    assign = "t =: 0" if lang == "j" else "t←0"

    def outcome(source):
        try:
            return ririvud.compile(lang, source).run(list(args), None, True)
        except ririvud.VornError as e:
            return "error", e.args

    assert outcome(phrase) == outcome(assign + "\n" + phrase)


def test_closed_program_runs_on_after_an_error():
    k = ririvud.compile("j", "{x} + {y}")
    with pytest.raises(ririvud.VornError):
        k.run([[1, 2], [1, 2, 3]], None, False)
    with pytest.raises(ririvud.VornError):
        k.run([[1, 2]], None, False)
    assert k.run([[1, 2], [3, 4]], None, False)[0].tolist() == [4, 6]


def test_one_kernel_runs_from_many_threads():
    np = pytest.importorskip("numpy")
    import threading

    k = ririvud.compile("j", "{x} + 2 * {y}")
    failures = []

    def work(seed):
        rng = np.random.default_rng(seed)
        for _ in range(200):
            x, y = rng.random(rng.integers(0, 50)), rng.random(1)[0]
            got = np.asarray(k.run([x, y], None, False)[0].tolist()) if len(x) else np.zeros(0)
            if not np.array_equal(got, x + 2 * y):
                failures.append(seed)
                return

    threads = [threading.Thread(target=work, args=(s,)) for s in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_small_results_outlive_the_threads_that_made_them():
    # Lists of boxes made on threads that end are read and dropped on other threads, which end in
    # turn: each small block goes back on another thread than the one that took it.
    np = pytest.importorskip("numpy")
    import threading

    make = ririvud.compile("j", '<@i."0 {y}')
    mean = ririvud.compile("j", "(+/ % #)&> {y}")
    y = 1 + np.arange(3000) % 20
    want = ((y - 1) / 2).tolist()
    for _ in range(3):
        made, wrong = [], []
        makers = [threading.Thread(target=lambda: made.append(make.run([y], None, False)[0])) for _ in range(4)]
        for t in makers:
            t.start()
        for t in makers:
            t.join()

        def read(i):
            if mean.run([made[i]], None, False)[0].tolist() != want:
                wrong.append(i)
            made[i] = None

        readers = [threading.Thread(target=read, args=(i,)) for i in range(4)]
        for t in readers:
            t.start()
        for t in readers:
            t.join()
        assert wrong == [] and len(made) == 4


def test_a_run_keeps_no_hold_on_its_values():
    np = pytest.importorskip("numpy")
    import sys

    x, y = np.arange(5.0), np.ones(5)
    before = sys.getrefcount(x), sys.getrefcount(y)
    plus = ririvud.compile("j", "{x} + {y}")
    assert plus.run([x, y], None, False)[0].tolist() == [1.0, 2.0, 3.0, 4.0, 5.0]
    with pytest.raises(ririvud.VornError):
        plus.run([x], None, False)  # too few values
    with pytest.raises(ririvud.VornError):
        plus.run([x, np.ones(2)], None, False)  # the run itself fails
    assert (sys.getrefcount(x), sys.getrefcount(y)) == before


def test_runs_started_inside_a_run_leave_its_values_alone():
    np = pytest.importorskip("numpy")
    plus = ririvud.compile("j", "{x} + {y}")
    inner = []

    class Nested:
        """Runs a kernel while the outer run is still reading its values."""

        @property
        def __array_interface__(self):
            inner.append(plus.run([np.full(3, 100.0), np.ones(3)], None, False)[0].tolist())
            self.held = np.full(3, 10.0)
            return self.held.__array_interface__

    assert plus.run([np.arange(3.0), Nested()], None, False)[0].tolist() == [10.0, 11.0, 12.0]

    def out(text):
        inner.append(plus.run([np.arange(2.0), np.arange(2.0)], None, False)[0].tolist())

    echoing = ririvud.compile("j", "echo 1\n{x} + {y}")
    assert echoing.run([np.arange(3.0), np.ones(3)], out, False)[0].tolist() == [1.0, 2.0, 3.0]
    assert inner == [[101.0, 101.0, 101.0], [0.0, 2.0]]


@pytest.mark.parametrize("src, views", [("{x} + {y}", False), ("{x} ] {y}", True), ("{x} ; {y}", True), ("{x} ] 2 {. {y}", True)])
def test_borrowed_arguments_live_as_long_as_a_result_views_them(src, views):
    np = pytest.importorskip("numpy")
    import gc
    import weakref

    k = ririvud.compile("j", src)
    x, y = np.arange(4.0), np.arange(10, 14, dtype=np.int64)
    want = k.run([x.copy(), y.copy()], None, False)[0].tolist()
    wx, wy = weakref.ref(x), weakref.ref(y)
    r = k.run([x, y], None, False)[0]
    del x, y
    gc.collect()
    assert (wy() is not None) == views
    assert r.tolist() == want  # still valid with the caller's arrays gone
    del r
    gc.collect()
    assert wx() is None and wy() is None


def test_runs_after_held_results_give_back_their_own_values():
    np = pytest.importorskip("numpy")
    import sys

    same, plus = ririvud.compile("j", "{x} ] {y}"), ririvud.compile("j", "{x} + {y}")
    held = [same.run([np.zeros(2), np.arange(3.0) + i], None, False)[0] for i in range(3)]
    x, y = np.arange(3.0), np.ones(3)
    before = sys.getrefcount(x), sys.getrefcount(y)
    for _ in range(3):
        assert plus.run([x, y], None, False)[0].tolist() == [1.0, 2.0, 3.0]
        assert (sys.getrefcount(x), sys.getrefcount(y)) == before
    kept = same.run([x, y], None, False)[0]
    assert sys.getrefcount(y) > before[1]
    del kept
    assert (sys.getrefcount(x), sys.getrefcount(y)) == before
    assert [h.tolist() for h in held] == [[0.0, 1.0, 2.0], [1.0, 2.0, 3.0], [2.0, 3.0, 4.0]]
