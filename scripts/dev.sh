#!/usr/bin/env bash
# Set up a fresh Debian machine, build the package, then run the demo or every test.
#   scripts/dev.sh demo            install what is missing, build, run a short J and APL demo
#   scripts/dev.sh test            install what is missing, build with the C++ tests, run all tests
#   scripts/dev.sh sanitize        the same tests on a build with AddressSanitizer and UBSan
#   scripts/dev.sh fuzz [seconds]  build the libFuzzer targets with clang, run each that long
#                                  (FUZZ_TARGETS="j apl" picks targets; FUZZ_JOBS=2 run at a time)
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-demo}"

apt_packages=(g++ cmake ninja-build ccache libgmp-dev libgtest-dev libvulkan1 mesa-vulkan-drivers)
# libFuzzer comes with clang; Debian's clang 14 predates the concepts that <expected> needs.
[ "$mode" = "fuzz" ] && apt_packages+=(clang-19 libclang-rt-19-dev)
missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing system packages: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

PY="${PYTHON:-python3}"
export PIP_ROOT_USER_ACTION=ignore
# wgpu, whose WebGPU library the GPU path loads, comes with the package's "gpu" extra below,
# pinned there: the engine declares the layouts of the library that that release ships.
"$PY" -m pip install -q --disable-pip-version-check scikit-build-core numpy numexpr pyarrow polars duckdb pytest

export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# Paths under the checkout are hashed relative to it, so clones and worktrees elsewhere reuse
# each other's compiled objects.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"

if [ "$mode" = "fuzz" ]; then
  # Own build directory, own compiler: nothing here touches the package or the tests.
  seconds="${2:-60}"
  out=build/fuzz
  targets=(${FUZZ_TARGETS:-j apl run import binrep text words machine numbers execute find})
  CC=clang-19 CXX=clang++-19 cmake -S fuzz -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$out" --target "${targets[@]/#/fuzz_}"
  mkdir -p "$out/artifacts"
  run_one() {
    local t="$1" work="$out/corpus/$1" leaks=1 seeds=() dict=()
    mkdir -p "$work"
    [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
    # The program targets splice in pieces of programs that have found faults before.
    case "$t" in j | apl | run) dict=(-dict=fuzz/programs.dict) ;; esac
    [ "$t" = "import" ] && leaks=0  # the embedded interpreter keeps its own memory to the end
    # One allocation past 2 GB (the element ceiling allows more) fails as on a smaller machine,
    # so the engine's refusal is what runs, not a finding of the fuzzer's own memory limit.
    ASAN_OPTIONS="detect_leaks=$leaks:allocator_may_return_null=1:max_allocation_size_mb=2048" \
    UBSAN_OPTIONS="print_stacktrace=1" \
      "$out/fuzz_$t" "$work" "${seeds[@]}" "${dict[@]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" >"$out/fuzz_$t.log" 2>&1
  }
  # Two targets at a time by default (FUZZ_JOBS sets how many): each is one process, and the
  # machine may be shared.
  jobs="${FUZZ_JOBS:-2}"
  status=0
  for ((i = 0; i < ${#targets[@]}; i += jobs)); do
    pair=("${targets[@]:i:jobs}")
    echo "fuzz: ${pair[*]/#/fuzz_}, $seconds s each"
    pids=()
    for t in "${pair[@]}"; do run_one "$t" & pids+=($!); done
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    for t in "${pair[@]}"; do
      echo "fuzz_$t: $(grep -E "stat::number_of_executed_units" "$out/fuzz_$t.log" | tail -1)"
      grep -E "ERROR|SUMMARY|timeout|crash-|leak-" "$out/fuzz_$t.log" | head -5 || true
    done
  done
  [ $status -eq 0 ] || { echo "a fuzz target found a problem; see $out/artifacts and $out/fuzz_*.log" >&2; exit 1; }
  exit 0
fi

if [ "$mode" = "sanitize" ]; then
  # A separate environment and build directory, so the regular install stays as it is.
  venv=build/sanitize/venv
  [ -x "$venv/bin/python" ] || "$PY" -m venv --system-site-packages "$venv"
  "$venv/bin/python" -m pip install -q --disable-pip-version-check scikit-build-core numpy pyarrow polars duckdb pytest
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --no-build-isolation \
    -Cbuild-dir=build/sanitize/cmake -Ccmake.define.VORN_SANITIZE=ON -Ccmake.define.VORN_BUILD_TESTS=ON \
    -Ccmake.define.CMAKE_CXX_FLAGS_RELEASE=-O1 ".[gpu]"  # the sanitizers need no -O3, and it halves the build
  export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:allocator_may_return_null=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  # Both suites run even when the first fails: the instrumented build is too slow to redo for one report.
  status=0
  ctest --test-dir build/sanitize/cmake --output-on-failure -j "$(nproc)" || status=1
  # Python itself is not instrumented: the sanitizer runtime has to be loaded first.
  LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)" \
    "$venv/bin/python" -m pytest -q tests || status=1
  exit "$status"
fi

tests=OFF
[ "$mode" = "test" ] && tests=ON
"$PY" -m pip install -q --disable-pip-version-check --no-build-isolation \
  -Ccmake.define.VORN_BUILD_TESTS=$tests ".[gpu]"
"$PY" -c "import ririvud" || { echo "the package did not build or install" >&2; exit 1; }

case "$mode" in
  demo)
    "$PY" scripts/demo.py
    ;;
  test)
    ctest --test-dir build/py --output-on-failure -j "$(nproc)"
    "$PY" -m pytest -q tests
    ;;
  *)
    echo "usage: scripts/dev.sh demo|test|sanitize|fuzz [seconds]" >&2; exit 2
    ;;
esac
