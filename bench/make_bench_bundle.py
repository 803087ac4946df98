#!/usr/bin/env python3
"""Writes a "Tessarine Studio.app" bundle for the unpacking and installation
benchmarks.

usage: make_bench_bundle.py app|random FOLDER PAYLOAD_BYTES SMALL_FILES

app     an application-like tree made of this machine's own files: shared
        libraries from /usr/lib/x86_64-linux-gnu under Contents/Frameworks,
        and icons, locale catalogues (.mo), documentation, Python modules and
        C headers under Contents/Resources. The small files are taken in that
        order (each source sorted by path) until about SMALL_FILES files are
        in the tree; the libraries, in path order, then fill it up to about
        PAYLOAD_BYTES. Compresses as real software does (gzip -6: about 0.3).
random  PAYLOAD_BYTES of random bytes in 64 MiB files under
        Contents/Resources/models, plus SMALL_FILES small files (256 B to
        16 KiB; one in four random, the rest text-like) spread over nested
        folders, from a fixed seed.

The bundle lands in FOLDER/Tessarine Studio.app; FOLDER must not hold one.
Prints the number of files and their bytes. Only regular files are copied,
with names of plain ASCII letters, digits and ._+@- so that every tar and
file system takes them as they are; links and everything else are left out.
"""
import os
import random
import re
import shutil
import sys

BUNDLE = "Tessarine Studio.app"
PLAIN_NAME = re.compile(r"^[A-Za-z0-9._+@-]+$")


def regular_files(root, keep=lambda path: True):
    """Regular files under root (links not followed), sorted, as (path, size)."""
    found = []
    for folder, folders, names in os.walk(root):
        folders[:] = sorted(f for f in folders if PLAIN_NAME.match(f))
        for name in sorted(names):
            path = os.path.join(folder, name)
            if not PLAIN_NAME.match(name) or os.path.islink(path) or not os.path.isfile(path):
                continue
            if keep(path):
                found.append((path, os.path.getsize(path)))
    return found


def write_info_plist(contents):
    os.makedirs(contents, exist_ok=True)
    with open(os.path.join(contents, "Info.plist"), "wb") as plist:
        plist.write(b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
                    b"<key>CFBundleName</key><string>Tessarine Studio</string></dict></plist>\n")


def app_tree(contents, payload_bytes, small_files):
    libraries = regular_files("/usr/lib/x86_64-linux-gnu", lambda p: ".so" in os.path.basename(p))
    small_sources = [
        ("Resources/icons", "/usr/share/icons", lambda p: True),
        ("Resources/locale", "/usr/share/locale", lambda p: p.endswith(".mo")),
        ("Resources/doc", "/usr/share/doc", lambda p: True),
        ("Resources/python", "/usr/lib/python3.11", lambda p: "__pycache__" not in p),
        ("Resources/include", "/usr/include", lambda p: True),
    ]
    small_pool = [(place, root, path, size)
                  for place, root, keep in small_sources
                  for path, size in regular_files(root, keep)]

    # The libraries' count depends on the bytes the small files leave them,
    # and the small files' count on the libraries': a few rounds settle it.
    library_count = 0
    for _ in range(4):
        small = small_pool[:max(small_files - library_count, 0)]
        room = payload_bytes - sum(size for *_, size in small)
        chosen_libraries = []
        for path, size in libraries:
            if size <= room:
                chosen_libraries.append((path, size))
                room -= size
        library_count = len(chosen_libraries)

    placed = [("Frameworks", "/usr/lib/x86_64-linux-gnu", path, size) for path, size in chosen_libraries]
    placed += small
    for place, root, path, _ in placed:
        target = os.path.join(contents, place, os.path.relpath(path, root))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(path, target)
        os.chmod(target, 0o755 if place == "Frameworks" else 0o644)


def random_tree(contents, payload_bytes, small_files):
    rng = random.Random(1977)
    models = os.path.join(contents, "Resources", "models")
    os.makedirs(models)
    piece = 64 << 20
    left, index = payload_bytes, 0
    while left > 0:
        with open(os.path.join(models, f"model-{index:02}.bin"), "wb") as out:
            out.write(rng.randbytes(min(piece, left)))
        left -= piece
        index += 1
    words = [b"tessarine", b"studio", b"render", b"layer", b"mask", b"curve", b"preset", b"brush"]
    for index in range(small_files):
        folder = os.path.join(contents, "Resources", "styles", f"group-{index % 30:02}", f"set-{index % 300:03}")
        os.makedirs(folder, exist_ok=True)
        size = rng.randint(256, 16384)
        if index % 4 == 0:
            data = rng.randbytes(size)
        else:
            data = b" ".join(rng.choice(words) for _ in range(size // 6))[:size]
        with open(os.path.join(folder, f"look-{index:05}.dat"), "wb") as out:
            out.write(data)


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("app", "random"):
        sys.exit(__doc__)
    kind, folder, payload_bytes, small_files = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    contents = os.path.join(folder, BUNDLE, "Contents")
    if os.path.exists(os.path.join(folder, BUNDLE)):
        sys.exit(f"{folder} already holds {BUNDLE}")
    write_info_plist(contents)
    (app_tree if kind == "app" else random_tree)(contents, payload_bytes, small_files)
    count = total = 0
    for here, _, names in os.walk(os.path.join(folder, BUNDLE)):
        for name in names:
            count += 1
            total += os.path.getsize(os.path.join(here, name))
    print(f"{kind} bundle: {count} files, {total} bytes")


if __name__ == "__main__":
    main()
