#!/usr/bin/env bash
# Installs what is missing, builds the test configuration in build-test/
# (against test-only trust material), and runs every test: the engine's and the
# program's through ctest, then the page's.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --packages-only

fixtures="$PWD/build-test/fixtures"
tests/fixtures/make-fixtures.sh "$fixtures"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
  -DTESSARINE_RELEASE_SERVER_BASE=https://localhost:47443/studio \
  -DTESSARINE_PUBLIC_KEY="$(base64 -w0 "$fixtures/release.pub")" \
  -DTESSARINE_CA_BUNDLE="$fixtures/ca.pem" >/dev/null
cmake --build build-test
(cd build-test && ctest --output-on-failure -j2)

if [ -f page/package.json ]; then
  (cd page && npm test)
fi
