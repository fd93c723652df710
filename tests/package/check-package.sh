#!/usr/bin/env bash
# Checks a built Debian package of Quintrel Scheduler:
#   check-package.sh DEB VERSION
# control fields and dependencies, no maintainer scripts, the file list, the programs run from an
# unpacked root (the tools against each other, the program with its data in the per-user folder),
# the desktop entry, the metainfo, and lintian (errors and warnings fail; overrides carry reasons).
set -uo pipefail

deb=$1
version=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
if [[ ! -f $deb ]]; then
    echo "FAIL: $deb is missing; build it with scripts/package.sh" >&2
    exit 1
fi
for tool in dpkg-deb lintian desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-package-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

# ---- control ----
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == quintrel-scheduler ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', the project's is $version"
depends=$(field Depends)
echo "Depends: $depends"
depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed -e 's/^ *//' -e 's/[ (].*//')
# From shlibdeps (the binaries' libraries) and the engine plugin that libfbclient loads at run time.
for dep in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6xml6 libfbclient2 zlib1g \
    firebird3.0-server-core; do
    grep -qxF "$dep" <<<"$depends_names" || fail "Depends names no $dep"
done
[[ -z $(field Pre-Depends) ]] || fail "Pre-Depends: $(field Pre-Depends)"
# Nothing runs, asks or configures at install: the control archive holds only control and md5sums.
ctrl=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed -e 's|^\./||' -e '/^$/d' | sort | tr '\n' ' ')
[[ $ctrl == "control md5sums " ]] || fail "control archive holds: $ctrl"

# ---- files ----
contents=$(dpkg-deb --contents "$deb")
paths=$(awk '{print $6}' <<<"$contents" | sed 's|^\./|/|')
app_id=example.nolt_broadcast.QuintrelScheduler
for f in /usr/bin/quintrel-scheduler /usr/bin/quintrel-schedulerd /usr/bin/encoder-sim /usr/bin/uecp-inspect \
    /usr/share/man/man1/quintrel-scheduler.1.gz /usr/share/man/man1/quintrel-schedulerd.1.gz \
    /usr/share/man/man1/encoder-sim.1.gz /usr/lib/systemd/system/quintrel-schedulerd.service \
    /usr/share/man/man1/uecp-inspect.1.gz /usr/share/quintrel-scheduler/help/index.html \
    /usr/share/applications/$app_id.desktop /usr/share/metainfo/$app_id.metainfo.xml \
    /usr/share/icons/hicolor/48x48/apps/quintrel-scheduler.png \
    /usr/share/icons/hicolor/scalable/apps/quintrel-scheduler.svg \
    /usr/share/doc/quintrel-scheduler/copyright /usr/share/doc/quintrel-scheduler/changelog.gz; do
    grep -qxF "$f" <<<"$paths" || fail "the package lacks $f"
done
outside=$(grep -vE '^/((usr/?)|usr/(bin|share)(/.*)?|usr/lib/?|usr/lib/systemd(/system(/quintrel-schedulerd\.service)?)?/?)?$' <<<"$paths")
[[ -z $outside ]] || fail "files outside /usr/bin, /usr/share and the service unit: $outside"
[[ $(grep -c '^/usr/bin/.' <<<"$paths") == 4 ]] || fail "/usr/bin holds: $(grep '^/usr/bin/.' <<<"$paths" | tr '\n' ' ')"
grep -vq ' root/root ' <<<"$contents" && fail "files not owned by root: $(grep -v ' root/root ' <<<"$contents")"

# ---- the unpacked programs ----
root=$work/root
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
bin=$root/usr/bin

out=$("$bin/quintrel-scheduler" --version 2>&1)
[[ $out == "Quintrel Scheduler"$'\n'"Software Version: $version" ]] || fail "quintrel-scheduler --version printed: $out"
out=$("$bin/uecp-inspect" --help 2>&1) || fail "uecp-inspect --help failed"
[[ $out == "usage: uecp-inspect HOST PORT"* ]] || fail "uecp-inspect --help printed: $out"
out=$("$bin/encoder-sim" --help 2>&1) || fail "encoder-sim --help failed"
[[ $out == "Usage: encoder-sim"* ]] || fail "encoder-sim --help printed: ${out:0:200}"

# The two tools against each other: a simulated encoder inspected as the scheduler would.
"$bin/encoder-sim" --port 0 --ports-file "$work/ports" --serial PKG000001 --quiet &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/ports ]] && break; sleep 0.1; done
port=$(head -n1 "$work/ports" 2>/dev/null)
if [[ -z $port ]]; then
    fail "encoder-sim wrote no port"
else
    out=$(timeout 60 "$bin/uecp-inspect" 127.0.0.1 "$port" --serial PKG000001 --timeout 20 2>&1)
    rc=$?
    [[ $rc == 0 ]] || fail "uecp-inspect against encoder-sim: exit $rc: $out"
    grep -q "PKG000001" <<<"$out" || fail "uecp-inspect did not report the simulated serial: $out"
fi

# The program from an installed layout keeps its data in the user's folder, never beside itself
# (this process may write to the unpacked usr/bin, as root may to /usr/bin), and its autostart entry
# starts the program where it is.
home=$work/home
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
data="$home/.local/share/NOLT Broadcast/Quintrel Scheduler"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen "$bin/quintrel-scheduler" >"$work/program.log" 2>&1 &
program=$!
pids+=("$program")
autostart="$home/.config/autostart/Quintrel Scheduler.desktop"
for _ in $(seq 600); do
    [[ -f $autostart && -f $data/conf/tavisk.fdb ]] && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.2
done
if kill -0 "$program" 2>/dev/null; then
    kill -TERM "$program"
    for _ in $(seq 300); do kill -0 "$program" 2>/dev/null || break; sleep 0.2; done
fi
wait "$program"
rc=$?
[[ $rc == 0 ]] || fail "the program ended with status $rc: $(tail -n 20 "$work/program.log")"
[[ -f $data/conf/tavisk.fdb ]] || fail "no database in the per-user data folder $data"
[[ -f $data/conf/tavisk.ini ]] || fail "no settings in the per-user data folder $data"
ls "$data"/logs/*/MAIN.log >/dev/null 2>&1 || fail "no MAIN log in the per-user data folder"
beside=$(ls -A "$bin" | tr '\n' ' ')
[[ $beside == "encoder-sim quintrel-scheduler quintrel-schedulerd uecp-inspect " ]] || fail "the program wrote beside itself: $beside"
grep -qxF "Exec=\"$bin/quintrel-scheduler\"" "$autostart" 2>/dev/null ||
    fail "autostart entry: $(cat "$autostart" 2>&1)"

# ---- desktop entry, metainfo, man pages ----
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
# Infos are allowed: the component id is the maker's domain reversed, which ends in ".example".
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "appstreamcli validate"
for page in quintrel-scheduler encoder-sim uecp-inspect; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man page $page: $warnings"
done

# ---- lintian ----
lintian --fail-on error,warning --display-info --show-overrides "$deb" >"$work/lintian.txt" 2>&1
rc=$?
cat "$work/lintian.txt"
[[ $rc == 0 ]] || fail "lintian reported errors or warnings (exit $rc)"

if [[ $failures -gt 0 ]]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "package checks passed: $deb ($(du -k "$deb" | cut -f1) KiB)"
