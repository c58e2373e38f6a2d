"""Times a deployed map and a deployed reduce over 10^6 and 10^7 float64 elements on the GPU
device (on a machine without a GPU, Mesa's software Vulkan device) against the same kernel on
the CPU path and against NumPy, in the same process, run for run in turn. Prints the medians
and the ratios CPU time / device time and NumPy time / device time (above 1: the device is
faster). "resident" passes an input already uploaded to the device, so no upload is timed.

    python bench/gpu.py
"""
import sys

import numpy as np

import ririvud
from _timing import medians_ms, script_args

SIZES = (10**6, 10**7)
CASES = (
    ("map", "({x} * {x}) - 2 * {x}", lambda y: y * y - 2 * y),
    ("reduce", "+/ ({x} * {x}) - 2 * {x}", lambda y: np.sum(y * y - 2 * y)),
)


def main():
    script_args(__file__)  # bench/all.py's label: the setting is made already
    try:
        gpu = ririvud.compile("j", "{x}").deploy("gpu")
    except ririvud.VornError as e:
        sys.exit(f"no GPU device: {e}")
    print("device:", gpu.device)
    make = ririvud.compile("j", "0.001 * (i. {n}) - {h}")
    print(f"  {'':8} {'n':>9} {'device ms':>10} {'resident':>10} {'cpu ms':>9} {'numpy ms':>9}"
          f" {'cpu/dev':>8} {'np/dev':>7}")
    for n in SIZES:
        ours = make.run([n, n // 2], None, False)[0]
        y = (np.arange(n, dtype=np.int64) - n // 2) * 0.001
        for name, src, peer in CASES:
            cpu = ririvud.compile("j", src)
            dev = cpu.deploy("gpu")
            resident = dev.upload(ours)
            assert "device: gpu" in dev.explain([ours]), dev.explain([ours])
            d, r, c, p = medians_ms(lambda: dev.run([ours], None, False),
                                    lambda: dev.run([resident], None, False),
                                    lambda: cpu.run([ours], None, False),
                                    lambda: peer(y), runs=7)
            print(f"  {name:8} {n:9d} {d:10.2f} {r:10.2f} {c:9.2f} {p:9.2f} {c / d:8.3f} {p / d:7.3f}")


if __name__ == "__main__":
    main()
