#!/usr/bin/env bash
# Checks the Debian packages that `make package` made in BUILD/packages: their file lists, the
# desktop entry and AppStream record, lintian (no errors; warnings are printed), the systemd
# user unit, and the programs of the unpacked packages: --version, a probe against the packaged
# test server, the unit's ExecStart serving a test configuration folder, and the desktop
# application starting offscreen.
#
#   scripts/package-check.sh BUILD     e.g. build/release
set -euo pipefail

build=${1:?usage: package-check.sh BUILD}
version=$(sed -n 's/^project(vex LANGUAGES CXX VERSION \([0-9.]*\))$/\1/p' "$(dirname "$0")/../CMakeLists.txt")
arch=$(dpkg --print-architecture)
headless=$build/packages/vxc_${version}_${arch}.deb
desktop=$build/packages/vex-desktop_${version}_${arch}.deb

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "package-check: $*" >&2
  exit 1
}
step() { echo "package-check: $*"; }

# ---- the file lists --------------------------------------------------------------------------
expect_files() {
  local deb=$1
  shift
  [ -f "$deb" ] || fail "$deb is missing (run make package)"
  local listed expected
  listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
  expected=$(printf '%s\n' "$@" | sort)
  if [ "$listed" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$listed") >&2 || true
    fail "$(basename "$deb") does not hold the expected files (< expected, > packaged)"
  fi
}
step "file lists"
expect_files "$headless" \
  ./usr/bin/vxc \
  ./usr/libexec/vex/vxc-testserver \
  ./usr/lib/systemd/user/vxc.service \
  ./usr/share/bash-completion/completions/vxc \
  ./usr/share/man/man1/vxc.1.gz \
  ./usr/share/man/man1/vxc-testserver.1.gz \
  ./usr/share/doc/vxc/changelog.gz \
  ./usr/share/doc/vxc/copyright
expect_files "$desktop" \
  ./usr/bin/vex-desktop \
  ./usr/share/applications/io.github.orvane.vex.desktop \
  ./usr/share/metainfo/io.github.orvane.vex.metainfo.xml \
  ./usr/share/icons/hicolor/64x64/apps/io.github.orvane.vex.png \
  ./usr/share/icons/hicolor/128x128/apps/io.github.orvane.vex.png \
  ./usr/share/icons/hicolor/256x256/apps/io.github.orvane.vex.png \
  ./usr/share/icons/hicolor/scalable/apps/io.github.orvane.vex.svg \
  ./usr/share/man/man1/vex-desktop.1.gz \
  ./usr/share/doc/vex-desktop/changelog.gz \
  ./usr/share/doc/vex-desktop/copyright
# The server package must not pull in Qt.
if dpkg-deb -f "$headless" Depends | grep -q -i qt; then
  fail "vxc depends on Qt: $(dpkg-deb -f "$headless" Depends)"
fi

root=$work/root
dpkg-deb -x "$headless" "$root"
dpkg-deb -x "$desktop" "$root"

# ---- metadata ----------------------------------------------------------------------------
step "desktop entry and AppStream record"
desktop-file-validate "$root/usr/share/applications/io.github.orvane.vex.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.orvane.vex.metainfo.xml"
for page in vxc vxc-testserver vex-desktop; do
  # man's own checker: every request is known and the page renders without warnings.
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 \
    "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "$page(1): $warnings"
done

step "lintian"
lintian_output=$(lintian --allow-root --tag-display-limit 0 "$headless" "$desktop" 2>&1 || true)
echo "$lintian_output" | sed 's/^/  /'
if echo "$lintian_output" | grep -q '^E: '; then fail "lintian reports errors"; fi

# ---- the programs ---------------------------------------------------------------------------
step "--version"
for program in "$root/usr/bin/vxc" "$root/usr/libexec/vex/vxc-testserver" "$root/usr/bin/vex-desktop"; do
  line=$("$program" --version)
  name=$(basename "$program")
  [[ $line =~ ^$name\ $version\ \(core\ [0-9.]+,\ commit\ [^\)]+\)$ ]] || fail "$name --version: $line"
done

step "vxc probe against the packaged vxc-testserver"
key=package-check-key
"$root/usr/libexec/vex/vxc-testserver" --bridge 127.0.0.1:0 --vkey "$key" \
  >"$work/server.out" 2>"$work/server.err" &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready$' "$work/server.out" && break; sleep 0.1; done
grep -q '^ready$' "$work/server.out" || fail "vxc-testserver did not start: $(cat "$work/server.err")"
address=$(sed -n 's/.*bridge on \([0-9.]*:[0-9]*\).*/\1/p' "$work/server.err" | head -n 1)
[ -n "$address" ] || fail "no bridge address in: $(cat "$work/server.err")"
printf '%s\n' "$key" >"$work/key"
chmod 600 "$work/key"
probe=$("$root/usr/bin/vxc" probe --server "$address" --vkey-file "$work/key")
[ "$probe" = "probe $address: key ${key:0:2}****** accepted" ] || fail "probe: $probe"

step "the user unit"
unit=$root/usr/lib/systemd/user/vxc.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ "$exec_start" = "/usr/bin/vxc run --all" ] || fail "ExecStart is $exec_start"
if command -v systemd-analyze >/dev/null; then
  # The unit as installed names /usr/bin/vxc; verify a copy that names the unpacked one.
  mkdir -p "$work/unit"
  sed "s|^ExecStart=/usr/bin/vxc|ExecStart=$root/usr/bin/vxc|" "$unit" >"$work/unit/vxc.service"
  SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no "$work/unit/vxc.service" \
    >"$work/verify.out" 2>&1 || { cat "$work/verify.out" >&2; fail "systemd-analyze verify failed"; }
  [ ! -s "$work/verify.out" ] || { cat "$work/verify.out" >&2; fail "systemd-analyze verify complained"; }
else
  step "systemd-analyze not available: the unit is not verified"
fi

# ExecStart, as the user manager would run it, against a configuration folder of the test's.
home=$work/home
mkdir -p "$home"
command=$(printf 'vex:check|%s|%s|false' "$address" "$key" | base64 -w0)
HOME=$home XDG_CONFIG_HOME=$home/config "$root/usr/bin/vxc" import "$command" >/dev/null
read -r -a words <<<"${exec_start/#\/usr\/bin\/vxc/$root/usr/bin/vxc}"
HOME=$home XDG_CONFIG_HOME=$home/config "${words[@]}" >"$work/run.out" 2>"$work/run.err" &
run_pid=$!
pids+=($run_pid)
for _ in $(seq 100); do grep -q "Successful connection with server $address" "$work/run.out" && break; sleep 0.1; done
grep -q "Successful connection with server $address" "$work/run.out" \
  || fail "ExecStart did not connect: $(cat "$work/run.out" "$work/run.err")"
kill -TERM "$run_pid"
wait "$run_pid" || fail "vxc run --all did not stop cleanly on SIGTERM"
grep -q "Successful connection with server $address" "$home/config/vxc/logs/vxc-client.log" \
  || fail "the run log folder was not written"

step "vex-desktop starting offscreen"
mkdir -p "$work/desktop/runtime" && chmod 700 "$work/desktop/runtime"
QT_QPA_PLATFORM=offscreen HOME=$work/desktop XDG_CONFIG_HOME=$work/desktop/config \
  XDG_CACHE_HOME=$work/desktop/cache XDG_RUNTIME_DIR=$work/desktop/runtime \
  "$root/usr/bin/vex-desktop" >"$work/desktop.out" 2>&1 &
desktop_pid=$!
pids+=($desktop_pid)
gui_log=$work/desktop/config/vxc/logs/vxc-gui.log
# The application log is opened during start-up, once the instance lock is taken and before
# the window loads; a moment later the window must still be up.
for _ in $(seq 100); do [ -e "$gui_log" ] && break; sleep 0.1; done
[ -e "$gui_log" ] || fail "vex-desktop did not start: $(cat "$work/desktop.out")"
sleep 1
kill -0 "$desktop_pid" 2>/dev/null || fail "vex-desktop ended early: $(cat "$work/desktop.out")"
kill -TERM "$desktop_pid"
status=0
wait "$desktop_pid" || status=$?
# It ends on SIGTERM, by the signal (143) or by its own exit (0).
[ "$status" -eq 0 ] || [ "$status" -eq 143 ] || fail "vex-desktop ended with status $status"

step "all checks passed"
