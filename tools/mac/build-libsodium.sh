#!/usr/bin/env bash
# Builds libsodium as one static library for both kinds of Mac, macOS 12 or
# later, into PREFIX (lib/libsodium.a, include/, lib/pkgconfig/), for the
# Mac build to link in (PKG_CONFIG_PATH=PREFIX/lib/pkgconfig). Runs on a Mac.
#   tools/mac/build-libsodium.sh PREFIX
set -euo pipefail
prefix=${1:?usage: build-libsodium.sh PREFIX}
version=1.0.20
# libsodium's release key (doc.libsodium.org, "Integrity checking").
public_key=RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

archive=libsodium-$version.tar.gz
curl -fsSLO "https://download.libsodium.org/libsodium/releases/$archive"
curl -fsSLO "https://download.libsodium.org/libsodium/releases/$archive.minisig"
minisign -V -P "$public_key" -m "$archive"
tar -xzf "$archive"

for arch in arm64 x86_64; do
  host=$([ "$arch" = arm64 ] && echo aarch64-apple-darwin || echo x86_64-apple-darwin)
  (cd libsodium-stable 2>/dev/null || cd "libsodium-$version"
   make distclean >/dev/null 2>&1 || true
   CFLAGS="-arch $arch -mmacosx-version-min=12.0 -O2" LDFLAGS="-arch $arch" \
     ./configure --host="$host" --prefix="$work/$arch" --disable-shared --enable-static >/dev/null
   make -j"$(sysctl -n hw.ncpu)" install >/dev/null)
done

mkdir -p "$prefix/lib"
rm -rf "$prefix/include" "$prefix/lib/pkgconfig"
cp -R "$work/arm64/include" "$prefix/include"
cp -R "$work/arm64/lib/pkgconfig" "$prefix/lib/pkgconfig"
sed -i '' "s|^prefix=.*|prefix=$prefix|" "$prefix/lib/pkgconfig/libsodium.pc"
lipo -create "$work/arm64/lib/libsodium.a" "$work/x86_64/lib/libsodium.a" -output "$prefix/lib/libsodium.a"
lipo -archs "$prefix/lib/libsodium.a"
