#!/usr/bin/env bash
# Builds the libFuzzer targets into BUILD_DIR with clang, apart from the
# program's own g++ build. FUZZ_CXX picks the compiler (default clang++-16).
#   tests/fuzz/build.sh BUILD_DIR
set -euo pipefail
build_dir=${1:?usage: tests/fuzz/build.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
# NOTE: clang 14 cannot destroy std::expected<T, std::string> from
# libstdc++ 12 (it lacks constrained defaulted destructors), so 16 is the oldest that works.
compiler=${FUZZ_CXX:-clang++-16}
command -v "$compiler" >/dev/null || { echo "fuzz: $compiler not found (tools/setup.sh installs it)" >&2; exit 1; }

if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
fi
cmake --build "$build_dir" -j2
