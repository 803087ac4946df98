#!/usr/bin/env bash
# Download throughput of the setup program's download engine against the curl
# command-line tool, both fetching the same file from Debian's nginx over TLS
# on loopback, side by side in one run (alternating order each round).
#
#   bench/download_bench.sh [ROUNDS]        default 3 rounds of 1 GiB
#   DOWNLOAD_BENCH_MIB=256 bench/download_bench.sh   a smaller file
#
# Builds the benchmark in Release mode into build-bench/, starts nginx with
# its own configuration in a temporary folder and stops it again at the end.
# Prints each round's throughput and CPU time, the medians and ours ÷ curl's.
# Wall-clock figures suffer when other work shares the machine; the CPU
# times show the clients' own cost regardless.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh
root=$PWD
rounds=${1:-3}
size_mib=${DOWNLOAD_BENCH_MIB:-1024}
port=${DOWNLOAD_BENCH_PORT:-47643}

work=$(mktemp -d)
cleanup() {
  stop_nginx
  rm -rf "$work"
}
trap cleanup EXIT

fixtures=$root/build-bench/fixtures
tests/fixtures/make-fixtures.sh "$fixtures"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTESSARINE_WINDOW=OFF >/dev/null
cmake --build build-bench --target download_bench -j2 >/dev/null
bench=$root/build-bench/bench/download_bench

mkdir -p "$work/www" "$work/out"
echo "download_bench: making a ${size_mib} MiB file"
head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$work/www/archive.tar.gz"
bytes=$(stat -c %s "$work/www/archive.tar.gz")

url=https://localhost:$port/archive.tar.gz
start_nginx "$work" "$port" "$work/www" "$fixtures" "$url"
cat "$work/www/archive.tar.gz" > /dev/null  # the file served from memory in every round

# Each run leaves "elapsed user system" seconds in $work/NAME.time.
run_curl() {
  /usr/bin/time -f '%e %U %S' -o "$work/curl.time" \
    curl -sSf --cacert "$fixtures/ca.pem" -o "$work/out/curl.bin" "$url"
}
run_ours() {
  /usr/bin/time -f '%e %U %S' -o "$work/ours.time" \
    "$bench" "$url" "$fixtures/ca.pem" "$work/out/ours.bin" "$bytes" >/dev/null
}
throughput() { awk -v b="$bytes" '{ printf "%.1f", b / $1 / 1048576 }' "$1"; }
cpu_seconds() { awk '{ printf "%.2f", $2 + $3 }' "$1"; }

curl_rates=()
our_rates=()
curl_cpu=()
our_cpu=()
for round in $(seq "$rounds"); do
  rm -f "$work/out/"*.bin
  sync
  if [ $((round % 2)) -eq 1 ]; then
    run_ours; run_curl
  else
    run_curl; run_ours
  fi
  cmp -s "$work/out/ours.bin" "$work/www/archive.tar.gz" || { echo "download_bench: our copy differs" >&2; exit 1; }
  curl_rates+=("$(throughput "$work/curl.time")")
  our_rates+=("$(throughput "$work/ours.time")")
  curl_cpu+=("$(cpu_seconds "$work/curl.time")")
  our_cpu+=("$(cpu_seconds "$work/ours.time")")
  echo "round $round: ours ${our_rates[-1]} MiB/s (${our_cpu[-1]} s CPU), curl ${curl_rates[-1]} MiB/s (${curl_cpu[-1]} s CPU)"
done

ours_median=$(median "${our_rates[@]}")
curl_median=$(median "${curl_rates[@]}")
ours_cpu_median=$(median "${our_cpu[@]}")
curl_cpu_median=$(median "${curl_cpu[@]}")
echo "median over $rounds rounds of $size_mib MiB: ours $ours_median MiB/s, curl $curl_median MiB/s"
echo "median CPU time (user + system): ours $ours_cpu_median s, curl $curl_cpu_median s"
awk -v a="$ours_median" -v b="$curl_median" 'BEGIN { printf "throughput ratio ours/curl: %.3f (goal: at least 0.95)\n", a / b }'
awk -v a="$ours_cpu_median" -v b="$curl_cpu_median" 'BEGIN { printf "CPU time ratio ours/curl: %.3f (lower is better)\n", a / b }'
