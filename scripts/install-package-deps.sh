#!/usr/bin/env bash
# Installs what building and checking the Debian package needs beyond scripts/install-deps.sh;
# does nothing when all of it is present.
set -euo pipefail

PACKAGES=(
    dpkg-dev          # dpkg-shlibdeps (CPack's Depends), dpkg-buildflags
    lintian
    desktop-file-utils
    appstream
    gzip
)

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
