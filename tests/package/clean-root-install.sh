#!/usr/bin/env bash
# Proves that the package's Depends are complete: installs it into a fresh Debian 12 root (debootstrap,
# minbase) with apt and no recommended packages, then, as an ordinary user there, runs the tools against
# each other and the program on a virtual display until its database exists. Needs root, network to the
# Debian mirror and about 700 MB in the work folder; not part of the test suite.
#   sudo bash tests/package/clean-root-install.sh dist/quintrel-scheduler_<version>_amd64.deb [WORKDIR]
set -euo pipefail
deb=$(realpath "$1")
work=${2:-$(mktemp -d /var/tmp/qs-clean-root.XXXXXX)}
mirror=${QS_DEBIAN_MIRROR:-http://deb.debian.org/debian}
root=$work/root
display=:$((100 + RANDOM % 100))

command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
command -v Xvfb >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb

xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    for m in tmp/.X11-unix dev proc; do
        if mountpoint -q "$root/$m" && ! umount "$root/$m"; then
            # The host's /dev is bound in there: never remove through a mount.
            echo "clean root: $root/$m is still mounted; $work left in place" >&2
            return
        fi
    done
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT

echo "clean root: debootstrap into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; exit 1; }
cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
SOURCES
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive "$@"; }

cp "$deb" "$root/root/"
name=$(basename "$deb")
in_root apt-get update -qq
# dpkg alone stops at the missing dependencies; apt then brings exactly what Depends names.
in_root dpkg -i "/root/$name" >/dev/null 2>&1 || true
in_root apt-get -f install -y -qq --no-install-recommends >"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; exit 1; }
in_root dpkg-query -W -f='${Status}\n' quintrel-scheduler | grep -q 'install ok installed' ||
    { echo "FAIL: the package is not installed in the clean root" >&2; exit 1; }

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
in_root useradd -m station
in_root su - station -c "
    set -e
    quintrel-scheduler --version
    encoder-sim --port 0 --ports-file /tmp/ports --serial CLEAN0001 --quiet & sim=\$!
    for _ in \$(seq 50); do [ -s /tmp/ports ] && break; sleep 0.1; done
    uecp-inspect 127.0.0.1 \$(head -n1 /tmp/ports) --serial CLEAN0001 --timeout 10 >/dev/null
    kill \$sim
    DISPLAY=$display quintrel-scheduler >/tmp/program.log 2>&1 & program=\$!
    data=\"\$HOME/.local/share/NOLT Broadcast/Quintrel Scheduler\"
    for _ in \$(seq 120); do [ -f \"\$HOME/.config/autostart/Quintrel Scheduler.desktop\" ] && break; sleep 1; done
    kill -TERM \$program
    wait \$program
    test -f \"\$data/conf/tavisk.fdb\"
    ls \"\$data\"/backup/*.bak >/dev/null
" || { echo "FAIL: the program did not run in the clean root" >&2; cat "$root/tmp/program.log" >&2 || true; exit 1; }
echo "clean root: installed with $(grep -c '^Setting up' "$work/apt.log") packages from the mirror; the program made its database as an ordinary user"
