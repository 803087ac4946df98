# Helpers shared by the benchmark scripts; sourced, not run.

nginx_pid=

# Serves the folder WWW at https://localhost:PORT/ through Debian's nginx with
# the test certificates in FIXTURES; nginx keeps its own files in WORK/nginx.
# RATE_MB, when given, holds each download from downloads/ to that many
# megabytes (10^6 bytes) a second, as a slower link would. Returns once URL
# answers (or after five seconds of trying).
start_nginx() {
  local work=$1 port=$2 www=$3 fixtures=$4 url=$5 rate_mb=${6:-}
  local downloads=
  [ -n "$rate_mb" ] && downloads="location /downloads/ { limit_rate $((rate_mb * 1000000)); }"
  mkdir -p "$work/nginx/logs"
  cat > "$work/nginx/nginx.conf" <<CONF
user root;
worker_processes 1;
error_log $work/nginx/logs/error.log warn;
pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$port ssl;
    server_name localhost;
    ssl_certificate $fixtures/server.pem;
    ssl_certificate_key $fixtures/server-key.pem;
    root $www;
    $downloads
  }
}
CONF
  /usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
  nginx_pid=$!
  for _ in $(seq 50); do
    curl -sSf --cacert "$fixtures/ca.pem" -I "$url" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
}

stop_nginx() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
  fi
}

# The program tries /Applications before the home folder's; with one present
# it would install there and the sandbox would measure nothing.
refuse_with_applications_folder() {
  if [ -e /Applications ]; then
    echo "$1: /Applications exists; refusing to run (the program would install there)" >&2
    exit 1
  fi
}

# A minisign key pair made for the benchmarks, once, in CACHE (bench.pub, bench.key).
make_bench_key() {
  mkdir -p "$1"
  if [ ! -f "$1/bench.pub" ]; then
    minisign -G -W -p "$1/bench.pub" -s "$1/bench.key" >/dev/null
  fi
}

# Builds tessarine-setup in Release mode into BUILD_DIR with a local release
# server on PORT, CACHE's bench key and the test CA in FIXTURES built in;
# WINDOW is ON or OFF. With the window, the build makes the setup page itself.
# ISAL (default ON) is the build's TESSARINE_ISAL: OFF gives a program that
# inflates with zlib alone, as one built where ISA-L is not found.
build_bench_program() {
  local build=$1 port=$2 window=$3 cache=$4 fixtures=$5 isal=${6:-ON}
  tests/fixtures/make-fixtures.sh "$fixtures"
  make_bench_key "$cache"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTESSARINE_WINDOW="$window" \
    -DTESSARINE_PAGE_DIR= -DTESSARINE_ISAL="$isal" \
    -DTESSARINE_RELEASE_SERVER_BASE="https://localhost:$port/studio" \
    -DTESSARINE_PUBLIC_KEY="$(base64 -w0 "$cache/bench.pub")" -DTESSARINE_MANIFEST_SIGNATURES=REQUIRED \
    -DTESSARINE_CA_BUNDLE="$fixtures/ca.pem" >/dev/null
  cmake --build "$build" --target tessarine-setup -j2 >/dev/null
}

# Makes, once per size and kind, a signed release of "Tessarine Studio.app",
# SIZE_MIB of payload besides Contents/Info.plist, packed by tar and gzip and
# signed with CACHE's bench key. KIND is
#   random  32 payload files of random bytes, packed through gzip -1 (the
#           default; nothing in it compresses, so the archive is as large);
#   app     an application-like tree of this machine's own files (shared
#           libraries, icons, locale catalogues, documentation, Python modules,
#           headers: make_bench_bundle.py), about 21 files per MiB (11,000 at
#           512 MiB, 22,000 at 1 GiB), packed through gzip -6 as the release
#           tool packs.
# Sets release (its folder in CACHE), www (the folder to serve), archive_name
# and archive; release/listing holds every installed path with its type and size.
make_release() {
  local cache=$1 size_mib=$2 who=$3 kind=${4:-random}
  release=$cache/release-$size_mib
  [ "$kind" = random ] || release=$cache/release-$kind-$size_mib
  www=$release/www
  archive_name=tessarine-studio-1.0.0.tar.gz
  archive=$www/downloads/$archive_name
  if [ -f "$release/complete" ]; then return 0; fi
  echo "$who: making a ${size_mib} MiB $kind release (once)"
  rm -rf "$release"
  local src=$release/src
  local bundle="$src/Tessarine Studio.app"
  mkdir -p "$www/downloads"
  local level
  if [ "$kind" = app ]; then
    mkdir -p "$src"
    python3 bench/make_bench_bundle.py app "$src" $((size_mib * 1024 * 1024)) $((size_mib * 21 + size_mib / 2))
    level=-6
  else
    mkdir -p "$bundle/Contents/MacOS" "$bundle/Contents/Resources"
    printf '<plist version="1.0"></plist>\n' > "$bundle/Contents/Info.plist"
    # Random bytes do not compress: the archive is as large as its payload.
    local files=32
    local piece=$((size_mib * 1024 * 1024 / files))
    head -c "$piece" /dev/urandom > "$bundle/Contents/MacOS/studio"
    for i in $(seq 2 "$files"); do
      head -c "$piece" /dev/urandom > "$bundle/Contents/Resources/data-$i.bin"
    done
    level=-1
  fi
  tar -cf - -C "$src" "Tessarine Studio.app" | gzip "$level" > "$archive"
  sign_bench_archive
  (cd "$src" && find "Tessarine Studio.app" -printf '%P %y %s\n' | sort) > "$release/listing"
  du -sb "$bundle" | cut -f1 > "$release/installed_bytes"
  rm -rf "$src"  # the listing is all the checks need
  touch "$release/complete"
}

# Signs the archive for the release it is: a program that requires signed
# release information also requires its archive's version, platform and channel.
sign_bench_archive() {
  minisign -S -s "$cache/bench.key" -m "$archive" -x "$release/archive.minisig" \
    -t "$(printf 'file:%s\tversion:1.0.0\tplatform:darwin-x86_64\tchannel:stable\tkind:archive' "$archive_name")" \
    >/dev/null
}

# The release tool's part size for a streamed installation.
CHUNK_BYTES=4194304

# The archive's BLAKE2b-256 digests, one per CHUNK_BYTES of it (the last part
# shorter), one a line, as the release tool lists them. Worked out once per
# archive and kept beside the release.
chunk_digests() {
  local digests=$release/chunks-$CHUNK_BYTES
  if [ ! -s "$digests" ] || [ "$archive" -nt "$digests" ]; then
    # NOTE: split runs one filter per part and waits for it before the next,
    # so the digests come out in the archive's order.
    split -a 5 -b "$CHUNK_BYTES" --filter='b2sum -l 256' "$archive" | cut -d' ' -f1 > "$digests.new"
    mv "$digests.new" "$digests"
  fi
  cat "$digests"
}

# Writes the stable channel's latest.json for the release made by
# make_release, with the archive at https://localhost:PORT/, its manifest
# signed with the bench key for 30 days from now. With STREAM on (the
# default) the archive's entry lists its parts, so the program unpacks while
# it downloads; off, it downloads, verifies, then unpacks. Sets url and
# installed_bytes.
serve_manifest() {
  local port=$1 stream=${2:-on}
  url=https://localhost:$port/downloads/$archive_name
  installed_bytes=$(cat "$release/installed_bytes")
  local archive_bytes resources_bytes
  archive_bytes=$(stat -c %s "$archive")
  resources_bytes=$((installed_bytes - installed_bytes / 32))
  # A release made before archives named their channel is signed afresh, once.
  grep -q 'kind:archive' "$release/archive.minisig" || sign_bench_archive
  local chunks=
  case $stream in
    on) chunks=", \"chunks\": {\"size\": $CHUNK_BYTES, \"blake2b\": [$(chunk_digests | sed 's/.*/"&"/' | paste -sd,)]}" ;;
    off) ;;
    *) echo "serve_manifest: streaming is on or off, not $stream" >&2; return 2 ;;
  esac
  mkdir -p "$www/studio/stable/darwin/x86_64"
  local manifest=$release/manifest.json
  cat > "$manifest" <<JSON
{"version": "1.0.0",
 "platforms": {"darwin-x86_64": {"signature": "$(base64 -w0 "$release/archive.minisig")", "url": "$url"$chunks}},
 "setup": {"download_bytes": $archive_bytes, "installed_bytes": $installed_bytes,
           "stages": [{"key": "renderer", "title": "Unpacking the renderer", "bytes": $((installed_bytes / 32))},
                      {"key": "resources", "title": "Installing resources", "bytes": $resources_bytes}]}}
JSON
  local now
  now=$(date +%s)
  minisign -S -s "$cache/bench.key" -m "$manifest" -x "$manifest.minisig" \
    -t "$(printf 'timestamp:%s\texpires:%s\tkind:manifest\tchannel:stable\tplatform:darwin-x86_64' \
          "$now" $((now + 30 * 86400)))" >/dev/null
  python3 - "$manifest" "$manifest.minisig" > "$www/studio/stable/darwin/x86_64/latest.json" <<'PY'
import base64, json, sys
signed = open(sys.argv[1], "rb").read()
document = json.loads(signed)
document["signed_manifest"] = base64.b64encode(signed).decode()
document["manifest_signatures"] = [base64.b64encode(open(sys.argv[2], "rb").read()).decode()]
print(json.dumps(document))
PY
}

# The median of the numbers given as arguments.
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Waits, when BENCH_QUIET_MINUTES is set, until the 1-minute load average is
# below BENCH_QUIET_LOAD (default 2.0), looking every two minutes, for at most
# that many minutes; then goes on either way, saying what it saw.
wait_until_quiet() {
  local who=$1 minutes=${BENCH_QUIET_MINUTES:-0} limit=${BENCH_QUIET_LOAD:-2.0} waited=0 load
  while :; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    if awk -v l="$load" -v m="$limit" 'BEGIN { exit !(l < m) }'; then
      [ "$minutes" -gt 0 ] && echo "$who: load average $load after waiting $waited min"
      return 0
    fi
    if [ "$waited" -ge "$minutes" ]; then
      [ "$minutes" -gt 0 ] && echo "$who: load average still $load after $waited min; running anyway"
      return 0
    fi
    sleep 120
    waited=$((waited + 2))
  done
}

# The 1-, 5- and 15-minute load averages now.
load_average() { cut -d' ' -f1-3 /proc/loadavg; }
