#!/usr/bin/env bash
# Installs what is needed, builds what a user runs (scripts/build-plugins.sh: the plug-ins with
# their panel host and the orbel tool, in build-run/), installs the plug-ins for this user,
# renders a short demo through the default reverb and, when a display is available, opens the
# Standalone.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

scripts/build-plugins.sh

build_dir=${ORBEL_RUN_BUILD_DIR:-build-run}
artefacts="$build_dir/Source/Orbel_artefacts/Release"

# Each bundle carries its panel host (orbel-webview) beside the plug-in's binary.
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Orbel.vst3" "$HOME/.lv2/Orbel.lv2"
cp -R "$artefacts/VST3/Orbel.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Orbel.lv2" "$HOME/.lv2/"
# The factory programmes as VST3 presets, where VST3 hosts look for this plug-in's presets (the
# LV2 bundle carries its own).
vst3_presets="$HOME/.vst3/presets/Tovarel/Tovarel Orbel"
rm -rf "$vst3_presets"
mkdir -p "$vst3_presets"
cp -R "$build_dir/presets/vst3/." "$vst3_presets/"

demo_dir="$build_dir/demo"
mkdir -p "$demo_dir"
sox -q --norm=-3 -n -r 48000 -c 2 -b 24 "$demo_dir/dry.wav" synth 0.35 pluck E3 synth 0.35 pluck B3 \
    : synth 0.35 pluck G3 : synth 0.35 pluck D4 : synth 0.8 pluck E4 pad 0 0.5
"$build_dir/tools/orbel" render "$demo_dir/dry.wav" "$demo_dir/reverb.wav"

echo
echo "VST3 plug-in:  $HOME/.vst3/Orbel.vst3"
echo "LV2 plug-in:   $HOME/.lv2/Orbel.lv2"
echo "VST3 presets:  $vst3_presets"
echo "Standalone:    $artefacts/Standalone/Orbel"
echo "orbel tool:    $build_dir/tools/orbel"
echo "Demo:          $demo_dir/dry.wav -> $demo_dir/reverb.wav"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -t 1 ]; then
  echo "Starting the Standalone..."
  exec "$artefacts/Standalone/Orbel"
fi
