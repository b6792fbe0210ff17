#!/usr/bin/env bash
# Runs the hosted cases of this build folder's CTest suite for a user who has installed other
# copies of the plug-in: in ~/.lv2 and ~/.vst3 as scripts/run.sh leaves them, and, where a mount
# namespace can be had as root, in /usr/lib/lv2 as the package leaves it. The copies are stamped
# as old, so a loaded copy cannot pass for the build. The cases must pass: the suite has to keep
# itself apart from the user's plug-ins.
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
hosted_cases=(--test-dir "$build_dir" --output-on-failure -R '^Host/|^HostedProcessingLv2\.')
HOME=$users_home "$ctest" "${hosted_cases[@]}"

if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
  echo "not root, or no mount namespace: the copy in /usr/lib/lv2 is not tried"
  exit 0
fi
# /usr/lib/lv2 as a package leaves it, in a namespace of this test's own: the real folder stays.
# shellcheck disable=SC2016 # expanded by the inner shell
unshare --mount bash -c '
  set -euo pipefail
  lv2_bundle=$1; shift
  mkdir -p /usr/lib/lv2
  mount -t tmpfs none /usr/lib/lv2
  cp -R "$lv2_bundle" /usr/lib/lv2/
  find /usr/lib/lv2 -mindepth 1 -exec touch -h -d "2001-01-01 00:00" {} +
  exec "$@"' installed "$lv2_bundle" "$ctest" "${hosted_cases[@]}"
