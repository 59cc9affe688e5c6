#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need.
# Idempotent: packages already present are left alone, and apt is not touched at all
# when nothing is missing. Uses sudo only when not running as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libboost1.81-dev libboost-system1.81-dev
  libssl-dev
  nlohmann-json3-dev
  libcurl4-openssl-dev libzip-dev zipcmp zipmerge ziptool
  libsnappy-dev libisal-dev python3 python3-snappy
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  golang-go golang-github-xtaci-kcp-dev golang-github-klauspost-reedsolomon-dev
  # the desktop application: Qt 6 Quick, Widgets (tray), Svg, DBus; qmllint; a CJK font
  qt6-base-dev qt6-declarative-dev qt6-svg-dev qt6-declarative-dev-tools qt6-qpa-plugins
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-dialogs
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qt-labs-folderlistmodel
  libqt6svg6 libqt6dbus6 libgl-dev fonts-noto-cjk
  # Qt's own texts (dialog buttons) in the user's language; lupdate/lrelease and their CMake
  # package for the application's translations
  qt6-translations-l10n qt6-l10n-tools qt6-tools-dev
  openssh-server openssh-client
  clang-14 libclang-rt-14-dev llvm-14 clang-tidy-14 clang-format
  # the Debian packages and their checks: icons rendered from SVG, metadata validators, lintian
  librsvg2-bin desktop-file-utils appstream lintian dpkg-dev file man-db
  # the Windows cross check: MinGW-w64 (POSIX threads), its zlib, and Wine to run the tests
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
