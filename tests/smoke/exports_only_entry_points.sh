#!/usr/bin/env bash
# A plug-in library exports its format's entry points and nothing else, so that none of its
# code or template copies binds to another plug-in's in the same host.
#
# usage: exports_only_entry_points.sh <library> <entry point>...
set -euo pipefail

library=$1
shift
exported=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort)
expected=$(printf '%s\n' "$@" | sort)
unexpected=$(comm -23 <(echo "$exported") <(echo "$expected"))
missing=$(comm -13 <(echo "$exported") <(echo "$expected"))

if [ -n "$unexpected" ] || [ -n "$missing" ]; then
  echo "$library exports $(wc -l <<<"$exported") names"
  [ -z "$missing" ] || echo "missing: $(tr '\n' ' ' <<<"$missing")"
  [ -z "$unexpected" ] || echo "beyond the entry points ($(wc -l <<<"$unexpected")), first: $(head -5 <<<"$unexpected" | tr '\n' ' ')"
  exit 1
fi
echo "$library exports only: $(tr '\n' ' ' <<<"$exported")"
