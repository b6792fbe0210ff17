#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh

build_dir=${ORBEL_BUILD_DIR:-build}
# GUI tests open real windows: give them a virtual display.
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -j 2
ORBEL_BUILD_DIR="$build_dir" npm run --silent test:web

scripts/sanitize.sh
