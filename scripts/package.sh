#!/usr/bin/env bash
# Builds the Debian package dist/quintrel-scheduler_<version>_<arch>.deb from a Release tree without
# tests or benchmarks (build-pkg/, or QS_PACKAGE_BUILD_DIR). Installs what is missing first.
# The version is the project version of CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/install-package-deps.sh

BUILD_DIR=${QS_PACKAGE_BUILD_DIR:-build-pkg}

# Debian's optimisation and hardening flags; no debugging information, the package is stripped.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CFLAGS="$(dpkg-buildflags --get CFLAGS) $CPPFLAGS"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
# The dates in the changelog and the metainfo follow the last commit: the same sources give the
# same package.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQS_BUILD_TESTS=OFF -DQS_BUILD_BENCH=OFF -DQS_SANITIZE=OFF -DQS_TSAN=OFF -DQS_FUZZ=OFF \
    -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

rm -rf "$BUILD_DIR/cpack"
(cd "$BUILD_DIR" && cpack -G DEB -B cpack >/dev/null)
debs=("$BUILD_DIR"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package: CPack made no single .deb" >&2; exit 1; }
mkdir -p dist
name=$(basename "${debs[0]}")
rm -f "dist/$name"
cp "${debs[0]}" "dist/$name"
echo "Built: dist/$name ($(du -k "dist/$name" | cut -f1) KiB)"
