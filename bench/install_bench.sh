#!/usr/bin/env bash
# A whole headless installation (`tessarine-setup --install`) against the floor
# of the same work done by hand: curl, then minisign -V, then tar -xzf of the
# file (with the program's two switches), then mv into the Applications
# folder. Both fetch the same archive from Debian's nginx over TLS on
# loopback, round after round with the side that goes first alternating.
# Goals: ours at most 0.60 times as long as the floor with the application-like
# release (0.80 with the random one); our download at least 0.95 times as fast
# as curl's; our peak memory under 64 MiB; from the archive's last byte to
# "Signed by Tessarine ✓" under 50 ms.
# Each round also runs ours once more with bench/no_flush.c preloaded, so that
# nothing it writes is made durable: the ratio of the two is what making the
# bundle survive a power loss costs (the floor makes nothing durable).
#
# With INSTALL_BENCH_MODE=stream it compares instead, side by side in one run,
# the streamed installation (the release information lists the archive's
# parts, so the program unpacks while it downloads) with curl downloading the
# same archive alone, first with the server holding downloads to 60 MB/s,
# where the same installation with streaming off runs too, then unlimited,
# where the floor runs too. Goals: at 60 MB/s ours at most 1.20 times as long
# as curl alone; unlimited, at most 0.35 times the floor; from the archive's
# last byte to the done record at most 0.3 s; peak memory under 64 MiB.
#
#   bench/install_bench.sh [ROUNDS]          default 5 rounds, 1 GiB release
#   INSTALL_BENCH_MIB=512                    a 512 MiB release
#   INSTALL_BENCH_RELEASE=app                an application-like release: this
#                                            machine's own files, about 21 per
#                                            MiB, gzip -6 (default: random, 32
#                                            files of random bytes, gzip -1)
#   INSTALL_BENCH_INFLATER=zlib              the program built without ISA-L
#                                            (build-bench-zlib/), as on a Mac
#                                            where it is not found
#   INSTALL_BENCH_PORT                       server port (default 47644)
#   INSTALL_BENCH_STREAM=off                 release information without the
#                                            archive's parts (default: on)
#   INSTALL_BENCH_MODE=stream                the streamed comparison above
#                                            (default rounds then 3)
#   INSTALL_BENCH_RATE_MB=N                  its limited rate (default 60 MB/s)
#   BENCH_QUIET_MINUTES=N                    first wait up to N minutes for a
#                                            load average below 2.0
#
# The release (bundle, gzip tar, signature, bench-only minisign key) is made
# once per size and kind and kept in build-bench/install-bench/. The program
# is built in Release mode into build-bench/ (or build-bench-zlib/) with this
# server, key and test CA built in. Each side runs in a sandbox of its own:
# HOME and TMPDIR point into it, so the bundle lands in $HOME/Applications and
# the real folders stay alone.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
root=$PWD
mode=${INSTALL_BENCH_MODE:-floor}
case $mode in
  floor) rounds=${1:-5} ;;
  stream) rounds=${1:-3} ;;
  *) echo "install_bench: INSTALL_BENCH_MODE is floor or stream, not $mode" >&2; exit 2 ;;
esac
stream=${INSTALL_BENCH_STREAM:-on}
rate_mb=${INSTALL_BENCH_RATE_MB:-60}
size_mib=${INSTALL_BENCH_MIB:-1024}
kind=${INSTALL_BENCH_RELEASE:-random}
inflater=${INSTALL_BENCH_INFLATER:-isal}
port=${INSTALL_BENCH_PORT:-47644}
case $kind in
  app) goal=0.60 ;;
  random) goal=0.80 ;;
  *) echo "install_bench: INSTALL_BENCH_RELEASE is app or random, not $kind" >&2; exit 2 ;;
esac
case $inflater in
  isal) build=build-bench isal=ON ;;
  zlib) build=build-bench-zlib isal=OFF ;;
  *) echo "install_bench: INSTALL_BENCH_INFLATER is isal or zlib, not $inflater" >&2; exit 2 ;;
esac

refuse_with_applications_folder install_bench

fixtures=$root/build-bench/fixtures
cache=$root/build-bench/install-bench
build_bench_program "$build" "$port" OFF "$cache" "$fixtures" "$isal"
setup=$root/$build/tessarine-setup
no_flush=$root/$build/no_flush.so
cc -O2 -shared -fPIC -o "$no_flush" bench/no_flush.c
if [ "$isal" = ON ] && ! grep -q '^ISAL_FOUND:INTERNAL=1' "$build/CMakeCache.txt"; then
  echo "install_bench: ISA-L was not found; $build inflates with zlib" >&2
  exit 1
fi

# --- The release, made once per size and kind -------------------------------
make_release "$cache" "$size_mib" install_bench "$kind"
serve_manifest "$port" "$stream"
archive_bytes=$(stat -c %s "$archive")

# --- The server ---------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/install-bench-XXXXXX")
cleanup() {
  stop_nginx
  rm -rf "$work"
}
trap cleanup EXIT

start_nginx "$work" "$port" "$www" "$fixtures" "$url"
cat "$archive" > /dev/null  # served from the page cache in every round

# --- The two sides ------------------------------------------------------------
# Each side gets a fresh sandbox: HOME with no Applications folder yet, and an
# empty TMPDIR (so our run never reuses an archive from a previous round).
fresh_sandbox() {
  rm -rf "$work/$1"
  mkdir -p "$work/$1/home" "$work/$1/tmp"
}

# Runs a command under /usr/bin/time -v; leaves "wall_ms peak_kib cpu_ms" in
# $work/NAME.measure. Peak and CPU cover the whole process tree (tar, gzip).
measure() {
  local name=$1 start end
  shift
  sync
  start=$(date +%s%N)
  /usr/bin/time -v -o "$work/$name.time" "$@"
  end=$(date +%s%N)
  local peak cpu
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/$name.time")
  cpu=$(awk -F': ' '/User time|System time/ {sum += $2} END {printf "%d", sum * 1000}' "$work/$name.time")
  echo "$(((end - start) / 1000000)) $peak $cpu" > "$work/$name.measure"
}

# Our records are stamped with the time they arrive by a reader outside the
# measured process tree. When "Checking the signature" arrives the archive has
# its final name, and its modification time is the moment its last byte was
# written. Both ends err late, if anything (the reader may be slow to wake,
# file times may lag a clock tick), so the gap to "Signed by Tessarine ✓" is
# measured long rather than short.
# Our download runs from the last record of the first step (free space
# checked; the GET follows at once, over the connection the manifest request
# opened) to that last byte; curl's from its request on the connection it has
# set up (time_total - time_appconnect) to its last byte, so neither side
# counts a TLS handshake.
# run_ours [SIDE [PRELOAD]]: SIDE names its sandbox and files (default ours).
run_ours() {
  local side=${1:-ours} preload=${2:-}
  fresh_sandbox "$side"
  rm -f "$work/$side.fifo"
  mkfifo "$work/$side.fifo"
  ARCHIVE="$work/$side/tmp/Tessarine Studio Setup/$archive_name" perl -MTime::HiRes=time,stat -ne '
    BEGIN { $| = 1 }
    my $now = time;
    if (/Checking the signature/ && !$seen++) { printf "%.6f last-byte-written\n", (stat $ENV{ARCHIVE})[9] }
    printf "%.6f %s", $now, $_' < "$work/$side.fifo" > "$work/$side.log" &
  local stamper=$!
  measure "$side" env ${preload:+LD_PRELOAD="$preload"} HOME="$work/$side/home" TMPDIR="$work/$side/tmp" \
    "$setup" --install > "$work/$side.fifo" 2> "$work/$side.err"
  wait "$stamper"
  awk '$2 == "last-byte-written" { written = $1 } /Signed by Tessarine/ && !signed { signed = $1 }
       /"step":0,/ && !written { get = $1 }
       /"state": *"done"/ { done = $1 }
       END {
         if (done && written <= 0) { print "install_bench: the archive had no modification time to read" > "/dev/stderr"; exit 1 }
         printf "%d %d %d\n", (signed - written) * 1000 + 0.5, (written - get) * 1000 + 0.5, (done - written) * 1000 + 0.5
       }' "$work/$side.log" > "$work/$side.timings"
}

run_floor() {
  fresh_sandbox floor
  measure floor env HOME="$work/floor/home" TMPDIR="$work/floor/tmp" \
    CA="$fixtures/ca.pem" PUB="$cache/bench.pub" SIG="$release/archive.minisig" URL="$url" \
    TIMES="$work/floor.curl" \
    bash -c 'set -e
      curl -sSf --cacert "$CA" -w "%{time_total} %{time_appconnect}\n" -o "$TMPDIR/archive.tar.gz" "$URL" \
        > "$TIMES"
      minisign -V -q -p "$PUB" -x "$SIG" -m "$TMPDIR/archive.tar.gz"
      mkdir "$TMPDIR/staging"
      tar -xzf "$TMPDIR/archive.tar.gz" --no-same-owner --no-same-permissions -C "$TMPDIR/staging"
      mkdir -p "$HOME/Applications"
      mv "$TMPDIR/staging/Tessarine Studio.app" "$HOME/Applications/"'
}

# The installed bundle must hold exactly what was packed: every path, its
# type, and each file's size. A folder's own size is left out: it is the room
# its entries took on this file system, which depends on the order they came.
folder_sizes_left_out() { sed -E 's/ d [0-9]+$/ d/' "$@"; }
check_bundle() {
  local bundle="$work/$1/home/Applications/Tessarine Studio.app"
  folder_sizes_left_out "$release/listing" > "$work/packed.listing"
  if ! (cd "$bundle/.." && find "Tessarine Studio.app" -printf '%P %y %s\n' | sort | folder_sizes_left_out) \
       > "$work/$1.listing" || ! cmp -s "$work/$1.listing" "$work/packed.listing"; then
    echo "install_bench: the bundle installed by $1 is not what was packed:" >&2
    diff "$work/packed.listing" "$work/$1.listing" | head -n 5 >&2
    exit 1
  fi
}

check_ours_done() {
  local side=${1:-ours}
  if ! tail -n 1 "$work/$side.log" | grep -Eq '"state": *"done"'; then
    echo "install_bench: our run ($side) did not end with a done record:" >&2
    tail -n 3 "$work/$side.log" "$work/$side.err" >&2
    exit 1
  fi
}

# --- The streamed installation against curl alone -----------------------------
# curl fetching the archive and nothing else: the time the download alone takes.
run_curl() {
  fresh_sandbox curl
  measure curl curl -sSf --cacert "$fixtures/ca.pem" -o "$work/curl/tmp/$archive_name" "$url"
}

check_curl() {
  if ! cmp -s "$work/curl/tmp/$archive_name" "$archive"; then
    echo "install_bench: curl's copy of the archive is not the archive" >&2
    exit 1
  fi
}

# Runs one side of the streamed comparison by name and checks what it left:
# streamed and unstreamed are ours with and without the archive's parts listed.
run_side() {
  case $1 in
    streamed) run_ours streamed ;;
    unstreamed) serve_manifest "$port" off; run_ours unstreamed; serve_manifest "$port" on ;;
    curl) run_curl; check_curl; return ;;
    floor) run_floor; check_bundle floor; return ;;
  esac
  check_ours_done "$1"
  check_bundle "$1"
}

seconds() { awk -v ms="$1" 'BEGIN { printf "%.2f", ms / 1000 }'; }
mib() { awk -v kib="$1" 'BEGIN { printf "%.1f", kib / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
max() { printf '%s\n' "$@" | sort -n | tail -n 1; }
wall_of() { cut -d' ' -f1 "$work/$1.measure"; }

# Rounds of the streamed comparison with the server holding downloads to
# RATE_MB MB/s (empty: unlimited). SIDES run in the order given in odd rounds
# and in the reverse order in even ones; curl must be among them. For ours it
# also prints the download (from the first step's end to the archive's last
# byte, as above), to tell a slow download from a slow ending.
# shellcheck disable=SC2086  # the lists of figures are split into words on purpose
compare_streamed() {
  local rate=$1 sides=("${@:2}") label=unlimited with_floor=
  [[ " ${sides[*]} " == *" floor "* ]] && with_floor=yes
  [ -n "$rate" ] && label="$rate MB/s"
  stop_nginx
  start_nginx "$work" "$port" "$www" "$fixtures" "$url" "$rate"
  local -A walls=() peaks=() installed=() downloads=()
  local round side order w p d i line
  for round in $(seq "$rounds"); do
    order=("${sides[@]}")
    if [ $((round % 2)) -eq 0 ]; then
      order=()
      for side in "${sides[@]}"; do order=("$side" "${order[@]}"); done
    fi
    for side in "${order[@]}"; do run_side "$side"; done
    line="round $round, $label:"
    for side in "${sides[@]}"; do
      read -r w p _ < "$work/$side.measure"
      walls[$side]+=" $w" peaks[$side]+=" $p"
      line+=" $side $(seconds "$w") s, $(mib "$p") MiB peak"
      case $side in streamed | unstreamed)
        read -r _ d i < "$work/$side.timings"
        installed[$side]+=" $i" downloads[$side]+=" $d"
        line+=", download $(seconds "$d") s, last byte to installed $i ms" ;;
      esac
      line+=" |"
    done
    for side in "${sides[@]}"; do
      [ "$side" = curl ] || line+=" $side/curl $(ratio "$(wall_of "$side")" "$(wall_of curl)")"
    done
    [ -n "$with_floor" ] && line+=" streamed/floor $(ratio "$(wall_of streamed)" "$(wall_of floor)")"
    echo "$line"
    for side in "${sides[@]}"; do fresh_sandbox "$side"; done
  done
  echo "median of $rounds rounds, $label:"
  local curl_wall
  curl_wall=$(median ${walls[curl]})
  for side in "${sides[@]}"; do
    w=$(median ${walls[$side]})
    line="  $side $(seconds "$w") s"
    [ "$side" = curl ] || line+=", ÷ curl alone $(ratio "$w" "$curl_wall")"
    [ "$side" = streamed ] && [ -n "$rate" ] && line+=" (goal: at most 1.20)"
    [ "$side" = streamed ] && [ -n "$with_floor" ] &&
      line+=", ÷ floor $(ratio "$w" "$(median ${walls[floor]})") (goal: at most 0.35)"
    line+="; peak $(mib "$(max ${peaks[$side]})") MiB"
    [ "$side" = streamed ] && line+=" (goal: under 64 MiB)"
    if [ -n "${installed[$side]:-}" ]; then
      line+="; download $(seconds "$(median ${downloads[$side]})") s"
      line+="; last byte to installed median $(median ${installed[$side]}) ms, at most $(max ${installed[$side]}) ms"
      [ "$side" = streamed ] && line+=" (goal: at most 300 ms)"
    fi
    echo "$line"
  done
}

wait_until_quiet install_bench
echo "install_bench: $kind release, ${size_mib} MiB payload, $(wc -l < "$release/listing") paths, archive $archive_bytes bytes;" \
  "program $build ($inflater); $rounds rounds; load average before $(load_average)"
if [ "$mode" = stream ]; then
  compare_streamed "$rate_mb" streamed unstreamed curl
  compare_streamed "" streamed curl floor
  echo "install_bench: load average after $(load_average)"
  exit 0
fi
ours_wall=() ours_cpu=() ours_peak=() ours_signed=() ours_rate=() floor_wall=() floor_cpu=() floor_peak=() curl_rate=()
unflushed_wall=() flush_ratio=()
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    run_ours; run_ours unflushed "$no_flush"; run_floor
  else
    run_floor; run_ours unflushed "$no_flush"; run_ours
  fi
  check_ours_done
  check_ours_done unflushed
  check_bundle ours
  check_bundle unflushed
  check_bundle floor
  read -r w _ < "$work/unflushed.measure"; unflushed_wall+=("$w")
  read -r w p c < "$work/ours.measure"; ours_wall+=("$w"); ours_peak+=("$p"); ours_cpu+=("$c")
  read -r signed download_ms _ < "$work/ours.timings"; ours_signed+=("$signed")
  ours_rate+=("$(awk -v b="$archive_bytes" -v ms="$download_ms" 'BEGIN { printf "%.1f", b / 1048576 / (ms / 1000) }')")
  curl_rate+=("$(awk -v b="$archive_bytes" '{ printf "%.1f", b / 1048576 / ($1 - $2) }' "$work/floor.curl")")
  read -r w p c < "$work/floor.measure"; floor_wall+=("$w"); floor_peak+=("$p"); floor_cpu+=("$c")
  awk -v ow="${ours_wall[-1]}" -v oc="${ours_cpu[-1]}" -v op="${ours_peak[-1]}" -v os="${ours_signed[-1]}" \
      -v orate="${ours_rate[-1]}" -v crate="${curl_rate[-1]}" \
      -v fw="${floor_wall[-1]}" -v fc="${floor_cpu[-1]}" -v fp="${floor_peak[-1]}" -v r="$round" 'BEGIN {
    printf "round %d: ours %.2f s wall, %.2f s CPU, %.1f MiB peak, download %.0f MiB/s, last byte to signed %d ms | floor %.2f s wall, %.2f s CPU, %.1f MiB peak, curl %.0f MiB/s | wall ratio %.3f, CPU ratio %.3f\n",
      r, ow / 1000, oc / 1000, op / 1024, orate, os, fw / 1000, fc / 1000, fp / 1024, crate, ow / fw, oc / fc }'
  flush_ratio+=("$(awk -v o="${ours_wall[-1]}" -v u="${unflushed_wall[-1]}" 'BEGIN { printf "%.3f", o / u }')")
  echo "round $round: ours without flushing $(awk -v u="${unflushed_wall[-1]}" 'BEGIN { printf "%.2f", u / 1000 }') s wall | flushing costs: wall ratio ours/unflushed ${flush_ratio[-1]}"
  fresh_sandbox ours
  fresh_sandbox unflushed
  fresh_sandbox floor
done

awk -v ow="$(median "${ours_wall[@]}")" -v fw="$(median "${floor_wall[@]}")" \
    -v oc="$(median "${ours_cpu[@]}")" -v fc="$(median "${floor_cpu[@]}")" \
    -v op="$(max "${ours_peak[@]}")" -v fp="$(max "${floor_peak[@]}")" -v n="$rounds" \
    -v orate="$(median "${ours_rate[@]}")" -v crate="$(median "${curl_rate[@]}")" \
    -v sm="$(median "${ours_signed[@]}")" -v sx="$(max "${ours_signed[@]}")" -v goal="$goal" 'BEGIN {
  printf "median of %d rounds: ours %.2f s wall, %.2f s CPU | floor %.2f s wall, %.2f s CPU\n", n, ow / 1000, oc / 1000, fw / 1000, fc / 1000
  printf "wall ratio ours/floor: %.3f (goal: at most %s)\n", ow / fw, goal
  printf "CPU ratio ours/floor:  %.3f\n", oc / fc
  printf "download: ours %.0f MiB/s, curl %.0f MiB/s, ratio %.3f (goal: at least 0.95)\n", orate, crate, orate / crate
  printf "peak memory (largest process of the tree, highest round): ours %.1f MiB (goal: under 64 MiB), floor %.1f MiB\n", op / 1024, fp / 1024
  printf "archive last byte written to \"Signed by Tessarine ✓\": median %d ms, at most %d ms (goal: under 50 ms)\n", sm, sx
}'
echo "making the bundle durable: median wall ratio ours/unflushed $(median "${flush_ratio[@]}")" \
  "(ours without flushing: median $(awk -v u="$(median "${unflushed_wall[@]}")" 'BEGIN { printf "%.2f", u / 1000 }') s)"
echo "install_bench: load average after $(load_average)"
