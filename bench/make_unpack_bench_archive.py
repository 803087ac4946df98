#!/usr/bin/env python3
"""Writes a bundle tree of many small files and packs it as a .tar.gz.

usage: make_unpack_bench_archive.py ARCHIVE [FILES]

The content is a repeatable mix: text-like, compressible files and a share
of incompressible ones, spread over nested folders as an application bundle is.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

archive = sys.argv[1]
files = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
rng = random.Random(1977)
words = [b"tessarine", b"studio", b"render", b"layer", b"mask", b"curve", b"preset", b"brush"]

source = tempfile.mkdtemp(prefix="unpack-bench-")
try:
    contents = os.path.join(source, "Tessarine Studio.app", "Contents")
    os.makedirs(contents)
    with open(os.path.join(contents, "Info.plist"), "wb") as plist:
        plist.write(b"<plist version=\"1.0\"><dict/></plist>\n")
    for index in range(files):
        folder = os.path.join(contents, "Resources", f"group-{index % 40:02}", f"set-{index % 400:03}")
        os.makedirs(folder, exist_ok=True)
        size = rng.randint(256, 16384)
        if index % 4 == 0:
            data = rng.randbytes(size)
        else:
            data = b" ".join(rng.choice(words) for _ in range(size // 6))[:size]
        with open(os.path.join(folder, f"item-{index:05}.dat"), "wb") as out:
            out.write(data)
    subprocess.run(["/usr/bin/tar", "-czf", archive, "-C", source, "Tessarine Studio.app"], check=True)
finally:
    shutil.rmtree(source)
