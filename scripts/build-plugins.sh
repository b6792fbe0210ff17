#!/usr/bin/env bash
# Configures and builds what a user installs and runs: the VST3, LV2 and Standalone, each with
# its panel host (orbel-webview), and the orbel tool. No tests or benchmarks, in a build folder of
# its own (build-run/ unless ORBEL_RUN_BUILD_DIR says otherwise), apart from scripts/build.sh's.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${ORBEL_RUN_BUILD_DIR:-build-run}
jobs=${ORBEL_JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORBEL_BUILD_TESTS=OFF -DORBEL_BUILD_BENCHMARKS=OFF

targets=(Orbel_VST3 Orbel_LV2 Orbel_Standalone orbel orbel_package_doc)
# The LV2 manifest step loads the plug-in, which may want a display.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}"
else
  cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}"
fi
