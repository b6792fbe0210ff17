#!/usr/bin/env bash
# What an LV2 host learns about the plug-in: the class it files it under and the maker (from
# the bundle, as lv2info reads it), and the value of every parameter, which the plug-in sends
# with its first block since hosts take none from the bundle.
# Usage: lv2-bundle-describes-the-plugin.sh LV2_HOST LV2_BUNDLE WORK_DIR
set -euo pipefail
host=$1 bundle=$2 work=$3
uri=https://tovarel.audio/plugins/orbel
export LV2_PATH
LV2_PATH=$(dirname "$bundle"):/usr/lib/lv2

rm -rf "$work"
mkdir -p "$work"
cd "$work"

failures=0
expect() { # what, text, pattern
  if grep -qE "$3" <<<"$2"; then echo "ok: $1"; else echo "WRONG $1"; failures=$((failures + 1)); fi
}

info=$(lv2info "$uri")
expect "class" "$info" $'Class:[[:space:]]+Reverb Plugin$'
expect "author" "$info" $'Author:[[:space:]]+Tovarel$'
expect "author e-mail" "$info" $'Author Email:[[:space:]]+mailto:[^@ ]+@tovarel\\.audio$'

sox -q -n -r 48000 -c 2 -b 32 -e floating-point silence.wav trim 0 1024s
published=$("$host" -b 512 -p silence.wav "$uri" | grep '^published ' || true)
expect "all 87 values sent" "$(wc -l <<<"$published")" '^87$'
expect "reverb_rt_mid at its default" "$published" ":reverb_rt_mid 5\.8$"
expect "engine_b at its default" "$published" ":engine_b 0$"
expect "diagnosticFrequency at its default" "$published" ":diagnosticFrequency 1000$"
expect "dynamics_threshold at its default" "$published" ":dynamics_threshold -18$"
((failures == 0))
