#!/usr/bin/env bash
# Starts the desktop application from a build tree. Without a display it cannot show a
# window: it says so and points to the headless client instead. Usage: scripts/run-desktop.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: run-desktop.sh BUILD_DIR}
desktop="$build/ui/vex-desktop"

if [ ! -x "$desktop" ]; then
  echo "run: $desktop was not built (Qt 6 missing?); see scripts/install-deps.sh" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<MSG
run: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the desktop client
     cannot open its window. The headless client needs none:
       $build/cli/vxc run --server HOST:PORT --vkey KEY
       $build/cli/vxc run --command BASE64
     and 'make demo' shows a whole tunnel with vxc and vxc-testserver on this machine.
MSG
  exit 1
fi
exec "$desktop"
