#!/usr/bin/env bash
# Side-by-side CPU cost of LV2 plug-ins, measured in one run so that machine drift cancels out.
#
#   compare.sh [-r REPS] [-b BLOCK] [-s RATE] [-t] [-z] CASES_FILE
#
# CASES_FILE: one case a line, tab-separated: label, plug-in URI, then any number of
# "symbol=value" control settings. Lines starting with # are ignored. Example:
#   dragonfly hall	https://github.com/michaelwillis/dragonfly-reverb
#   calf reverb	http://calf.sourceforge.net/plugins/Reverb	decay_time=15
#
# Every case runs once per repetition, cases interleaved (A B C A B C ...), on 60 s of
# 48 kHz stereo pink-noise bursts (1 s on, 1 s off). Printed: the median and range of
# ns per stereo frame (thread CPU time inside the plug-in's run() only) and the
# real-time factor. Plug-ins are found on LV2_PATH (add your build folder to it).
# Needs: lilv-utils liblilv-dev libsndfile1-dev sox gcc (installed on first use).
#
# The same script as the shared peer bench, with a host that also sets parameters a plug-in
# exposes as patch:writable properties instead of control ports (JUCE's LV2 wrapper does):
# "symbol=value" then names <URI>:symbol. The host binary gets its own name in the cache so
# that the shared script's host is left alone. Added options:
#   -s RATE  run at another sample rate (the input resampled to it)
#   -t       a silent tail instead of bursts: 1 s of the noise, then 59 s of silence, to show
#            what the decay into silence costs compared with signal
#   -z       the host sets flush-to-zero and denormals-are-zero, as most DAWs do
# and a last column with the median resident memory the plug-in added (kB).
set -euo pipefail
reps=3; block=512; rate=48000; tail=0; ftz=()
while getopts "r:b:s:tz" o; do
  case $o in r) reps=$OPTARG;; b) block=$OPTARG;; s) rate=$OPTARG;; t) tail=1;; z) ftz=(-z);; *) exit 2;; esac
done
shift $((OPTIND-1))
[ $# -eq 1 ] || { echo "usage: $0 [-r REPS] [-b BLOCK] [-s RATE] [-t] [-z] CASES_FILE" >&2; exit 2; }
cases=$1
here=$(cd "$(dirname "$0")" && pwd)
work=${BENCH_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/peer-bench}
mkdir -p "$work"

need=()
for p in lilv-utils liblilv-dev libsndfile1-dev sox; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
host=$work/lv2hostbench-patch
if [ ! -x "$host" ] || [ "$here/lv2hostbench.c" -nt "$host" ]; then
  gcc -O2 -Wall -Wextra -o "$host" "$here/lv2hostbench.c" $(pkg-config --cflags --libs lilv-0 sndfile) -lm
fi
input=$work/bursts60.wav
if [ ! -f "$input" ]; then
  sox -n -r 48000 -c 2 -b 24 "$work/noise60.wav" synth 60 pinknoise pinknoise vol 0.25
  sox "$work/noise60.wav" "$input" synth 60 square amod 0.5
fi
if [ "$tail" = 1 ]; then
  input=$work/tail60.wav
  [ -f "$input" ] || sox "$work/noise60.wav" "$input" trim 0 1 pad 0 59
fi
if [ "$rate" != 48000 ]; then
  source=$input; input=${input%.wav}-$rate.wav
  [ -f "$input" ] || sox "$source" -r "$rate" "$input"
fi

raw=$work/raw.tsv; : > "$raw"
for rep in $(seq 1 "$reps"); do
  while IFS=$'\t' read -r label uri rest; do
    [ -z "${label// }" ] && continue
    case $label in \#*) continue;; esac
    args=()
    for kv in $rest; do args+=(-c "${kv%%=*}" "${kv#*=}"); done
    out=$("$host" -b "$block" "${ftz[@]}" "${args[@]}" "$input" "$uri" 2>"$work/err.txt" || true)
    ns=$(sed -n 's/.*ns_per_frame=\([^ ]*\).*/\1/p' <<<"$out")
    rms=$(sed -n 's/.*out_rms_dbfs=\([^ ]*\).*/\1/p' <<<"$out")
    rss=$(sed -n 's/.*plugin_rss_kb=\([^ ]*\).*/\1/p' <<<"$out")
    [ -n "$ns" ] || { ns=fail; rms="$(tr '\n' ' ' < "$work/err.txt" | cut -c1-80)"; }
    printf '%s\t%s\t%s\t%s\t%s\n' "$rep" "$label" "$ns" "$rms" "${rss:-}" >> "$raw"
  done < "$cases"
done

python3 - "$raw" "$rate" <<'PY'
import sys, statistics, collections
rate = float(sys.argv[2])
rows = collections.OrderedDict()
rms = {}
rss = collections.defaultdict(list)
for line in open(sys.argv[1]):
    rep, label, ns, r, kb = line.rstrip("\n").split("\t")
    rows.setdefault(label, [])
    rms[label] = r
    if ns != "fail":
        rows[label].append(float(ns))
    if kb:
        rss[label].append(float(kb))
print(f"{'case':40s} {'ns/frame median':>16s} {'min..max':>16s} {'RTF':>8s}  {'out rms dBFS':>12s} {'RSS kB':>8s}")
for label, v in rows.items():
    if not v:
        print(f"{label:40s} {'failed':>16s}  {rms[label]}"); continue
    m = statistics.median(v)
    kb = f"{statistics.median(rss[label]):8.0f}" if rss[label] else ""
    print(f"{label:40s} {m:16.1f} {min(v):7.1f}..{max(v):<7.1f} {1e9/rate/m:8.0f}x  {rms[label]:>12s} {kb}")
PY
