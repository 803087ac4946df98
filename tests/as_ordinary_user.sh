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

# Copies of Tessarine Studio that this user may or may not replace, each in an
# Applications folder of its own, made here as root: the user cannot make a
# folder that is not its own.
foreign="$work/foreign"
copy_in() { # FOLDER: a bundle in FOLDER, owned by root, folders 0755
  mkdir -p "$1/Tessarine Studio.app/Contents/MacOS"
  echo '<plist/>' >"$1/Tessarine Studio.app/Contents/Info.plist"
  echo studio >"$1/Tessarine Studio.app/Contents/MacOS/studio"
  chmod -R u=rwX,go=rX "$1/Tessarine Studio.app"
}
for folder in root-copy root-copy-for-a-run root-folder-inside sticky-folder root-copy-open-to-all; do
  copy_in "$foreign/$folder"
done
# Its own bundle, with one folder inside that is root's and holds a file.
chown -R "$user:$user" "$foreign/root-folder-inside/Tessarine Studio.app"
mkdir -p "$foreign/root-folder-inside/Tessarine Studio.app/Contents/Frameworks/Core.framework"
echo core >"$foreign/root-folder-inside/Tessarine Studio.app/Contents/Frameworks/Core.framework/Core"
chown "$user:$user" "$foreign/root-folder-inside/Tessarine Studio.app/Contents/Frameworks"
# Writable by all, in a folder with the sticky bit, as /tmp is.
chmod -R a+w "$foreign/sticky-folder/Tessarine Studio.app"
chmod 1777 "$foreign/sticky-folder"
# Root's, but every folder writable by all: this user can move and remove it.
chmod -R a+w "$foreign/root-copy-open-to-all/Tessarine Studio.app"
chown "$user:$user" "$foreign" "$foreign"/{root-copy,root-copy-for-a-run,root-folder-inside,root-copy-open-to-all}
cd "$work"
exec setpriv --reuid="$user" --regid="$user" --clear-groups \
  env HOME="$work/home" TMPDIR="$work/tmp" \
  TESSARINE_TEST_FIXTURE_DIR="$work/fixtures" TESSARINE_TEST_SERVER_SCRIPT="$work/release_server.mjs" \
  TESSARINE_TEST_FOREIGN_COPIES="$foreign" \
  "$work/tests" --gtest_filter="$filter"
