#!/usr/bin/env bash
# Runs every benchmark of a build and prints its results; docs/BENCHMARKS.md records them
# as ratios against the baselines measured in the same run. Usage: run-bench.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: run-bench.sh BUILD_DIR}
for bench in "$build"/bench/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" --benchmark_min_time=0.5
done
# The whole tunnel against direct loopback and an OpenSSH reverse tunnel (sshd and ssh come
# from scripts/install-deps.sh). TUNNEL_BENCH_ARGS adds options, such as --quick.
echo "== tunnel_bench"
# shellcheck disable=SC2086
"$build"/bench/tunnel_bench --vxc "$build"/cli/vxc \
  --testserver "$build"/tools/testserver/vxc-testserver ${TUNNEL_BENCH_ARGS:-}
