"""Shared timing for the benchmark scripts: runs taken in turn, medians in milliseconds."""
import statistics
import time


def one_blas_thread_with_ours():
    """On one thread (REVERAR_ODURIZA=1), NumPy's BLAS gets one thread as well, so a row compares
    one core with one core. Call before NumPy is imported: the BLAS reads its count once."""
    import os

    if os.environ.get("REVERAR_ODURIZA", "").strip() == "1":
        os.environ["OPENBLAS_NUM_THREADS"] = "1"
        os.environ["OMP_NUM_THREADS"] = "1"


def medians_ms(*fs, runs=15, settle=0.0):
    """The median time of each function, the runs taken in turn so all see the same machine.

    settle: seconds to wait, untimed, after each call. A threaded BLAS keeps its threads spinning
    for about a tenth of a second after a call returns, on the processors the next function's
    threads need; a pause lets them sleep first, so neither side is timed against the other's
    idle threads.
    """
    times = [[] for _ in fs]
    for f in fs:  # untimed: the first call of a process pays for starting the pool and mapping pages
        f()
    for _ in range(runs):
        for f, t in zip(fs, times):
            start = time.perf_counter()
            f()
            t.append(time.perf_counter() - start)
            if settle:
                time.sleep(settle)
    return [statistics.median(t) * 1e3 for t in times]


def script_args(script, usage="[LABEL]", flags=()):
    """The arguments of a benchmark script, after the checks every script makes. bench/all.py
    gives each script a label as its first argument ("one thread" or "the pool"), which most
    take as the thread setting already made; `-h` or `--help` prints the usage line and the
    script's description instead of running it, and an option not in `flags` is refused with the
    usage (exit 2)."""
    import os
    import sys

    line = f"usage: python3 bench/{os.path.basename(script)} {usage}"
    args = sys.argv[1:]
    if "-h" in args or "--help" in args:
        doc = sys.modules["__main__"].__doc__
        print(line + ("\n\n" + doc.strip() if doc else ""))
        sys.exit(0)
    for a in args:
        if a.startswith("-") and a not in flags:
            print(f"{line}\nbench/{os.path.basename(script)}: unknown option {a}", file=sys.stderr)
            sys.exit(2)
    return args


def on_one_thread_and_pool(measure, script, usage="[LABEL]", options=()):
    """Runs `measure(label)` in a child process given that label, once on one thread and once on
    the pool: the pool's size is fixed when the module first uses it.

    options: names of options that take a value (`--sizes 1e5,1e6`). Each child is given those
    this process was given, and measure receives them as keywords, the dashes dropped and inner
    ones made underscores (`sizes=`, `gcd_sizes=`), as the strings given."""
    import os
    import subprocess
    import sys

    args = script_args(script, usage, options)
    passed, rest, values = [], [], {}
    it = iter(args)
    for a in it:
        if a in options:
            value = next(it, None)
            if value is None:
                print(f"usage: python3 bench/{os.path.basename(script)} {usage}\n"
                      f"bench/{os.path.basename(script)}: {a} needs a value", file=sys.stderr)
                sys.exit(2)
            passed += [a, value]
            values[a.lstrip("-").replace("-", "_")] = value
        else:
            rest.append(a)
    if rest:
        measure(rest[0], **values)
        return
    for label, threads in (("one thread", "1"), ("the pool", None)):
        env = dict(os.environ)
        if threads:
            env["REVERAR_ODURIZA"] = threads
        else:
            env.pop("REVERAR_ODURIZA", None)
        subprocess.run([sys.executable, script, label, *passed], env=env, check=True)


def on_threads_and_levels(measure, script, levels=(None, "v3")):
    """As on_one_thread_and_pool, each thread setting at the default CPU level and then at each
    level forced in `levels`, every run in a child process of its own."""
    import os
    import subprocess
    import sys

    script_args(script, flags=("--one",))
    if len(sys.argv) > 2 and sys.argv[1] == "--one":
        measure(sys.argv[2])
        return

    def child(args, threads, level):
        env = dict(os.environ)
        env.pop("REVERAR_ODURIZA", None)
        env.pop("ROZUZAZ_EDU_VUZEZ", None)
        if threads:
            env["REVERAR_ODURIZA"] = threads
        if level:
            env["ROZUZAZ_EDU_VUZEZ"] = level
        subprocess.run([sys.executable, script, *args], env=env, check=True)

    if len(sys.argv) > 1:  # one thread setting, as bench/all.py asks: the levels in turn
        for level in levels:
            child(["--one", sys.argv[1]], os.environ.get("REVERAR_ODURIZA"), level)
        return
    for label, threads in (("one thread", "1"), ("the pool", None)):
        for level in levels:
            child(["--one", label], threads, level)
