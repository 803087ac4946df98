#!/usr/bin/env bash
# Installs what is missing, builds the test configuration in build-test/
# (against test-only trust material), and runs every test: the engine's and the
# program's through ctest, then the page's unit and browser tests. Every suite
# runs even when an earlier one failed; the summary at the end names each
# suite's result, and the exit status is 1 when any failed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --packages-only

results=()
failed=0
# suite NAME COMMAND...: runs one suite and notes how it went and how long it took.
suite() {
  local name=$1 started=$SECONDS
  shift
  echo "test: $name"
  if "$@"; then
    results+=("passed  $name ($((SECONDS - started)) s)")
  else
    results+=("FAILED  $name ($((SECONDS - started)) s)")
    failed=1
  fi
}

build_test_configuration() {
  local fixtures="$PWD/build-test/fixtures"
  tests/fixtures/make-fixtures.sh "$fixtures" &&
    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
      -DTESSARINE_RELEASE_SERVER_BASE=https://localhost:47443/studio \
      -DTESSARINE_PUBLIC_KEY="$(base64 -w0 "$fixtures/release.pub")" \
      -DTESSARINE_CA_BUNDLE="$fixtures/ca.pem" >/dev/null &&
    cmake --build build-test
}

suite "build (build-test/)" build_test_configuration
if [ "$failed" = 0 ]; then
  suite "ctest: engine, program, window, fuzz corpora, kill test" \
    bash -c 'cd build-test && ctest --output-on-failure -j2'
  # ctest lists this run's failures as "NUMBER:NAME".
  if [[ ${results[-1]} == FAILED* ]] && [ -f build-test/Testing/Temporary/LastTestsFailed.log ]; then
    while IFS=: read -r _ name; do results+=("          $name"); done < build-test/Testing/Temporary/LastTestsFailed.log
  fi
else
  results+=("skipped ctest: the build failed")
fi
if [ -f page/package.json ]; then
  suite "page: unit tests (Vitest)" npm --prefix page run --silent test:unit
  suite "page: browser tests (Chromium)" npm --prefix page run --silent test:browser
fi

echo
echo "test: summary"
printf '  %s\n' "${results[@]}"
exit "$failed"
