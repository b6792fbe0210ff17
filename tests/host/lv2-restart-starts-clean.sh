#!/usr/bin/env bash
# The LV2 build in a lilv host: after noise, a host that restarts the plug-in for an export
# (deactivate, activate, freewheeling on) or only flushes it (deactivate, activate) gets silence
# for silence from the first block on, not the old reverb. Without the restart the same block
# still rings, which shows the check would see it. Usage: lv2-restart-starts-clean.sh LV2_HOST LV2_BUNDLE WORK_DIR
set -euo pipefail
host=$1 bundle=$2 work=$3
uri=https://tovarel.audio/plugins/orbel
export LV2_PATH
LV2_PATH=$(dirname "$bundle")

rm -rf "$work"
mkdir -p "$work"
cd "$work"
# 94 blocks of 512 frames of noise, then as many of silence.
restart=48128
sox -q -n -r 48000 -c 2 -b 32 -e floating-point input.wav synth ${restart}s whitenoise gain -6 pad 0 ${restart}s

first_block_is_silent() {
  sox -V1 "$1" -t f32 - trim ${restart}s 512s > block.f32
  [ "$(stat -c %s block.f32)" -eq 4096 ] && cmp -s -n 4096 block.f32 /dev/zero
}

failures=0
for settings in "" "engine=2 time_feedback_a=0.9" "engine=6 engine_b=1 machine_routing=1" "engine=1 engine_b=3"; do
  args=()
  for setting in $settings; do args+=(-c "${setting%%=*}" "${setting#*=}"); done
  "$host" -b 512 "${args[@]}" -o ringing.wav input.wav "$uri" >/dev/null
  if first_block_is_silent ringing.wav; then
    echo "NO TAIL to clear: ${settings:-defaults}"
    failures=$((failures + 1))
    continue
  fi
  for restart_option in -r -a; do
    "$host" -b 512 "${args[@]}" $restart_option $restart -o restarted.wav input.wav "$uri" >/dev/null
    if first_block_is_silent restarted.wav; then
      echo "starts clean after $restart_option: ${settings:-defaults}"
    else
      echo "OLD SOUND after $restart_option: ${settings:-defaults}"
      failures=$((failures + 1))
    fi
  done
done
((failures == 0))
