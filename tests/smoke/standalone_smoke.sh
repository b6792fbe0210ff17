#!/usr/bin/env bash
# Starts the built Standalone, waits until its window shows the rendered panel, keeps a
# screenshot of the screen, and quits it the way Ctrl+C in a terminal does. Fails when the
# web view stays blank, when the Standalone does not quit, or when any of its processes (the
# panel host and its web processes included) outlives it.
#
# With "message" as the third argument the panel cannot be shown (no web engine): then the
# window must show the native message in its place instead, and the rest holds as before.
# With "kill" as the fourth, the Standalone is killed (SIGKILL, as a crashed host) instead of
# quitting, and nothing of it may be left 2 s later.
#
# usage: standalone_smoke.sh <Standalone executable> <output folder> [panel|message] [interrupt|kill]
# exit status 77 (skipped) without an X display.
set -euo pipefail

standalone=$1
output_dir=$2
expected=${3:-panel}
quit=${4:-interrupt}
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

for tool in xwininfo import identify convert pgrep; do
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

# shellcheck source=panel_on_screen.sh
. "$(dirname "$0")/panel_on_screen.sh"

colours=0
heading=0
deadline=$((SECONDS + page_timeout_s))
while ((SECONDS < deadline)); do
  kill -0 "$pid" 2>/dev/null || { echo "the Standalone ended by itself; its log:"; cat "$output_dir/standalone.log"; exit 1; }
  if [ "$expected" = message ]; then
    area=$(window_area "Tovarel Orbel")
  else
    area=$(panel_area "Tovarel Orbel")
  fi
  if [ -n "$area" ] && import -window root "$screenshot" 2>/dev/null; then
    if [ "$expected" = message ]; then
      heading=$(heading_pixels "$screenshot" "$area")
      ((heading > 0)) && break
    else
      colours=$(area_colours "$screenshot" "$area")
      ((colours >= min_panel_colours)) && break
    fi
  fi
  sleep 1
done

if [ "$expected" = message ]; then
  echo "web view area ${area:-not found}: $heading pixels of the message's heading; screenshot $screenshot"
  page_shown=$((heading > 0))
else
  echo "web view area ${area:-not found}: $colours colours; screenshot $screenshot"
  page_shown=$((colours >= min_panel_colours))
fi

status=0
if [ "$quit" = kill ]; then
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
else
  # JUCE quits its application cleanly on SIGINT.
  kill -INT "$pid" 2>/dev/null || true
  deadline=$((SECONDS + quit_timeout_s))
  while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
    sleep 0.2
  done

  if kill -0 "$pid" 2>/dev/null; then
    echo "the Standalone did not quit within ${quit_timeout_s} s of SIGINT"
    status=1
  else
    wait "$pid" || { echo "the Standalone quit with status $?"; status=1; }
  fi
fi

# The panel host and its web processes end with the Standalone: at once after a crash (checked
# 2 s later), within moments after a clean quit.
if [ "$quit" = kill ]; then
  sleep 2
else
  deadline=$((SECONDS + 10))
  while [ -n "$(session_processes)" ] && ((SECONDS < deadline)); do
    sleep 0.2
  done
fi
survivors=$(session_processes)
if [ -n "$survivors" ]; then
  echo "processes left behind:"
  ps -o pid,ppid,comm -p "$(tr '\n' ',' <<<"$survivors" | sed 's/,$//')" || true
  status=1
fi

if ((page_shown == 0)) && [ "$expected" = message ]; then
  echo "the window did not show the native message within ${page_timeout_s} s"
  status=1
elif ((page_shown == 0)); then
  echo "the web view did not show the panel within ${page_timeout_s} s (at least $min_panel_colours colours expected)"
  status=1
fi

exit "$status"
