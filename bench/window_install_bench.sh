#!/usr/bin/env bash
# What the window costs the installation: the same signed 512 MiB release,
# served by Debian's nginx over TLS on loopback, installed headless
# (`tessarine-setup --install`) and through the window (`tessarine-setup`,
# walkthrough playing) under Xvfb, round after round with the side that goes
# first alternating. Goals: the windowed install at most 1.10 times the
# headless one's wall time, and the page's extra CPU while installing at most
# 25 % of one core, both from the working folder's creation to the bundle in
# place (bench/window_install_rounds.py says how that is observed).
#
#   bench/window_install_bench.sh [ROUNDS]        default 3 rounds, 512 MiB release
#   WINDOW_INSTALL_BENCH_MIB=256 bench/window_install_bench.sh
#   WINDOW_INSTALL_BENCH_PORT                     server port (default 47645)
#   WINDOW_INSTALL_BENCH_BINARY=PATH              measure that program instead, for a
#                                                 before/after comparison (it must be built
#                                                 with this benchmark's server, key and CA)
#
# Run it inside a private network namespace when other work may use the port:
#   unshare -n bash -c 'ip link set lo up && bench/window_install_bench.sh'
# The program (and with it the setup page, from page/'s sources) is built in
# Release mode into build-bench/window/ with this server, key and test CA
# built in; the release is made once per size in
# build-bench/install-bench/ and shared with install_bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
root=$PWD
rounds=${1:-3}
size_mib=${WINDOW_INSTALL_BENCH_MIB:-512}
port=${WINDOW_INSTALL_BENCH_PORT:-47645}

refuse_with_applications_folder window_install_bench

fixtures=$root/build-bench/fixtures
cache=$root/build-bench/install-bench
build_bench_program build-bench/window "$port" ON "$cache" "$fixtures"
binary=${WINDOW_INSTALL_BENCH_BINARY:-$root/build-bench/window/tessarine-setup}

make_release "$cache" "$size_mib" window_install_bench
serve_manifest "$port"

work=$(mktemp -d "${TMPDIR:-/tmp}/window-install-bench-XXXXXX")
cleanup() {
  stop_nginx
  rm -rf "$work"
}
trap cleanup EXIT

start_nginx "$work" "$port" "$www" "$fixtures" "$url"
cat "$archive" > /dev/null  # served from the page cache in every round

echo "window_install_bench: ${size_mib} MiB payload, archive $(stat -c %s "$archive") bytes"
python3 bench/window_install_rounds.py --binary "$binary" \
  --listing "$release/listing" --work "$work" --rounds "$rounds"
