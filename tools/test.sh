#!/usr/bin/env bash
# Installs what is missing, builds the test configuration in build-test/
# (against test-only trust material), and runs every test: the engine's and the
# program's through ctest, then the page's unit and browser tests. Three more
# suites hold the sources to what the Mac build has: every source outside the
# window compiled with strict POSIX, the headless program with its
# in-process tests built with clang and libc++ in build-libcxx/, and those
# sources compiled against libc++ with Apple's availability markings. Every suite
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

# configure BUILD_DIR CMAKE_ARGUMENTS...: configures BUILD_DIR against
# test-only trust material made in BUILD_DIR/fixtures.
configure() {
  local build_dir=$1 fixtures="$PWD/$1/fixtures"
  shift
  tests/fixtures/make-fixtures.sh "$fixtures" &&
    cmake -S . -B "$build_dir" -G Ninja -DBUILD_TESTING=ON \
      -DTESSARINE_RELEASE_SERVER_BASE=https://localhost:47443/studio \
      -DTESSARINE_PUBLIC_KEY="$(base64 -w0 "$fixtures/release.pub")" \
      -DTESSARINE_CA_BUNDLE="$fixtures/ca.pem" "$@" >/dev/null
}

# note_failed_tests BUILD_DIR: names the failed ctest entries under the
# suite's result (ctest lists this run's failures as "NUMBER:NAME").
note_failed_tests() {
  local log=$1/Testing/Temporary/LastTestsFailed.log
  if [[ ${results[-1]} == FAILED* ]] && [ -f "$log" ]; then
    while IFS=: read -r _ name; do results+=("          $name"); done < "$log"
  fi
}

build_test_configuration() {
  configure build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build-test
}

# The headless program and its in-process tests as the Mac's C++ library
# builds them, feeding tar through a socket pair as a Mac does; the tests of
# the real program need the fixed port and run above with Linux's pipe.
# Unoptimised and without debug information: this build proves what the C++
# library has and that the tests pass with it, in half the compile time.
libcxx_build_and_in_process_tests() {
  rm -f build-libcxx/Testing/Temporary/LastTestsFailed.log
  configure build-libcxx -DCMAKE_TOOLCHAIN_FILE=cmake/libcxx.cmake -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DTESSARINE_WINDOW=OFF -DTESSARINE_FUZZ=OFF -DTESSARINE_SOCKET_PAIR_PIPE=ON &&
    cmake --build build-libcxx --target tessarine-setup tessarine_tests &&
    (cd build-libcxx && ctest --output-on-failure -j2 -L in_process)
}

suite "build (build-test/)" build_test_configuration
build_failed=$failed
if [ -f build-test/compile_commands.json ]; then
  suite "strict POSIX: every source outside the window, GNU extensions hidden" \
    cmake --build build-test --target strict_posix_check
else
  results+=("skipped strict POSIX: build-test/ was not configured")
fi
if [ "$build_failed" = 0 ]; then
  suite "ctest: engine, program, window, fuzz corpora, kill test" \
    bash -c 'cd build-test && ctest --output-on-failure -j2'
  note_failed_tests build-test
else
  results+=("skipped ctest: the build failed")
fi
suite "libc++: headless program and in-process tests, socket-pair pipe (build-libcxx/)" \
  libcxx_build_and_in_process_tests
note_failed_tests build-libcxx
if [ -f build-libcxx/compile_commands.json ]; then
  suite "Apple availability: every source outside the window against libc++ marked as for macOS 12.0" \
    cmake --build build-libcxx --target apple_availability_check
else
  results+=("skipped Apple availability: build-libcxx/ was not configured")
fi
if [ -f page/package.json ]; then
  suite "page: unit tests (Vitest)" npm --prefix page run --silent test:unit
  suite "page: browser tests (Chromium)" npm --prefix page run --silent test:browser
fi

echo
echo "test: summary"
printf '  %s\n' "${results[@]}"
exit "$failed"
