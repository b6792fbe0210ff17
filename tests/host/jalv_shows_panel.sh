#!/usr/bin/env bash
# The LV2 build in a reference LV2 host with its own UI: jalv.gtk3 on a JACK server with the
# dummy driver loads the bundle, shows the plug-in's window, which must show the drawn panel,
# and keeps running; closing jalv leaves nothing of the panel behind.
#
# usage: jalv_shows_panel.sh <folder holding Orbel.lv2> <output folder>
# exit status 77 (skipped) without an X display, jalv.gtk3 or jackd.
set -euo pipefail

lv2_folder=$(cd "$1" && pwd)  # lilv needs an absolute path
output_dir=$2
uri=https://tovarel.audio/plugins/orbel
screenshot=$output_dir/jalv.png
page_timeout_s=90
keeps_running_s=5
min_panel_colours=1000
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../smoke/panel_on_screen.sh
. "$here/../smoke/panel_on_screen.sh"

if [ -z "${DISPLAY:-}" ] || ! xwininfo -root >/dev/null 2>&1; then
  echo "no X display: skipped"
  exit 77
fi
for tool in jalv.gtk3 jackd jack_lsp; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done

mkdir -p "$output_dir"
private_home=$output_dir/home
rm -rf "$private_home" "$screenshot"
mkdir -p "$private_home"
export HOME=$private_home
# A JACK server of this test's own, whatever else runs on the machine.
export JACK_DEFAULT_SERVER=orbel-jalv-test-$$
export JACK_NO_AUDIO_RESERVATION=1

setsid jackd --no-realtime -d dummy -r 48000 -p 512 >"$output_dir/jackd.log" 2>&1 &
jack_pid=$!
jalv_pid=

# A JACK server ends cleanly on SIGTERM; killed, it leaves its registration behind, and JACK
# refuses a ninth server once eight are registered.
stop_jack() {
  pkill -TERM -s "$jack_pid" 2>/dev/null || return 0
  local deadline=$((SECONDS + 10))
  while pgrep -s "$jack_pid" >/dev/null && ((SECONDS < deadline)); do
    sleep 0.2
  done
  pkill -KILL -s "$jack_pid" 2>/dev/null || true
}

# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
  [ -n "$jalv_pid" ] && pkill -KILL -s "$jalv_pid" 2>/dev/null || true
  stop_jack
}
trap cleanup EXIT

deadline=$((SECONDS + 20))
until jack_lsp >/dev/null 2>&1; do
  ((SECONDS < deadline)) || { echo "the JACK server did not start; its log:"; cat "$output_dir/jackd.log"; exit 1; }
  sleep 0.5
done

LV2_PATH=$lv2_folder setsid jalv.gtk3 "$uri" >"$output_dir/jalv.log" 2>&1 &
jalv_pid=$!

colours=0
area=
deadline=$((SECONDS + page_timeout_s))
while ((SECONDS < deadline)); do
  kill -0 "$jalv_pid" 2>/dev/null || { echo "jalv ended while the panel loaded; its log:"; cat "$output_dir/jalv.log"; exit 1; }
  area=$(panel_area "Tovarel Orbel")
  if [ -n "$area" ] && import -window root "$screenshot" 2>/dev/null; then
    colours=$(area_colours "$screenshot" "$area")
    ((colours >= min_panel_colours)) && break
  fi
  sleep 1
done
echo "panel area ${area:-not found}: $colours colours; screenshot $screenshot"

status=0
if ((colours < min_panel_colours)); then
  echo "jalv's window did not show the drawn panel within ${page_timeout_s} s"
  xwininfo -root -tree | grep -i -A3 orbel || true
  status=1
fi

sleep "$keeps_running_s"
if ! kill -0 "$jalv_pid" 2>/dev/null; then
  echo "jalv ended with the panel shown; its log:"
  cat "$output_dir/jalv.log"
  exit 1
fi

panel_hosts=$(pgrep -s "$jalv_pid" -x orbel-webview || true)
[ -n "$panel_hosts" ] || { echo "no panel host runs in jalv's session"; status=1; }

# jalv quits on SIGINT as on its window's close button.
kill -INT "$jalv_pid"
deadline=$((SECONDS + 20))
while kill -0 "$jalv_pid" 2>/dev/null && ((SECONDS < deadline)); do
  sleep 0.2
done
kill -0 "$jalv_pid" 2>/dev/null && { echo "jalv did not quit within 20 s of SIGINT"; status=1; }

deadline=$((SECONDS + 5))
while [ -n "$(pgrep -s "$jalv_pid" || true)" ] && ((SECONDS < deadline)); do
  sleep 0.2
done
survivors=$(pgrep -s "$jalv_pid" || true)
if [ -n "$survivors" ]; then
  echo "left behind after jalv quit:"
  ps -o pid,ppid,comm -p "$(tr '\n' ',' <<<"$survivors" | sed 's/,$//')" || true
  status=1
fi

exit "$status"
