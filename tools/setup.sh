#!/usr/bin/env bash
# Installs every system and npm package the project needs, then builds the
# program into build/ (the build makes the setup page from page/ itself).
# Safe to run again: it only does what is missing. With --packages-only it
# stops after the packages (the test command builds its own configuration).
# Other arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."

packages_only=false
if [ "${1:-}" = "--packages-only" ]; then
  packages_only=true
  shift
fi

DEBIAN_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates openssl
  libgtest-dev googletest libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev libfmt-dev libbrotli-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  minisign xvfb xauth x11-utils xdotool chromium nginx clang-16 libclang-rt-16-dev
  libc++-16-dev libc++abi-16-dev libarchive-tools libisal-dev zlib1g-dev
  curl time python3
)

missing=()
for package in "${DEBIAN_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node.js 20 with npm comes with the machine; Debian's own npm would fight it.
# The page's build tool needs 20.19 or later.
command -v npm >/dev/null || { echo "setup: Node.js 20.19 or later with npm is required" >&2; exit 1; }
node -e 'const [major, minor] = process.versions.node.split(".").map(Number);
         process.exit(major > 20 || (major === 20 && minor >= 19) ? 0 : 1)' ||
  { echo "setup: Node.js 20.19 or later is required (found $(node --version))" >&2; exit 1; }

if [ -f page/package.json ]; then
  if [ ! -d page/node_modules ] || [ page/package-lock.json -nt page/node_modules/.package-lock.json ]; then
    echo "setup: installing page packages"
    (cd page && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi

if $packages_only; then exit 0; fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
cmake --build build
echo "setup: built build/tessarine-setup"
