#!/usr/bin/env bash
# Starts the built Standalone, waits until its window shows the rendered panel, keeps a
# screenshot of the screen, and quits it the way Ctrl+C in a terminal does. Fails when the
# web view stays blank, when the Standalone does not quit, or when any of its processes (the
# web view's browser processes included) outlives it.
#
# usage: standalone_smoke.sh <Standalone executable> <output folder>
# exit status 77 (skipped) without an X display.
set -euo pipefail

standalone=$1
output_dir=$2
screenshot=$output_dir/standalone.png
page_timeout_s=90
quit_timeout_s=30
# A blank web view is one colour (white, or the editor's own dark fill); the panel's
# gradients, canvas and antialiased text give tens of thousands.
min_panel_colours=1000

if [ -z "${DISPLAY:-}" ] || ! xwininfo -root >/dev/null 2>&1; then
  echo "no X display: skipped"
  exit 77
fi

for tool in xwininfo import identify pgrep; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)"; exit 1; }
done

# A home of its own: the Standalone keeps its audio settings there and the web view its caches.
private_home=$output_dir/home
rm -rf "$private_home" "$screenshot"
mkdir -p "$private_home"

# Its own session, so that every process it starts can be found again by the session id.
HOME=$private_home setsid "$standalone" >"$output_dir/standalone.log" 2>&1 &
pid=$!

session_processes() {
  pgrep -s "$pid" || true
}

# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
  if [ -n "$(session_processes)" ]; then
    kill -KILL -- -"$pid" 2>/dev/null || true
    pkill -KILL -s "$pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

screen_size=$(xwininfo -root | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w, h }')
read -r screen_width screen_height <<<"$screen_size"

# The web view is the child window of the editor's size inside the "Tovarel Orbel" window;
# prints its on-screen part as "WxH+X+Y", nothing while it is not there.
web_view_area() {
  local position x y
  position=$(xwininfo -root -tree | awk '/"Tovarel Orbel"/ { inside = 1; next } inside && / 1420x860[+-]/ { print $NF; exit }')
  [ -n "$position" ] || return 0
  x=$(sed -E 's/^\+(-?[0-9]+)\+(-?[0-9]+)$/\1/' <<<"$position")
  y=$(sed -E 's/^\+(-?[0-9]+)\+(-?[0-9]+)$/\2/' <<<"$position")
  local left=$((x > 0 ? x : 0)) top=$((y > 0 ? y : 0))
  local right=$((x + 1420 < screen_width ? x + 1420 : screen_width))
  local bottom=$((y + 860 < screen_height ? y + 860 : screen_height))
  if ((right > left && bottom > top)); then
    echo "$((right - left))x$((bottom - top))+$left+$top"
  fi
}

colours=0
deadline=$((SECONDS + page_timeout_s))
while ((SECONDS < deadline)); do
  kill -0 "$pid" 2>/dev/null || { echo "the Standalone ended by itself; its log:"; cat "$output_dir/standalone.log"; exit 1; }
  area=$(web_view_area)
  if [ -n "$area" ] && import -window root "$screenshot" 2>/dev/null; then
    colours=$(identify -format '%k' "${screenshot}[$area]" 2>/dev/null || echo 0)
    ((colours >= min_panel_colours)) && break
  fi
  sleep 1
done

echo "web view area ${area:-not found}: $colours colours; screenshot $screenshot"
page_shown=$((colours >= min_panel_colours))

# JUCE quits its application cleanly on SIGINT (SIGTERM would end it at once and leave the
# web view's browser process behind).
kill -INT "$pid" 2>/dev/null || true
deadline=$((SECONDS + quit_timeout_s))
while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
  sleep 0.2
done

status=0
if kill -0 "$pid" 2>/dev/null; then
  echo "the Standalone did not quit within ${quit_timeout_s} s of SIGINT"
  status=1
else
  wait "$pid" || { echo "the Standalone quit with status $?"; status=1; }
fi

# Its browser processes end once the Standalone has closed its web view; give them a moment.
deadline=$((SECONDS + 10))
while [ -n "$(session_processes)" ] && ((SECONDS < deadline)); do
  sleep 0.2
done
survivors=$(session_processes)
if [ -n "$survivors" ]; then
  echo "processes left behind:"
  ps -o pid,ppid,comm -p "$(tr '\n' ',' <<<"$survivors" | sed 's/,$//')" || true
  status=1
fi

if ((page_shown == 0)); then
  echo "the web view did not show the panel within ${page_timeout_s} s (at least $min_panel_colours colours expected)"
  status=1
fi

exit "$status"
