#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, in a Wine prefix private to the build
# folder (made on first use, which takes a few seconds), without a display or Wine's debug
# chatter. The build folder is the nearest parent of the program holding CMakeCache.txt.
set -euo pipefail

program=$1
dir=$(cd "$(dirname "$program")" && pwd)
while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do
  dir=$(dirname "$dir")
done
[ "$dir" = / ] && dir=$(cd "$(dirname "$program")" && pwd)

export WINEPREFIX="$dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
unset DISPLAY
# Without address randomisation: with it, about one start in four thousand finds the fixed
# address Wine needs for the shared user data already taken and exits at once with status 1
# and no output ("failed to map the shared user data").
wine=(setarch "$(uname -m)" --addr-no-randomize wine)
# Two tests starting at once must not both make the prefix: the first one does, under a lock.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  flock "$WINEPREFIX/.made" "${wine[@]}" wineboot --init >/dev/null 2>&1 || true
fi
exec "${wine[@]}" "$@"
