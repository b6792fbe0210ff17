#!/usr/bin/env bash
# Installs what is needed, builds what a user runs (the plug-ins with their panel host and the
# orbel tool, no tests or benchmarks) into build-run/, installs the plug-ins for this user,
# renders a short demo through the default reverb and, when a display is available, opens the
# Standalone. Its own build folder keeps it apart from scripts/test.sh's build/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build_dir=${ORBEL_RUN_BUILD_DIR:-build-run}
jobs=${ORBEL_JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DORBEL_BUILD_TESTS=OFF -DORBEL_BUILD_BENCHMARKS=OFF
targets=(Orbel_VST3 Orbel_LV2 Orbel_Standalone orbel)
# The LV2 manifest step loads the plug-in, which may want a display.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  xvfb-run -a cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}"
else
  cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}"
fi

artefacts="$build_dir/Source/Orbel_artefacts/Release"

# Each bundle carries its panel host (orbel-webview) beside the plug-in's binary.
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Orbel.vst3" "$HOME/.lv2/Orbel.lv2"
cp -R "$artefacts/VST3/Orbel.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Orbel.lv2" "$HOME/.lv2/"

demo_dir="$build_dir/demo"
mkdir -p "$demo_dir"
sox -q --norm=-3 -n -r 48000 -c 2 -b 24 "$demo_dir/dry.wav" synth 0.35 pluck E3 synth 0.35 pluck B3 \
    : synth 0.35 pluck G3 : synth 0.35 pluck D4 : synth 0.8 pluck E4 pad 0 0.5
"$build_dir/tools/orbel" render "$demo_dir/dry.wav" "$demo_dir/reverb.wav"

echo
echo "VST3 plug-in:  $HOME/.vst3/Orbel.vst3"
echo "LV2 plug-in:   $HOME/.lv2/Orbel.lv2"
echo "Standalone:    $artefacts/Standalone/Orbel"
echo "orbel tool:    $build_dir/tools/orbel"
echo "Demo:          $demo_dir/dry.wav -> $demo_dir/reverb.wav"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -t 1 ]; then
  echo "Starting the Standalone..."
  exec "$artefacts/Standalone/Orbel"
fi
