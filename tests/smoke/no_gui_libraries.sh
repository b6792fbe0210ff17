#!/usr/bin/env bash
# The plug-in's binaries need no GUI toolkit or web engine: those live in the panel host alone,
# so a plug-in loads on every distribution, whichever WebKitGTK it ships or lacks.
#
# usage: no_gui_libraries.sh <binary>...
set -euo pipefail

status=0
for binary in "$@"; do
  needed=$(readelf -d "$binary" | awk '/\(NEEDED\)/ { gsub(/[][]/, "", $NF); print $NF }')
  forbidden=$(grep -E -i 'webkit|javascriptcore|gtk|gdk|soup' <<<"$needed" || true)
  if [ -n "$forbidden" ]; then
    echo "$binary needs: $(tr '\n' ' ' <<<"$forbidden")"
    status=1
  else
    echo "$binary: $(wc -l <<<"$needed") libraries, none of a GUI toolkit or web engine"
  fi
done
exit "$status"
