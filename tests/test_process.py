"""The engine inside a real Python process: children made by fork, and memory given back.

Each case runs in its own interpreter with a timeout, so a hang fails the case instead of the
suite.
"""
import os
import subprocess
import sys
import textwrap

import pytest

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


def child(body, env=None, timeout=120):
    full_env = dict(os.environ)
    full_env.update(env or {})
    proc = subprocess.run(
        [sys.executable, "-c", PRELUDE + textwrap.dedent(body)],
        env=full_env, capture_output=True, text=True, timeout=timeout,
    )
    assert proc.returncode == 0, f"the child failed ({proc.returncode}): {proc.stderr[-2000:]}"
    return proc.stdout.split()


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


@pytest.mark.parametrize("body", FORKS, ids=["os.fork", "multiprocessing"])
def test_a_forked_child_runs_on_a_pool_of_its_own(body):
    out = child(body, timeout=60)
    assert out in (["0", "0", "1"], ["True"] * 6)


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
