#!/usr/bin/env bash
# A working tunnel on this machine: a local web server as the target, vxc-testserver as the
# server with a public HTTP port, and vxc connecting them. A request to the public port travels
# through the tunnel to the target and back. Usage: scripts/run-demo.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: run-demo.sh BUILD_DIR}
key=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() {  # wait_for FILE TEXT
  for _ in $(seq 100); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "demo: timed out waiting for '$2' in $1" >&2
  return 1
}

echo "<h1>reached through the tunnel</h1>" > "$work/index.html"
python3 -m http.server 18480 --bind 127.0.0.1 --directory "$work" > "$work/target.log" 2>&1 &
pids+=($!)

"$build/tools/testserver/vxc-testserver" --bridge 127.0.0.1:18401 --vkey "$key" \
  --http 18481=18480 > "$work/server.out" 2> "$work/server.err" &
pids+=($!)
wait_for "$work/server.out" ready

echo "== vxc probe (right key, then a wrong one)"
"$build/cli/vxc" probe --server 127.0.0.1:18401 --vkey "$key" || true
"$build/cli/vxc" probe --server 127.0.0.1:18401 --vkey "wrong-$key" || true

echo "== vxc run"
"$build/cli/vxc" run --server 127.0.0.1:18401 --vkey "$key" \
  --config-dir "$work/config" --log-dir "$work/logs" > "$work/client.log" 2>&1 &
pids+=($!)
wait_for "$work/client.log" "Successful connection"
sleep 0.5
cat "$work/client.log"

echo "== GET http://127.0.0.1:18481/ (the server's public port)"
python3 - <<'PY'
import urllib.request
with urllib.request.urlopen("http://127.0.0.1:18481/", timeout=10) as answer:
    print(answer.status, answer.read().decode().strip())
PY
