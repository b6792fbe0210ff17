#!/usr/bin/env bash
# Configures and builds everything (plug-ins, orbel tool, tests, benchmarks) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${ORBEL_BUILD_DIR:-build}
jobs=${ORBEL_JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"

# The LV2 manifest step loads the plug-in, which may want a display.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a cmake --build "$build_dir" -j "$jobs"
else
  cmake --build "$build_dir" -j "$jobs"
fi
