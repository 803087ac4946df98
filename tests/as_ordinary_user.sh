#!/usr/bin/env bash
# Runs in-process tests as an ordinary user (nobody): run as root, as the tests
# are here, modes and ownership bind nothing, and faults in removing read-only
# folders or in file modes go unseen.
#   tests/as_ordinary_user.sh TEST_BINARY FIXTURE_DIR GTEST_FILTER
# Exit status 77 (skipped) when not run as root, who alone can switch users.
set -euo pipefail
binary=$1 fixtures=$2 filter=$3
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" != 0 ]; then
  echo "skipped: only root can run the tests as another user"
  exit 77
fi
user=65534
# The build's folders may be closed to that user: everything it needs is copied.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/home"
cp "$binary" "$work/tests"
cp -r "$fixtures" "$work/fixtures"
cp "$here/server/release_server.mjs" "$work/release_server.mjs"
chown -R "$user:$user" "$work"
cd "$work"
exec setpriv --reuid="$user" --regid="$user" --clear-groups \
  env HOME="$work/home" TMPDIR="$work/tmp" \
  TESSARINE_TEST_FIXTURE_DIR="$work/fixtures" TESSARINE_TEST_SERVER_SCRIPT="$work/release_server.mjs" \
  "$work/tests" --gtest_filter="$filter"
