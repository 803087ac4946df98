#!/usr/bin/env python3
"""The Mac program's post-build checks (tools/mac/check_program.py), read
against outputs of otool, lipo and vtool written from their documented
formats: a universal program as it should ship, and that program with one
fault each."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "mac"))
import check_program  # noqa: E402


def sample(name):
    with open(os.path.join(HERE, "samples", name), encoding="utf-8") as file:
        return file.read()


OTOOL_L = sample("otool-L-universal.txt")
VTOOL = sample("vtool-show-build-universal.txt")
BOTH = ["arm64", "x86_64"]
CURL_LINE = "\t/usr/lib/libcurl.4.dylib (compatibility version 7.0.0, current version 9.0.0)"


def linking(line, instead_of=CURL_LINE, occurrence=1):
    """The sample otool -L output with `instead_of`'s `occurrence`-th line replaced by `line`."""
    parts = OTOOL_L.split(instead_of)
    return instead_of.join(parts[:occurrence]) + line + instead_of.join(parts[occurrence:])


class CheckProgram(unittest.TestCase):
    def test_faults_each_found_with_its_message(self):
        cases = [
            ("as it should ship", OTOOL_L, "x86_64 arm64", VTOOL, []),
            ("static libcurl left out, Homebrew's linked in the Intel half",
             linking("\t/usr/local/opt/curl/lib/libcurl.4.dylib (compatibility version 13.0.0, current version 13.0.0)"),
             "x86_64 arm64", VTOOL,
             ["links /usr/local/opt/curl/lib/libcurl.4.dylib (x86_64), which is outside /usr/lib and /System"]),
            ("a library found through the run path, in the Apple Silicon half",
             linking("\t@rpath/libsodium.26.dylib (compatibility version 27.0.0, current version 27.0.0)", occurrence=2),
             "x86_64 arm64", VTOOL,
             ["links @rpath/libsodium.26.dylib (arm64), which is outside /usr/lib and /System"]),
            # Near the allowed folders, but outside them.
            ("a folder that only begins like /usr/lib",
             linking("\t/usr/libexec/libthing.dylib (compatibility version 1.0.0, current version 1.0.0)"),
             "x86_64 arm64", VTOOL,
             ["links /usr/libexec/libthing.dylib (x86_64), which is outside /usr/lib and /System"]),
            ("one architecture only", OTOOL_L, "arm64", VTOOL, ["has no x86_64 code (lipo -archs: arm64)"]),
            ("no architecture at all", OTOOL_L, "", VTOOL,
             ["has no arm64 code (lipo -archs: nothing)", "has no x86_64 code (lipo -archs: nothing)"]),
            ("the Intel half built for an older macOS", OTOOL_L, "x86_64 arm64",
             VTOOL.replace("minos 12.0", "minos 11.0", 1), ["x86_64: oldest macOS 11.0, not 12.0"]),
            ("the Apple Silicon half built for a newer macOS", OTOOL_L, "x86_64 arm64",
             "minos 12.1".join(VTOOL.rsplit("minos 12.0", 1)), ["arm64: oldest macOS 12.1, not 12.0"]),
            ("a build version for another platform", OTOOL_L, "x86_64 arm64",
             VTOOL.replace("platform MACOS", "platform MACCATALYST", 1),
             ["x86_64: no macOS build version (LC_BUILD_VERSION)"]),
        ]
        for what, otool, lipo, build, expected in cases:
            with self.subTest(what):
                self.assertEqual(check_program.problems(otool, lipo, build, BOTH, "12.0"), expected)

    def test_reads_otool_load_commands_of_a_single_architecture(self):
        self.assertEqual(check_program.minimum_macos(sample("otool-l-arm64-excerpt.txt")), {"": "12.0"})
        self.assertEqual(check_program.problems("tessarine-setup:\n" + CURL_LINE + "\n", "arm64",
                                                sample("otool-l-arm64-excerpt.txt"), ["arm64"], "12.0"), [])

    def test_reads_every_library_of_each_architecture(self):
        libraries = check_program.linked_libraries(OTOOL_L)
        self.assertEqual(len(libraries), 16)
        self.assertEqual(libraries[0], ("x86_64", "/usr/lib/libcurl.4.dylib"))
        self.assertEqual(libraries[-1], ("arm64", "/usr/lib/libSystem.B.dylib"))


if __name__ == "__main__":
    unittest.main()
