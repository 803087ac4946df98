#!/usr/bin/env bash
# Regression test: builds every fuzz target and runs it once over each input
# of its saved corpus (tests/fuzz/corpus/<target>/), without fuzzing. Fails
# when any input crashes, leaks, trips a sanitizer or breaks a check.
#   tests/fuzz/run-corpus.sh BUILD_DIR
set -euo pipefail
build_dir=${1:?usage: tests/fuzz/run-corpus.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
"$here/build.sh" "$build_dir"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
artifacts=$(mktemp -d)
trap 'rm -rf "$artifacts"' EXIT
failed=()
for corpus in "$here"/corpus/*/; do
  target=$(basename "$corpus")
  binary="$build_dir/${target}_fuzz"
  [ -x "$binary" ] || { echo "fuzz: no target for corpus $target" >&2; failed+=("$target"); continue; }
  inputs=("$corpus"*)
  # File arguments run each input once; -runs=0 is not needed then, and the
  # log names the input that failed ("Running: ...").
  if "$binary" -artifact_prefix="$artifacts/" -timeout=10 "${inputs[@]}" >"$artifacts/$target.log" 2>&1; then
    echo "fuzz: $target: ${#inputs[@]} inputs passed"
  else
    cat "$artifacts/$target.log" >&2
    echo "fuzz: $target: FAILED (see above)" >&2
    failed+=("$target")
  fi
done
for binary in "$build_dir"/*_fuzz; do
  target=$(basename "$binary" _fuzz)
  [ -d "$here/corpus/$target" ] || { echo "fuzz: target $target has no saved corpus" >&2; failed+=("$target"); }
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz: failed: ${failed[*]}" >&2; exit 1; }
