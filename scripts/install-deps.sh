#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages and the npm registry.
# Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config
  juce-modules-source libboost-dev
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libcurl4-openssl-dev
  # the Linux panel host (orbel-webview) alone links these
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  lilv-utils liblilv-dev libsndfile1-dev lv2-dev xvfb xauth chromium sox imagemagick x11-utils
  jalv jackd2 procps
  # the Debian package's check
  lintian
  # the page's Korean font is cut from Noto Sans CJK at configure time
  fonts-noto-cjk python3-fonttools python3-brotli
  clang libclang-rt-14-dev llvm-14
)

# Node.js may come from elsewhere than Debian (with its own npm); take Debian's only when absent.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ -f package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
