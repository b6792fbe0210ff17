#!/usr/bin/env bash
# The factory programmes as an LV2 host sees them: lv2ls finds the plug-in, lv2info lists every
# programme as a preset under its bank and programme name, and a lilv host loads one programme
# of every bank (each family's view of a shared bank, at rotating positions) into a fresh
# instance whose processor then holds exactly the programme's state. Names of any text reach
# the host as they are: a programme named with quotes, a backslash and characters beyond ASCII
# reads back through lilv's Turtle parser.
# Usage: lv2-host-loads-factory-presets.sh PRESET_HOST LV2_BUNDLE PRESETS_DIR ORBEL WORK_DIR
set -euo pipefail
host=$1 bundle=$2 presets=$3 orbel=$4 work=$5
into_bundle=$(cd "$(dirname "$0")/../../cmake" && pwd)/lv2-factory-presets.cmake
uri=https://tovarel.audio/plugins/orbel
export LV2_PATH
LV2_PATH=$(dirname "$bundle")

rm -rf "$work"
mkdir -p "$work"

failures=0
expect() { # what, text, pattern
  if grep -qE "$3" <<<"$2"; then echo "ok: $1"; else echo "WRONG $1"; failures=$((failures + 1)); fi
}

expect "lv2ls finds the plug-in" "$(lv2ls)" "^$uri\$"
info=$(lv2info "$uri")
# The programmes and the one entry JUCE describes for the plug-in's single program.
labels=$(awk '/^\tPresets:/ { on = 1 } on && /^\t[A-Z]/ && !/^\tPresets:/ { on = 0 } on' <<<"$info")
expect "291 presets listed" "$(grep -c ' / \|Tovarel Orbel' <<<"$labels")" '^291$'
expect "a Reverb programme" "$labels" 'Open Halls / Soft$'
expect "a shared bank under Reverb" "$labels" 'Angular Reflections / Soft \(Reverb\)$'
expect "the same bank under Space" "$labels" 'Angular Reflections / Soft \(Space\)$'
expect "a sampler programme" "$labels" 'Capture Studio / Mono 16s$'
expect "a signal-tool programme" "$labels" 'Signal Tools / Input Monitor$'
expect "the last Classic programme" "$labels" 'Spectral Echoes / Floating$'

# One programme per bank, each bank at the next of a rotation of positions.
arguments=()
index=0
for bank in $(ls "$presets/states" | sed -E 's/-[0-9]+\.state$//' | sort -u); do
  position=$(printf '%02d' $((index * 3 % 10 + 1)))
  arguments+=("$uri/presets/$bank-$position" "$presets/states/$bank-$position.state")
  index=$((index + 1))
done
expect "29 banks under their families" "$index" '^29$'
if "$host" "$uri" "${arguments[@]}"; then echo "ok: every preset restores its programme"; else failures=$((failures + 1)); fi

# A copy of the bundle whose only programme has an awkward name.
odd=$work/odd
odd_bundle=$odd/lv2/$(basename "$bundle")
mkdir -p "$odd/lv2"
cp -R "$bundle" "$odd/lv2/"
rm -f "$odd_bundle"/presets-*.ttl
name='Salle "Ré" / Back\slash 残響 𝄞'
cat >"$odd/programmes.json" <<'JSON'
{"programmes": [{"family": "reverb", "familyName": "Reverb", "bank": 0, "bankNumber": 1, "bankName": "Salle \"Ré\"",
  "programme": 0, "name": "Salle \"Ré\" / Back\\slash 残響 𝄞", "values": [["engine", 0]], "uiContext": {}}]}
JSON
"$orbel" presets "$odd/programmes.json" --lv2 "$odd/presets" >/dev/null
cmake -DPRESETS="$odd/presets" -DBUNDLE="$odd_bundle" -P "$into_bundle"
odd_labels=$(LV2_PATH=$odd/lv2 lv2info "$uri" | awk '/^\tPresets:/ { on = 1 } on && /^\t[A-Z]/ && !/^\tPresets:/ { on = 0 } on')
if grep -qxF $'\t         '"$name" <<<"$odd_labels"; then echo "ok: the awkward name read back"; else echo "WRONG the awkward name read back: $odd_labels"; failures=$((failures + 1)); fi
expect "the awkward programme's file named by its bank" "$(ls "$odd/presets")" '^presets-reverb-01\.ttl$'

((failures == 0))
