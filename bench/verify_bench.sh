#!/usr/bin/env bash
# Verification of a 1 GiB archive: our verify_archive (bench/verify_bench.cpp)
# against `minisign -V` on the same file, signature and public key, run in
# turns, plus our peak resident memory. Goals: no slower than minisign; peak
# memory under 64 MiB. Release build in build-bench/.
#   VERIFY_BENCH_MIB   archive size in MiB (default 1024)
#   VERIFY_BENCH_RUNS  runs of each (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${VERIFY_BENCH_MIB:-1024}
runs=${VERIFY_BENCH_RUNS:-5}

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTESSARINE_WINDOW=OFF >/dev/null
cmake --build build-bench -j2 --target verify_bench >/dev/null
ours=$PWD/build-bench/bench/verify_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/verify-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "verify_bench: making a ${size_mib} MiB archive and signing it with minisign"
head -c $((size_mib * 1024 * 1024)) /dev/urandom > archive.tar.gz
minisign -G -W -p release.pub -s release.key >/dev/null
minisign -S -s release.key -m archive.tar.gz -x archive.minisig -t "file:archive.tar.gz" >/dev/null
cat archive.tar.gz > /dev/null  # both read from the page cache

# Runs a command under /usr/bin/time -v; prints "wall_ms peak_kib cpu_ms".
# CPU time (user + system) and the fastest run are reported too: on a shared
# machine they vary far less than the median wall time.
measure() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -v -o time.txt "$@" >/dev/null
    end=$(date +%s%N)
    local peak cpu
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)
    cpu=$(awk -F': ' '/User time|System time/ {sum += $2} END {printf "%d", sum * 1000}' time.txt)
    echo "$(( (end - start) / 1000000 )) $peak $cpu"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: > ours.txt
: > minisign.txt
for ((i = 1; i <= runs; i++)); do
    measure "$ours" archive.tar.gz archive.minisig release.pub >> ours.txt
    measure minisign -V -q -p release.pub -x archive.minisig -m archive.tar.gz >> minisign.txt
done

ours_ms=$(cut -d' ' -f1 ours.txt | median)
minisign_ms=$(cut -d' ' -f1 minisign.txt | median)
ours_peak=$(cut -d' ' -f2 ours.txt | sort -n | tail -1)
minisign_peak=$(cut -d' ' -f2 minisign.txt | sort -n | tail -1)
ours_cpu=$(cut -d' ' -f3 ours.txt | median)
minisign_cpu=$(cut -d' ' -f3 minisign.txt | median)
ours_min=$(cut -d' ' -f1 ours.txt | sort -n | head -1)
minisign_min=$(cut -d' ' -f1 minisign.txt | sort -n | head -1)
echo "wall ms per run: ours $(cut -d' ' -f1 ours.txt | tr '\n' ' ')| minisign $(cut -d' ' -f1 minisign.txt | tr '\n' ' ')"
echo "cpu ms per run:  ours $(cut -d' ' -f3 ours.txt | tr '\n' ' ')| minisign $(cut -d' ' -f3 minisign.txt | tr '\n' ' ')"
awk -v mib="$size_mib" -v runs="$runs" -v o="$ours_ms" -v m="$minisign_ms" -v op="$ours_peak" -v mp="$minisign_peak" -v oc="$ours_cpu" -v mc="$minisign_cpu" -v omin="$ours_min" -v mmin="$minisign_min" 'BEGIN {
    printf "verify %d MiB   ours %d ms (median of %d)   minisign -V %d ms   ratio ours/minisign %.3f\n", mib, o, runs, m, o / m
    printf "fastest run     ours %d ms   minisign -V %d ms   ratio %.3f\n", omin, mmin, omin / mmin
    printf "cpu time        ours %d ms   minisign -V %d ms   ratio %.3f (medians)\n", oc, mc, oc / mc
    printf "peak memory     ours %.1f MiB   minisign -V %.1f MiB   (goal: ours under 64 MiB)\n", op / 1024, mp / 1024
}'
