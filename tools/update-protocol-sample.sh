#!/usr/bin/env bash
# Rewrites page/src/dev/protocol-sample.json from what the engine sends now:
# the built-in hints, a sample run's records and the size, speed, time-left and
# percentage rules, which the page's simulated program plays and the page's
# tests check against. The engine's test ProtocolSample.IsWhatTheEngineSends
# fails until this has been run after a change to what the engine reports.
# Needs the test build in build-test/ (tools/test.sh makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build-test/build.ninja ]; then
  echo "build-test/ is not configured: run tools/test.sh once first" >&2
  exit 2
fi
cmake --build build-test --target tessarine_tests
TESSARINE_UPDATE_PROTOCOL_SAMPLE=1 build-test/tests/tessarine_tests --gtest_filter='ProtocolSample.*'
git --no-pager diff --stat -- page/src/dev/protocol-sample.json
