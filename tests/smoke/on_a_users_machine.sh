#!/usr/bin/env bash
# The Standalone smoke test on a machine as a user has it: in a mount namespace of its own, the
# library folder is overlaid with whiteouts that hide what only a developer's machine has.
#
#   runtime     every unversioned GTK/WebKit/libsoup library name (what the -dev packages
#               install) and the whole of WebKitGTK 4.0 are hidden: the panel must still show.
#   no-webkit   WebKitGTK 4.1 is hidden too: the window must show the native message.
#
# usage: on_a_users_machine.sh runtime|no-webkit <Standalone executable> <output folder>
# exit status 77 (skipped) without root, unshare or an X display.
set -euo pipefail

mode=$1
standalone=$2
output_dir=$3
here=$(cd "$(dirname "$0")" && pwd)
libraries=/usr/lib/$(gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu)

case "$mode" in
  runtime) expected=panel ;;
  no-webkit) expected=message ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac

if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
  echo "needs root and unshare for a mount namespace: skipped"
  exit 77
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "no X display: skipped"
  exit 77
fi

mkdir -p "$output_dir"
overlay=$(mktemp -d)
trap 'rm -rf "$overlay"' EXIT
mkdir -p "$overlay/upper" "$overlay/work"

hide() {
  local name
  for name in "$@"; do
    [ -e "$libraries/$name" ] || [ -L "$libraries/$name" ] || continue
    [ -e "$overlay/upper/$name" ] && continue
    mknod "$overlay/upper/$name" c 0 0
  done
}

cd "$libraries"
# The development names: unversioned .so links of the GUI stack.
hide $(ls | grep -E '^lib(gtk|gdk|webkit|javascriptcore|soup)[^/]*\.so$' || true)
# WebKitGTK 4.0 as a whole, libraries and helper processes.
hide $(ls -d libwebkit2gtk-4.0.so* libjavascriptcoregtk-4.0.so* webkit2gtk-4.0 2>/dev/null || true)
if [ "$mode" = no-webkit ]; then
  hide $(ls -d libwebkit2gtk-4.1.so* libjavascriptcoregtk-4.1.so* webkit2gtk-4.1 2>/dev/null || true)
fi
cd - >/dev/null
echo "hidden in $libraries: $(ls "$overlay/upper" | tr '\n' ' ')"

exec unshare -m bash -c '
  set -e
  mount -t overlay overlay -o "lowerdir=$1,upperdir=$2/upper,workdir=$2/work" "$1"
  exec "$3/standalone_smoke.sh" "$4" "$5" "$6"
' _ "$libraries" "$overlay" "$here" "$standalone" "$output_dir" "$expected"
