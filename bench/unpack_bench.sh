#!/usr/bin/env bash
# Unpacking as the program does it, with each gzip decoder the build carries
# (the archive inflated in-process into tar -xf - through a 1 MiB pipe, the
# growth watcher running), against tar -xzf of the same archive, round by
# round, on two archives:
#   app     an application-like bundle of this machine's own files (shared
#           libraries, icons, locale catalogues, documentation, Python modules,
#           headers), about 12,000 files and 563 MB, packed with gzip -6;
#   random  512 MiB of random bytes in 64 MiB files and 3,000 small files.
# Goals: at most 0.35 times tar -xzf's time on app, 0.20 on random.
#
#   bench/unpack_bench.sh [ROUNDS=9] [ARCHIVES="app random"]
#   BENCH_QUIET_MINUTES=N   before each archive, wait up to N minutes for a
#                           load average below 2.0
#
# Each archive is made once and kept in build-bench/unpack-bench/ (delete it
# there to make it anew). The Release tree is build-bench/; with ISA-L found it
# carries both decoders.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
rounds=${1:-9}
archives=${2:-app random}

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTESSARINE_WINDOW=OFF >/dev/null
cmake --build "$build" -j2 --target unpack_bench >/dev/null

work=$build/unpack-bench
mkdir -p "$work"

# Makes NAME.tar.gz once: KIND, payload bytes, small files, gzip level.
make_archive() {
  local name=$1 kind=$2 bytes=$3 files=$4 level=$5
  local archive=$work/$name.tar.gz
  [ -f "$archive" ] && return 0
  echo "unpack_bench: making $archive (once)"
  local src=$work/$name-src
  rm -rf "$src"
  mkdir -p "$src"
  python3 bench/make_bench_bundle.py "$kind" "$src" "$bytes" "$files"
  tar -cf - -C "$src" "Tessarine Studio.app" | gzip "$level" > "$archive.partial"
  rm -rf "$src"
  mv "$archive.partial" "$archive"
}

for name in $archives; do
  case $name in
    app) make_archive app-12000 app 563000000 12000 -6; archive=$work/app-12000.tar.gz ;;
    random) make_archive random-512m random $((512 * 1024 * 1024)) 3000 -6; archive=$work/random-512m.tar.gz ;;
    *) echo "unpack_bench: no archive named $name (app, random)" >&2; exit 2 ;;
  esac
  wait_until_quiet unpack_bench
  echo "unpack_bench: $name archive, $rounds rounds, load average before $(load_average)"
  "$build/bench/unpack_bench" "$archive" "$work" "$rounds"
  echo "unpack_bench: $name archive, load average after $(load_average)"
done
