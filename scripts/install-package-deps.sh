#!/usr/bin/env bash
# Installs what building and checking the Debian package needs beyond the build's own packages:
# dpkg-shlibdeps and dpkg-buildflags (dpkg-dev), lintian, desktop-file-validate, appstreamcli, gzip.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash scripts/install-deps.sh dpkg-dev lintian desktop-file-utils appstream gzip
