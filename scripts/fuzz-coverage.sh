#!/usr/bin/env bash
# Measures what the fuzz corpora reach: replays every target's corpus (the committed seeds
# and what runs added in CORPUS_ROOT/<target>/) in the fuzz-coverage build and prints, per
# target, the line coverage of each project source file the replay touched.
# Usage: fuzz-coverage.sh BUILD_DIR CORPUS_ROOT [TARGET...]
set -euo pipefail
build=${1:?usage: fuzz-coverage.sh BUILD_DIR CORPUS_ROOT [TARGET...]}
corpora=${2:?usage: fuzz-coverage.sh BUILD_DIR CORPUS_ROOT [TARGET...]}
shift 2
root="$(cd "$(dirname "$0")/.." && pwd)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for path in "$build"/tests/fuzz/*_fuzz; do
    [ -x "$path" ] && targets+=("$(basename "$path")")
  done
fi

profiles="$build/coverage"
mkdir -p "$profiles"
for target in "${targets[@]}"; do
  dirs=("$root/tests/fuzz/corpus/$target")
  [ -d "$corpora/$target" ] && dirs+=("$corpora/$target")
  rm -f "$profiles/$target".*
  LLVM_PROFILE_FILE="$profiles/$target.%p.profraw" \
    "$build/tests/fuzz/$target" -runs=0 "${dirs[@]}" > "$profiles/$target.log" 2>&1
  llvm-profdata-14 merge -sparse "$profiles/$target".*.profraw -o "$profiles/$target.profdata"
  echo "== $target ($(find "${dirs[@]}" -type f | wc -l) inputs)"
  # Project files only (not tests, headers of other libraries or the fuzz support), and
  # only those the replay reached; llvm-cov names them from their common folder.
  llvm-cov-14 report "$build/tests/fuzz/$target" -instr-profile="$profiles/$target.profdata" \
      -ignore-filename-regex='(/usr/|/tests/|/build/)' 2>/dev/null |
    awk 'NR > 2 && $1 != "TOTAL" && $1 !~ /^-/ && NF >= 10 {
      lines = $8; missed = $9
      if (lines > 0 && missed < lines) {
        printf "  %-40s %5d lines %6.1f %%\n", $1, lines, 100 * (lines - missed) / lines
      }
    }'
done
