#!/usr/bin/env bash
# Unpacking an archive of 20,000 files with the growth watcher running, against
# a plain tar -xzf of the same archive, side by side in one run (Release build).
#   bench/unpack_bench.sh [ROUNDS] [FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-9}
files=${2:-20000}

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTESSARINE_WINDOW=OFF >/dev/null
cmake --build "$build" -j2 --target unpack_bench >/dev/null

work="$build/unpack-bench"
mkdir -p "$work"
archive="$work/bundle-$files.tar.gz"
if [ ! -f "$archive" ]; then
  echo "making an archive of $files files..."
  python3 bench/make_unpack_bench_archive.py "$archive" "$files"
fi
"$build/bench/unpack_bench" "$archive" "$work" "$rounds"
