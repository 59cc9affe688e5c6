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
