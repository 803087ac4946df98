#!/usr/bin/env python3
"""Reads the Mac bundle's Info.plist as macOS would and checks what it must say.

    info_plist_test.py INFO_PLIST --executable NAME --identifier ID --version V --minimum-macos V
"""

import argparse
import plistlib
import sys


def problems(info, expected):
    """What is missing or wrong, one line each."""
    found = []
    for key, value in expected.items():
        if info.get(key) != value:
            found.append(f"{key} is {info.get(key)!r}, not {value!r}")
    for key in ("CFBundleName", "CFBundleDisplayName", "CFBundleVersion"):
        if not isinstance(info.get(key), str) or not info[key]:
            found.append(f"{key} is missing or empty")
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("info_plist")
    parser.add_argument("--executable", required=True)
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--minimum-macos", required=True)
    arguments = parser.parse_args()

    with open(arguments.info_plist, "rb") as file:
        info = plistlib.load(file)  # fails on anything that is no property list
    found = problems(info, {
        "CFBundleExecutable": arguments.executable,
        "CFBundleIdentifier": arguments.identifier,
        "CFBundlePackageType": "APPL",
        "CFBundleShortVersionString": arguments.version,
        "CFBundleInfoDictionaryVersion": "6.0",
        "LSMinimumSystemVersion": arguments.minimum_macos,
    })
    for problem in found:
        print(f"{arguments.info_plist}: {problem}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
