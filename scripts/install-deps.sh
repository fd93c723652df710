#!/usr/bin/env bash
# Installs what the project needs to build and test, and any further packages named as arguments;
# does nothing when all of it is present.
set -euo pipefail

# dbus-daemon: a test runs a session bus of its own for the desktop notices.
# qt6-websockets-dev: the HTTP server's CMake package needs it, but the Debian package does not pull it in.
PACKAGES=(
    g++ cmake ninja-build pkg-config ccache
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-websockets-dev
    firebird-dev libfbclient2 firebird3.0-server-core
    zlib1g-dev
    clang libclang-rt-14-dev
    xvfb xauth
    dbus-daemon
)
# Callers may ask for more (the packaging script does).
PACKAGES+=("$@")

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
