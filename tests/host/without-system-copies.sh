#!/usr/bin/env bash
# Runs a command with the plug-in's system-wide LV2 copies (an installed package's
# /usr/lib/lv2/<bundle>) out of its sight. JUCE's LV2 host reads the system folders before the one
# it is given, and lilv keeps the first bundle of a URI, so an installed package would be tested in
# place of the build. Each copy is covered by an empty folder in a mount namespace of the command's
# own (with a user namespace when not root); nothing outside it changes.
# Usage: without-system-copies.sh BUNDLE_NAME COMMAND [ARGS...]
set -euo pipefail
bundle=$1
shift

copies=()
for folder in /usr/lib/lv2 /usr/local/lib/lv2 /usr/lib64/lv2 /usr/local/lib64/lv2; do
  if [ -e "$folder/$bundle" ]; then copies+=("$folder/$bundle"); fi
done
[ ${#copies[@]} -gt 0 ] || exec "$@"

namespace=(unshare --mount)
[ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount)
if ! "${namespace[@]}" true 2>/dev/null; then
  echo "without-system-copies: cannot hide ${copies[*]} (no mount namespace here); it may be tested in place of the build" >&2
  exec "$@"
fi
# shellcheck disable=SC2016 # expanded by the inner shell
exec "${namespace[@]}" bash -c '
  count=$1; shift
  for ((i = 0; i < count; ++i)); do mount -t tmpfs -o size=16k,mode=755 none "$1"; shift; done
  exec "$@"' hide "${#copies[@]}" "${copies[@]}" "$@"
