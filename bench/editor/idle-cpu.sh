#!/usr/bin/env bash
# CPU of the plug-in window with the panel open: the editor on a virtual screen, the processor
# fed real-time blocks, measured over 30 s after the page has settled; first idle (silence),
# then with the test-tone generator running (meters and needles moving).
#
# usage: bench/editor/idle-cpu.sh [seconds]      (after scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."

bench=${ORBEL_BUILD_DIR:-build}/bench/editor/orbel_panel_cpu_bench
seconds=${1:-30}
[ -x "$bench" ] || { echo "build it first: scripts/build.sh"; exit 1; }

for mode in "" --tone; do
  xvfb-run -a -s "-screen 0 1920x1080x24" "$bench" --seconds "$seconds" $mode
done
