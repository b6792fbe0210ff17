#!/usr/bin/env bash
# Builds the Debian package orbel_<version>_<arch>.deb from the plug-ins scripts/run.sh builds
# (build-run/, built here first if need be) into build-run/package/. Its Depends are computed by
# dpkg-shlibdeps from the binaries.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build-plugins.sh

build_dir=${ORBEL_RUN_BUILD_DIR:-build-run}
(cd "$build_dir" && cpack --config CPackConfig.cmake)
ls "$build_dir"/package/orbel_*.deb
