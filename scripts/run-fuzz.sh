#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each, starting from its seed
# corpus in tests/fuzz/corpus/<target>/. What a run adds to the corpus stays in the build
# tree (BUILD_DIR/corpus/<target>/), so the committed seeds stay small; an input that makes
# a target fail is kept in BUILD_DIR/findings/<target>/ and fails the run.
# Usage: run-fuzz.sh BUILD_DIR SECONDS_PER_TARGET [TARGET...]
set -euo pipefail
build=${1:?usage: run-fuzz.sh BUILD_DIR SECONDS [TARGET...]}
seconds=${2:?usage: run-fuzz.sh BUILD_DIR SECONDS [TARGET...]}
shift 2
seeds="$(cd "$(dirname "$0")/.." && pwd)/tests/fuzz/corpus"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for path in "$build"/tests/fuzz/*_fuzz; do
    [ -x "$path" ] && targets+=("$(basename "$path")")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzz: no fuzz targets in $build/tests/fuzz" >&2
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  echo "== $target: ${seconds} s"
  # -timeout: one input running longer than this is a hang, and a hang is a finding.
  if "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds/$target" \
      2> "$build/findings/$target.log"; then
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)' "$build/findings/$target.log" || true
  else
    failed+=("$target")
    tail -n 40 "$build/findings/$target.log"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "run-fuzz: findings in ${failed[*]} (inputs in $build/findings/)" >&2
  exit 1
fi
