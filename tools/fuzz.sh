#!/usr/bin/env bash
# Fuzzes one target, or every target in turn, for SECONDS each, starting from
# its saved corpus in tests/fuzz/corpus/<target>/. New inputs go to a scratch
# corpus in build-fuzz/work/; with --save the ones that add coverage are
# merged into the saved corpus (commit them). Crashes are saved as
# build-fuzz/artifacts/<target>/crash-* and make the command fail.
#   tools/fuzz.sh TARGET|all SECONDS [--save]
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: tools/fuzz.sh TARGET|all SECONDS [--save]"
which=${1:?$usage}
seconds=${2:?$usage}
save=${3:-}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }
[ -z "$save" ] || [ "$save" = --save ] || { echo "$usage" >&2; exit 2; }

build=$PWD/build-fuzz
tests/fuzz/build.sh "$build" >/dev/null
if [ "$which" = all ]; then
  targets=()
  for corpus in tests/fuzz/corpus/*/; do targets+=("$(basename "$corpus")"); done
else
  [ -d "tests/fuzz/corpus/$which" ] || { echo "fuzz: no target $which" >&2; exit 2; }
  targets=("$which")
fi

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
for target in "${targets[@]}"; do
  saved=tests/fuzz/corpus/$target
  work=$build/work/$target
  artifacts=$build/artifacts/$target
  log=$build/logs/$target.log
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -use_value_profile=1
           -print_final_stats=1 -artifact_prefix="$artifacts/")
  [ -f "tests/fuzz/dict/$target.dict" ] && options+=(-dict="tests/fuzz/dict/$target.dict")

  # One process at a time: the machine's cores are shared.
  # NOTE: new inputs land in the first corpus folder, so the saved one stays untouched here.
  if "$build/${target}_fuzz" "${options[@]}" "$work" "$saved" >"$log" 2>&1; then
    outcome=ok
  else
    outcome="FAILED, see $log and $artifacts/"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
  echo "fuzz: $target: ${runs:-?} executions in ${seconds}s, ${coverage:-cov: ?}, $outcome"

  if [ "$save" = --save ] && [ "$outcome" = ok ]; then
    before=$(ls "$saved" | wc -l)
    # Plain edge coverage and a set cover keep the saved corpus small: only
    # inputs that reach code no saved input reaches are added.
    "$build/${target}_fuzz" -set_cover_merge=1 -use_counters=0 -use_value_profile=0 \
      -artifact_prefix="$artifacts/" "$saved" "$work" >>"$log" 2>&1
    echo "fuzz: $target: saved corpus $before -> $(ls "$saved" | wc -l) inputs"
  fi
done
exit $status
