#!/usr/bin/env bash
# The LV2 build in a real LV2 host (lilv) and `orbel render` give the same samples for the same
# input and settings. The host sends each setting as a patch:Set with its first block, so the
# render sets it at 0 s, after preparing, as a host's automation would.
# Usage: lv2-host-matches-orbel-render.sh LV2_HOST LV2_BUNDLE ORBEL WORK_DIR
set -euo pipefail
host=$1 bundle=$2 orbel=$3 work=$4
uri=https://tovarel.audio/plugins/orbel
export LV2_PATH
LV2_PATH=$(dirname "$bundle")

rm -rf "$work"
mkdir -p "$work"
cd "$work"
# 1.5 s of pink noise fading out into 0.5 s of silence, so tails and silence are compared too.
sox -q -n -r 48000 -c 2 -b 32 -e floating-point input.wav synth 1.5 pinknoise fade 0 1.5 0.5 pad 0 0.5 gain -6

cases=(
  ""                                                  # defaults: Reverb on A, B off
  "reverb_rt_mid=2.5 reverb_mix=0.8 reverb_pre_delay=90"
  "engine=1 engine_b=4 machine_routing=1"             # Space, Pitch beside it
  "engine=2 engine_b=7"                               # Time, then Classic
  "engine=4 engine_b=6 machine_routing=1"             # Mastering, Dynamics beside it
  "diagnosticMode=2 inputGain=-6"                     # the generator in place of the input
  "sampler_enable=1 sampler_record=1"                 # the sampler recording
)

failures=0
for settings in "${cases[@]}"; do
  host_args=() render_args=()
  for setting in $settings; do
    host_args+=(-c "${setting%%=*}" "${setting#*=}")
    render_args+=(--at 0 "$setting")
  done
  "$host" -b 512 "${host_args[@]}" -o hosted.wav input.wav "$uri" >/dev/null
  "$orbel" render --block 512 --tail 0 "${render_args[@]}" input.wav rendered.wav
  # Headers differ between the two writers; the samples must not.
  sox -V1 hosted.wav -t f32 hosted.f32
  sox -V1 rendered.wav -t f32 rendered.f32
  if cmp -s hosted.f32 rendered.f32; then
    echo "same samples: ${settings:-defaults}"
  else
    echo "DIFFERENT samples: ${settings:-defaults} ($(sox -V1 -m -v 1 hosted.wav -v -1 rendered.wav -n stat 2>&1 | grep 'Maximum amplitude'))"
    failures=$((failures + 1))
  fi
done
((failures == 0))
