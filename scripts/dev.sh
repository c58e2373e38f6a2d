#!/usr/bin/env bash
# Set up a fresh Debian machine, build the package, then run the demo or every test.
#   scripts/dev.sh demo   install what is missing, build, run a short J and APL demo
#   scripts/dev.sh test   install what is missing, build with the C++ tests, run all tests
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-demo}"

apt_packages=(g++ cmake ninja-build ccache libgmp-dev libtbb-dev libgtest-dev libvulkan1 mesa-vulkan-drivers)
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
# wgpu is pinned: the engine declares the layouts of the WebGPU library that this release ships.
"$PY" -m pip install -q --disable-pip-version-check scikit-build-core numpy numexpr pyarrow polars duckdb pytest "wgpu==0.32.0"

tests=OFF
[ "$mode" = "test" ] && tests=ON
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
"$PY" -m pip install -q --disable-pip-version-check --no-build-isolation \
  -Ccmake.define.VORN_BUILD_TESTS=$tests .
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
    echo "usage: scripts/dev.sh demo|test" >&2; exit 2
    ;;
esac
