#!/usr/bin/env bash
# Starts a local test server and probes its bridge with the headless client, over TCP and
# over TLS, to show the handshake end to end. Usage: scripts/run-demo.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: run-demo.sh BUILD_DIR}
key=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')

run_pair() {
  local port=$1 tls_flag=$2
  "$build/tools/testserver/vxc-testserver" --bridge "127.0.0.1:$port" --vkey "$key" $tls_flag \
    > "$build/demo-server.out" 2>/dev/null &
  local server=$!
  for _ in $(seq 50); do grep -q ready "$build/demo-server.out" 2>/dev/null && break; sleep 0.1; done
  "$build/cli/vxc" probe --server "127.0.0.1:$port" --vkey "$key" $tls_flag || true
  "$build/cli/vxc" probe --server "127.0.0.1:$port" --vkey "wrong-$key" $tls_flag || true
  kill "$server"; wait "$server" || true
}

run_pair 18401 ""
run_pair 18402 --tls
