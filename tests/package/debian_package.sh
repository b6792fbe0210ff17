#!/usr/bin/env bash
# The Debian package from this build folder's artefacts: named orbel_<version>_<arch>.deb; its
# Depends name runtime libraries only (WebKitGTK 4.1 for the panel host among them); everything
# sits where hosts and the shell look; unpacked into a scratch root, its LV2 bundle loads in a
# lilv host and renders the same samples as its own orbel; lintian finds no error.
# Usage: debian_package.sh CPACK CPACK_CONFIG VERSION LV2_HOST LV2_MATCHES_RENDER_SCRIPT WORK_DIR
# exit status 77 (skipped) without dpkg-deb, dpkg-shlibdeps or lintian.
set -euo pipefail
cpack=$1 config=$2 version=$3 lv2_host=$4 matches_render=$5 work=$6

for tool in dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work"
"$cpack" --config "$config" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$work/out/orbel_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "no $deb; made: $(ls "$work/out")"; exit 1; }

failures=0
check() { # what, command...
  if "${@:2}"; then echo "ok: $1"; else echo "WRONG: $1"; failures=$((failures + 1)); fi
}

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
mapfile -t depended < <(tr ',' '\n' <<<"$depends" | sed -E 's/^ *//; s/ .*//')
check "Depends names libc6" grep -qx libc6 < <(printf '%s\n' "${depended[@]}")
check "Depends names libwebkit2gtk-4.1-0" grep -qx libwebkit2gtk-4.1-0 < <(printf '%s\n' "${depended[@]}")
check "Depends names no -dev package" test -z "$(printf '%s\n' "${depended[@]}" | grep -- '-dev$' || true)"

root=$work/root
dpkg-deb -x "$deb" "$root"
for path in usr/lib/vst3/Orbel.vst3/Contents/x86_64-linux/Orbel.so \
            usr/lib/vst3/Orbel.vst3/Contents/x86_64-linux/orbel-webview \
            usr/lib/lv2/Orbel.lv2/libOrbel.so usr/lib/lv2/Orbel.lv2/manifest.ttl usr/lib/lv2/Orbel.lv2/orbel-webview \
            usr/lib/orbel/Orbel usr/lib/orbel/orbel-webview usr/bin/Orbel usr/bin/orbel \
            usr/lib/lv2/Orbel.lv2/presets-reverb-01.ttl \
            "usr/share/vst3/presets/Tovarel/Tovarel Orbel/reverb/reverb-01-01.vstpreset" \
            usr/share/doc/orbel/copyright usr/share/doc/orbel/changelog.gz; do
  check "has /$path" test -f "$root/$path"
done
check "the panel hosts are executable" test -x "$root/usr/lib/lv2/Orbel.lv2/orbel-webview" -a \
      -x "$root/usr/lib/vst3/Orbel.vst3/Contents/x86_64-linux/orbel-webview" -a -x "$root/usr/lib/orbel/orbel-webview"

# Started from the PATH, the Standalone must still be handed its full path as argv[0]: that is
# where it looks for its panel host. A stand-in beside a copy of the launcher shows what it gets.
launch=$work/launch
mkdir -p "$launch/usr/bin" "$launch/usr/lib/orbel"
cp "$root/usr/bin/Orbel" "$launch/usr/bin/"
# shellcheck disable=SC2016 # the stand-in's own $0
printf '#!/bin/sh\necho "$0"\n' >"$launch/usr/lib/orbel/Orbel"
chmod +x "$launch/usr/lib/orbel/Orbel"
check "Orbel from the PATH starts /usr/lib/orbel/Orbel by its full path" \
      test "$(cd "$work" && PATH=$launch/usr/bin:$PATH Orbel)" = "$launch/usr/bin/../lib/orbel/Orbel"

# Every binary finds every library it links against on this machine.
while IFS= read -r binary; do
  if ldd "$binary" | grep -q 'not found'; then
    echo "WRONG: $binary misses libraries:"; ldd "$binary" | grep 'not found'
    failures=$((failures + 1))
  fi
done < <(find "$root" -type f -exec sh -c 'head -c4 "$1" | grep -q ELF' _ {} \; -print)

# The installed LV2 bundle as an LV2 host sees it, then rendering against the installed orbel.
lv2_bundle=$root/usr/lib/lv2/Orbel.lv2
lv2_info=$(LV2_PATH=$root/usr/lib/lv2:/usr/lib/lv2 lv2info https://tovarel.audio/plugins/orbel)
check "lv2info finds the bundle in the scratch root" grep -qF "$lv2_bundle/" <<<"$lv2_info"
check "lv2info lists the factory presets" test "$(grep -c ' / ' <<<"$lv2_info")" -ge 290
check "the installed LV2 in a lilv host renders as the installed orbel" \
      "$matches_render" "$lv2_host" "$lv2_bundle" "$root/usr/bin/orbel" "$work/render"

lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
echo "lintian:"; sed 's/^/  /' "$work/lintian.txt"
check "lintian reports no error" test -z "$(grep '^E:' "$work/lintian.txt" || true)"

((failures == 0))
