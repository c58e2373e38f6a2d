"""The engine inside a real Python process: children made by fork, and memory given back.

Each case runs in its own interpreter with a timeout, so a hang fails the case instead of the
suite.
"""
import os
import signal
import subprocess
import sys
import textwrap

import pytest

from conftest import SANITIZED

# A run large enough to go to the pool, in the parent before any fork.
PRELUDE = textwrap.dedent(
    """
    import os, sys
    import numpy as np
    import ririvud
    k = ririvud.compile("j", "+/ 1 + 2 * {x}")
    x = np.random.default_rng(1).random(10**7)
    want = float(np.sum(1 + 2 * x))
    def check():
        got = k.run([x], None, False)[0]
        return abs(got - want) <= 1e-9 * abs(want)
    assert check()
    """
)


def run_alone(code, env=None, timeout=120):
    """Runs code in a new interpreter in a session of its own; on a timeout the whole session,
    forked children included, is killed and the test fails."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    proc = subprocess.Popen(
        [sys.executable, "-c", code], env=full_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        text=True, start_new_session=True,
    )
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        pytest.fail(f"the child took more than {timeout} s")
    assert proc.returncode == 0, f"the child failed ({proc.returncode}): {err[-2000:]}"
    return out.split()


def child(body, env=None, timeout=120):
    return run_alone(PRELUDE + textwrap.dedent(body), env, timeout)


FORKS = [
    # os.fork: the child runs on the pool again (twice: the second finds the new pool built),
    # and so does a grandchild; the parent's pool still works afterwards.
    """
    def forked(body):
        pid = os.fork()
        if pid == 0:
            code = 1
            try:
                code = 0 if body() else 3
            finally:
                os._exit(code)
        _, status = os.waitpid(pid, 0)
        return os.waitstatus_to_exitcode(status)
    print(forked(lambda: check() and check()))
    print(forked(lambda: check() and forked(check) == 0))
    print(int(check()))
    """,
    # A multiprocessing pool with the fork start method, a few workers each running twice.
    """
    import multiprocessing
    def task(_):
        return check()
    with multiprocessing.get_context("fork").Pool(3) as pool:
        print(*pool.map(task, range(6)))
    """,
]


@pytest.mark.parametrize("body, expected", list(zip(FORKS, [["0", "0", "1"], ["True"] * 6])), ids=["os.fork", "multiprocessing"])
def test_a_forked_child_runs_on_a_pool_of_its_own(body, expected):
    assert child(body, timeout=60) == expected


@pytest.mark.parametrize("threads", ["1", "3"])
def test_forks_with_each_pool_size(threads):
    # With one thread no pool is ever built; with three the child's pool is rebuilt at that size.
    body = """
    pid = os.fork()
    if pid == 0:
        os._exit(0 if check() else 3)
    print(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
    """
    assert child(body, env={"REVERAR_ODURIZA": threads}, timeout=60) == ["0"]


# Memory: a child without NumPy, so its address space is mostly ours. `vm()` and `rss()` are the
# process's sizes in MiB.
MEMORY = textwrap.dedent(
    """
    import resource, ririvud
    def j(src):
        return ririvud.compile("j", src).run([], None, False)[0]
    def status(key):
        with open("/proc/self/status") as f:
            return next(int(l.split()[1]) // 1024 for l in f if l.startswith(key + ":"))
    def vm():
        return status("VmSize")
    def rss():
        return status("VmRSS")
    assert j("+/ 1e6 $ 0.5") == 500000  # the pool and its workers' arenas exist from here
    """
)


def memory_child(body, env=None):
    return run_alone(MEMORY + textwrap.dedent(body), env)


# Temporaries far larger than what is kept (960 MB), and smaller ones that are kept during the
# run: when the run is over, none of them stays resident.
@pytest.mark.parametrize("src, n", [("# 1.2e8 $ 0.5", 120000000), ("+/ 0.5 + 2e7 $ 0.5", 20000000)])
def test_temporaries_are_given_back_when_the_run_ends(src, n):
    body = f"""
    before = rss()
    assert j({src!r}) == {n}
    print(rss() - before)
    """
    (grown,) = memory_child(body)
    # Under the address sanitizer, the shadow of the memory written (an eighth of it) stays.
    shadow = n // 2**20 + 1 if SANITIZED else 0
    assert int(grown) < 64 + shadow


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's shadow reservations fill the address space")
def test_kept_memory_gives_way_to_pythons_allocations():
    # Under a limit of the address space, Python's large objects fit where the engine's freed
    # results were: after a run whose temporary nearly filled the room, and after a result that
    # Python let go of between runs (kept for the next run, until Python needs the room).
    body = """
    room = vm() + 2048
    resource.setrlimit(resource.RLIMIT_AS, (room * 2**20, resource.RLIM_INFINITY))
    assert j("# 1.2e8 $ 0.5") == 120000000
    b = bytearray(1200 * 2**20)
    del b
    r = j("3e7 $ 0.5")  # 229 MiB
    assert r.shape == (30000000,)
    del r
    # Fits only once the kept block is gone (the allocator may reserve a new arena of 64 MiB first).
    b = bytearray((room - vm() + 64) * 2**20)
    print("ok")
    """
    assert memory_child(body) == ["ok"]


# A run that fills the room an address-space limit leaves and fails gives all of it back, on one
# thread and on the pool, every time: Python's large objects fit afterwards.
@pytest.mark.skipif(SANITIZED, reason="the sanitizer's shadow reservations fill the address space")
@pytest.mark.parametrize("threads", ["1", None], ids=["one thread", "the pool"])
def test_a_failed_run_gives_its_memory_back(threads):
    body = r"""
    j("# +:\\ 3000 $ 0.5")  # every thread of the pool has its allocator's arena from here
    start = vm()
    resource.setrlimit(resource.RLIMIT_AS, ((start + 1536) * 2**20, resource.RLIM_INFINITY))
    for _ in range(2):
        try:
            j("+:\\ 6e4 $ 0.5")  # prefixes of 14 GB in all, their frame within the ceiling
        except ririvud.VornError as e:
            print(str(e).startswith("limit error: the result is too large to allocate"))
        print(vm() - start < 128)
    b = bytearray(500 * 2**20)
    del b
    print(len(list(range(10**7))))
    """
    env = {"REVERAR_ODURIZA": threads} if threads else {}
    assert memory_child(body, env) == ["True"] * 4 + ["10000000"]


# Values that share the memory of Arrow or NumPy arguments, still held when the interpreter ends.
# Each holder keeps values made from every source; the child must end cleanly, whatever holds them
# then: once the interpreter is finalising no Python call is made, and what they hold is left to
# the process's end. `LAST` runs after every other exit hook, the module's own included.
SHARED_AT_EXIT = textwrap.dedent(
    """
    import atexit, os, sys, threading, time
    LAST = []
    atexit.register(lambda: [f() for f in LAST])
    import numpy as np, pyarrow as pa, polars as pl
    import ririvud

    class Interface:
        # The array interface alone, as a library other than NumPy offers it.
        def __init__(self, a):
            self.a = a
        @property
        def __array_interface__(self):
            return self.a.__array_interface__

    ident = ririvud.compile("j", "]{y}")
    take = ririvud.compile("j", "2 {. {y}")
    def made(*kernels, **kw):
        return [k.run([s], None, False, **kw)[0] for s in sources for k in kernels or (ident, take)]
    """
)

HOLDERS = {
    "globals": "held = made()",
    "another module": "import json; json.held = made()",
    "a cycle": "cycle = made(); cycle.append(cycle); del cycle",
    "a cycle with a finalizer": """
        class Node:
            def __init__(self):
                self.me, self.values = self, made()
            def __del__(self):
                self.values.clear()
        Node()
        """,
    "device arrays": "held = made(ident.deploy('cpu'), take.deploy('cpu'), keep_on_device=True)",
    "Arrow arrays exported from them": "held = [pa.array(v) for v in made() if len(v.shape) == 1]",
    "a finished thread": """
        held = []
        t = threading.Thread(target=lambda: held.extend(made()))
        t.start()
        t.join()
        """,
    "a daemon thread still running": """
        def forever():
            while True:
                made()
        threading.Thread(target=forever, daemon=True).start()
        time.sleep(0.3)
        """,
    # The arguments are read on the pool's threads, which may let go of them last.
    "the pool": """
        both = ririvud.compile("j", "] {y} [ +/ , {y}")
        held = [both.run([s], None, False)[0] for s in sources * 3]
        """,
    "an exit hook after the module's": "late = []; LAST.append(lambda: late.extend(made()))",
    "a forked child": """
        held = made()
        pid = os.fork()
        if pid == 0:
            sys.exit(0)  # the child ends as a whole interpreter, every value still held
        print(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
        """,
}


SOURCES = {
    "Arrow columns": """[
        pa.array([1, 2, 3]),
        pa.array(np.linspace(0, 1, 10**6)),
        pa.chunked_array([[4, 5, 6]]),
        pl.Series([1, 2, 3]),
        pl.Series([0.5] * 10**6),
    ]""",
    "Arrow tables": """[
        pa.table({"a": [1, 2, 3], "b": [4, 5, 6]}),
        pl.DataFrame({"a": [1.5, 2.5], "b": [3.5, 4.5]}),
        pa.table({"x": np.arange(10**6), "y": np.arange(10**6)}),
    ]""",
    "the array interface": "[np.arange(3), np.arange(10.0**6), Interface(np.arange(4.0))]",
}


@pytest.mark.parametrize("sources", list(SOURCES.values()), ids=list(SOURCES))
@pytest.mark.parametrize("holder", list(HOLDERS.values()), ids=list(HOLDERS))
def test_values_sharing_memory_let_the_interpreter_end(holder, sources):
    code = SHARED_AT_EXIT + f"sources = {textwrap.dedent(sources)}\n" + textwrap.dedent(holder) + "\nprint('ok')\n"
    out = run_alone(code, timeout=60)
    assert out[-1] == "ok" and out[:-1] in ([], ["0"]), out
