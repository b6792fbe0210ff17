#!/usr/bin/env bash
# Runs the hosted cases of this build folder's CTest suite for a user who has installed other
# copies of the plug-in in ~/.lv2 and ~/.vst3 (stamped as old, so a loaded copy cannot pass for the
# build). The cases must pass: the suite has to keep itself apart from the user's plug-ins.
# Usage: installed-copies-are-not-tested.sh CTEST BUILD_DIR VST3_BUNDLE LV2_BUNDLE WORK_DIR
set -euo pipefail
ctest=$1 build_dir=$2 vst3_bundle=$3 lv2_bundle=$4 work=$5
users_home=$work/home

rm -rf "$work"
mkdir -p "$users_home/.lv2" "$users_home/.vst3"
cp -R "$lv2_bundle" "$users_home/.lv2/"
cp -R "$vst3_bundle" "$users_home/.vst3/"
find "$users_home" -exec touch -h -d '2001-01-01 00:00' {} +

# The cases through JUCE's hosting, both formats; the lilv shell tests name LV2_PATH themselves.
HOME=$users_home "$ctest" --test-dir "$build_dir" --output-on-failure -R '^Host/|^HostedProcessingLv2\.'
