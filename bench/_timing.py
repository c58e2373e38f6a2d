"""Shared timing for the benchmark scripts: runs taken in turn, medians in milliseconds."""
import statistics
import time


def medians_ms(*fs, runs=15):
    """The median time of each function, the runs taken in turn so all see the same machine."""
    times = [[] for _ in fs]
    for _ in range(runs):
        for f, t in zip(fs, times):
            start = time.perf_counter()
            f()
            t.append(time.perf_counter() - start)
    return [statistics.median(t) * 1e3 for t in times]
