#!/usr/bin/env python3
"""Checks a built Mac program as it will ship: alone, for both kinds of Mac,
from the oldest macOS it promises.

    check_program.py PROGRAM --architectures arm64 x86_64 --minimum-macos 12.0

PROGRAM is the executable inside the bundle
(tessarine-setup.app/Contents/MacOS/tessarine-setup). It must
- link nothing outside /usr/lib and /System (`otool -arch all -L`): whatever
  else it names is not on a user's Mac;
- hold code for every architecture named (`lipo -archs`);
- name, for each of them, exactly the given macOS as its oldest
  (LC_BUILD_VERSION's minos, `vtool -show-build`): older would promise what
  the build did not check, newer would refuse Macs it is for.

Needs Xcode's command line tools, so runs on a Mac only; the reading of each
tool's output is tested anywhere (tests/mac/check_program_test.py). Exit
status 0 when every check passes, 1 otherwise, with one line per problem.
"""

import argparse
import re
import subprocess
import sys

SYSTEM_FOLDERS = ("/usr/lib/", "/System/")
ARCHITECTURE_HEADER = re.compile(r"^\S.*?(?: \(architecture (\S+)\))?:$")
MACOS_PLATFORMS = ("MACOS", "1")  # vtool names it; otool -l may print its number


def sections(output):
    """[(architecture, [lines])] per "FILE (architecture ARCH):" header; a
    file of one architecture has one header without it ("")."""
    found = []
    for line in output.splitlines():
        header = ARCHITECTURE_HEADER.match(line)
        if header and not line.startswith(("\t", " ")):
            found.append((header.group(1) or "", []))
        elif found and line.strip():
            found[-1][1].append(line.strip())
    return found


def linked_libraries(otool_output):
    """[(architecture, library path)] from `otool -arch all -L`."""
    return [(architecture, line.split(" (compatibility version")[0])
            for architecture, lines in sections(otool_output) for line in lines]


def architectures(lipo_output):
    """The architectures `lipo -archs` names."""
    return set(lipo_output.split())


def minimum_macos(build_output):
    """{architecture: minos} of the macOS LC_BUILD_VERSION commands in
    `vtool -show-build` (or `otool -l`) output."""
    found = {}
    for architecture, lines in sections(build_output):
        command = None
        fields = {}
        for line in lines + ["Load command end"]:
            if line.startswith("Load command"):
                if command == "LC_BUILD_VERSION" and fields.get("platform") in MACOS_PLATFORMS and "minos" in fields:
                    found[architecture] = fields["minos"]
                command, fields = None, {}
                continue
            key, _, value = line.partition(" ")
            if key == "cmd":
                command = value.strip()
            else:
                fields[key] = value.strip()
    return found


def problems(otool_output, lipo_output, build_output, expected_architectures, expected_minimum):
    """What keeps the program from shipping, one line each."""
    found = []
    for architecture, library in linked_libraries(otool_output):
        if not library.startswith(SYSTEM_FOLDERS):
            found.append(f"links {library} ({architecture or 'its only architecture'}), "
                         "which is outside /usr/lib and /System")
    present = architectures(lipo_output)
    for architecture in expected_architectures:
        if architecture not in present:
            found.append(f"has no {architecture} code (lipo -archs: {' '.join(sorted(present)) or 'nothing'})")
    minimums = minimum_macos(build_output)
    for architecture in sorted(present):
        minimum = minimums.get(architecture, minimums.get("") if len(present) == 1 else None)
        if minimum is None:
            found.append(f"{architecture}: no macOS build version (LC_BUILD_VERSION)")
        elif minimum != expected_minimum:
            found.append(f"{architecture}: oldest macOS {minimum}, not {expected_minimum}")
    return found


def tool_output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--architectures", nargs="+", required=True)
    parser.add_argument("--minimum-macos", required=True)
    arguments = parser.parse_args()

    found = problems(tool_output("otool", "-arch", "all", "-L", arguments.program),
                     tool_output("lipo", "-archs", arguments.program),
                     tool_output("vtool", "-show-build", arguments.program),
                     arguments.architectures, arguments.minimum_macos)
    for line in found:
        print(f"{arguments.program}: {line}", file=sys.stderr)
    if not found:
        print(f"{arguments.program}: links only macOS's own libraries, holds {' and '.join(arguments.architectures)}, "
              f"runs from macOS {arguments.minimum_macos}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
