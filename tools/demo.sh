#!/usr/bin/env bash
# The demo: installs what is needed and builds (tools/setup.sh), then plays a
# whole release on this machine. It makes a demo key pair and a sample
# "Tessarine Studio.app", publishes it with tessarine-release, serves it from
# a local HTTPS release server with its own test authority, builds the setup
# program configured for that server, and installs into a sandbox home folder
# under build-demo/, showing the progress as it comes and a summary at the end.
#
#   tools/demo.sh [--rate MB_PER_S] [--port PORT] [--json] [--window]
#
# Exit status: the setup program's (0 installed, 1 failed); 2 for a bad
# command line or a machine the demo must not run on.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'TEXT'
usage: tools/demo.sh [--rate MB_PER_S] [--port PORT] [--json] [--window]

  --rate MB_PER_S  the release server sends the archive at most this fast
                   (megabytes per second), so the progress can be watched
  --port PORT      port of the local release server on 127.0.0.1 (default 47480)
  --json           print the setup program's JSON records as they are,
                   instead of the live one-line rendering
  --window         open the setup window instead of installing headless
                   (needs a display)
TEXT
}

rate=""
port=47480
json=""
window=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rate) rate=${2:?--rate needs a value}; shift 2 ;;
    --port) port=${2:?--port needs a value}; shift 2 ;;
    --json) json=--json; shift ;;
    --window) window=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "demo: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
[[ $port =~ ^[0-9]+$ ]] && [ "$port" -ge 1024 ] && [ "$port" -le 65535 ] \
  || { echo "demo: --port needs a number from 1024 to 65535" >&2; exit 2; }
if [ -n "$rate" ]; then
  [[ $rate =~ ^[0-9]+([.][0-9]+)?$ ]] && [ "$(awk -v r="$rate" 'BEGIN { print (r > 0) }')" = 1 ] \
    || { echo "demo: --rate needs a positive number of megabytes per second" >&2; exit 2; }
fi
if [ -n "$window" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: --window needs a display (DISPLAY or WAYLAND_DISPLAY)" >&2
  exit 2
fi
# NOTE: the setup program installs into /Applications whenever it may write
# there, and only falls back to the sandbox's HOME/Applications when it cannot.
# A demo must never touch a real Applications folder, so it stops here.
if [ -e /Applications ]; then
  echo "demo: /Applications exists on this machine; the setup program would install there, so the demo stops" >&2
  exit 2
fi

VERSION=2.1.0
CHANNEL=stable
demo=$PWD/build-demo
step() { printf '\n\033[1mdemo: %s\033[0m  (%d s)\n' "$*" "$SECONDS"; }

step "installing what is needed and building (tools/setup.sh)"
tools/setup.sh
release_tool=$PWD/build/tools/release/tessarine-release

# The architecture as the setup program sees it: Apple Silicon only when
# sysctl says so, everything else counts as Intel.
if [ "$(/usr/sbin/sysctl -n hw.optional.arm64 2>/dev/null | tr -d '[:space:]')" = 1 ]; then
  arch=aarch64
else
  arch=x86_64
fi

step "trust material and the demo key pair (build-demo/)"
mkdir -p "$demo/keys"
tests/fixtures/make-fixtures.sh "$demo/trust"
if [ -f "$demo/keys/demo.pub" ] && [ -f "$demo/keys/demo.key" ]; then
  public_key=$("$release_tool" public-key-text --public-key "$demo/keys/demo.pub")
  echo "kept the key pair in build-demo/keys/"
else
  rm -f "$demo/keys/demo.pub" "$demo/keys/demo.key"
  public_key=$("$release_tool" keygen --unencrypted --public-key "$demo/keys/demo.pub" --secret-key "$demo/keys/demo.key")
  echo "made a key pair in build-demo/keys/ (secret key unencrypted: it signs only demo releases)"
fi

step "sample bundle"
node tools/demo/make-bundle.mjs --out "$demo/sample" --version "$VERSION"

step "publishing $VERSION on $CHANNEL for darwin-$arch with tessarine-release"
base="https://localhost:$port/studio"
archive_name="tessarine-studio-$VERSION.tar.gz"
release_folder="$demo/site/studio/$CHANNEL/darwin/$arch"
rm -rf "$demo/site"
"$release_tool" publish --bundle "$demo/sample/Tessarine Studio.app" --channel "$CHANNEL" --version "$VERSION" \
  --arch "$arch" --url "$base/$CHANNEL/darwin/$arch/$archive_name" --stages "$demo/sample/stages.json" \
  --secret-key "$demo/keys/demo.key" --sign-manifest --out "$demo/site/studio"
"$release_tool" verify --manifest "$release_folder/latest.json" --arch "$arch" --public-key "$demo/keys/demo.pub"

step "starting the release server on 127.0.0.1:$port${rate:+ at $rate MB/s}"
rules=$demo/server-rules.json
if [ -n "$rate" ]; then
  bytes_per_second=$(awk -v r="$rate" 'BEGIN { printf "%d", r * 1048576 }')
  printf '{"/studio/%s/darwin/%s/%s": {"rate": %s}}\n' "$CHANNEL" "$arch" "$archive_name" "$bytes_per_second" > "$rules"
else
  echo '{}' > "$rules"
fi
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
: > "$demo/server-requests.log"
node tests/server/release_server.mjs --root "$demo/site" --cert "$demo/trust/server.pem" \
  --key "$demo/trust/server-key.pem" --port "$port" --rules "$rules" --log "$demo/server-requests.log" \
  > "$demo/server.out" 2> "$demo/server.err" &
server_pid=$!
for _ in $(seq 100); do
  grep -q '^listening' "$demo/server.out" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^listening' "$demo/server.out" 2>/dev/null; then
  echo "demo: the release server did not start (is port $port taken? try --port):" >&2
  cat "$demo/server.err" >&2
  exit 1
fi

step "building the setup program for $base (build-demo/build/)"
# The headless demo needs no window, and leaving out the WebKitGTK shell
# saves most of this build on a fresh machine.
cmake -S . -B "$demo/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DTESSARINE_WINDOW="$([ -n "$window" ] && echo ON || echo OFF)" \
  -DTESSARINE_RELEASE_SERVER_BASE="$base" -DTESSARINE_PUBLIC_KEY="$public_key" \
  -DTESSARINE_MANIFEST_SIGNATURES=REQUIRED \
  -DTESSARINE_CA_BUNDLE="$demo/trust/ca.pem" >/dev/null
if ! cmake --build "$demo/build" --target tessarine-setup > "$demo/build.log" 2>&1; then
  cat "$demo/build.log" >&2
  echo "demo: the setup program could not be built" >&2
  exit 1
fi
setup_program=$demo/build/tessarine-setup

# HOME and the temporary folder of the run live in the sandbox; the
# installed copy stays there between runs, so a second run replaces it.
sandbox=$demo/sandbox
mkdir -p "$sandbox/home" "$sandbox/tmp"
applications=$sandbox/home/Applications
bundle=$applications/"Tessarine Studio.app"
had_copy=""
[ -d "$bundle" ] && had_copy=1

if [ -n "$window" ]; then
  step "opening the setup window (HOME=build-demo/sandbox/home)"
  set +e
  env HOME="$sandbox/home" TMPDIR="$sandbox/tmp" "$setup_program" \
    2> >(grep -v '^sysctl: cannot stat /proc/sys/hw/optional/arm64' >&2)
  status=$?
  set -e
  exit "$status"
fi

step "installing headless: tessarine-setup --install (HOME=build-demo/sandbox/home)"
[ -n "$had_copy" ] && echo "an installed copy from an earlier run is there; this run replaces it"
set +e +o pipefail
# NOTE: Debian's sysctl knows no hw.optional.arm64 and says so on standard
# error each time the program probes the architecture; only that line is dropped.
env HOME="$sandbox/home" TMPDIR="$sandbox/tmp" "$setup_program" --install --channel "$CHANNEL" \
  2> >(grep -v '^sysctl: cannot stat /proc/sys/hw/optional/arm64' >&2) \
  | node tools/demo/show-progress.mjs --records "$demo/last-install.jsonl" $json
statuses=("${PIPESTATUS[@]}")
set -e -o pipefail
status=${statuses[0]}

downloads=$(grep -c "^GET /studio/$CHANNEL/darwin/$arch/$archive_name" "$demo/server-requests.log" || true)
echo "  archive requests to the server this run: $downloads"
working=$sandbox/tmp/"Tessarine Studio Setup"
if [ -d "$working" ]; then
  left=$(find "$working" -mindepth 1 | wc -l)
  echo "  working folder: $left item(s) left in build-demo/sandbox/tmp/Tessarine Studio Setup"
fi
if [ -d "$applications" ]; then
  echo "  Applications folder now holds: $(ls -A "$applications" | paste -sd ',' | sed 's/,/, /g')"
fi
if [ "$status" -eq 0 ] && [ -n "$had_copy" ]; then
  echo "  the copy from the earlier run was replaced"
fi
echo "demo: setup program exit status $status (demo took $SECONDS s)"
exit "$status"
