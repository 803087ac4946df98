#!/usr/bin/env python3
"""Compiles the program's sources against libc++ marked as Apple's is.

Apple's C++ library is libc++, and its headers mark what the library of an
older macOS lacks: a use of it fails in Xcode ("'to_chars' is unavailable").
Debian's libc++ leaves those markings out. This check compiles, syntax only,
the sources that strict POSIX covers (everything under src/ outside the
window backend, and the release tool's own sources) with the libc++ build's
own commands, the headers' Apple markings turned on for the oldest macOS the
program runs on (cmake/apple_availability/__availability, found before
libc++'s own), so that such a use fails here first.

    check-apple-availability.py --compile-commands FILE --source-dir DIR --wrapper-dir DIR --macos 12.0

Exit status 0 when every source compiles, 1 otherwise. CMake runs it as the
target apple_availability_check in a libc++ build.
"""

import os
import sys

from syntax_check import argument_parser, checked_sources, compile_arguments, failed_sources, probe

# Floating-point to_chars is what Apple's libc++ marks unavailable whatever
# the macOS; the integer form is in every one. The first must fail (else
# the markings are off and the check proves nothing), the second must compile
# (else it could compile nothing).
PROBE = """
#include <charconv>
int main() {{ char text[32]; return std::to_chars(text, text + sizeof text, {value}).ptr == text; }}
"""
MARKED_CALL = "1.5"
UNMARKED_CALL = "15"


def macos_version_number(version):
    """"12.0" → 120000, as clang names the oldest macOS to the headers."""
    parts = [int(part) for part in version.split(".")] + [0, 0]
    return parts[0] * 10000 + parts[1] * 100 + parts[2]


def main():
    parser = argument_parser(__doc__.splitlines()[0])
    parser.add_argument("--wrapper-dir", required=True)
    parser.add_argument("--macos", required=True, help="oldest macOS, e.g. 12.0")
    arguments = parser.parse_args()

    sources = checked_sources(arguments)
    if not sources:
        print("Apple availability: no sources found in " + arguments.compile_commands, file=sys.stderr)
        return 1
    command = compile_arguments(sources[0][2])
    compiler = command[0]
    options = ["-isystem", os.path.abspath(arguments.wrapper_dir),
               f"-DTESSARINE_MACOS_VERSION_MIN={macos_version_number(arguments.macos)}"]
    probe_options = [argument for argument in command[1:] if argument.startswith(("-std=", "-stdlib="))] + options
    unmarked = probe(compiler, probe_options, PROBE.format(value=UNMARKED_CALL))
    if unmarked.returncode != 0:
        print(f"Apple availability: {compiler} cannot compile integer to_chars with these options\n"
              f"{unmarked.stderr}", file=sys.stderr)
        return 1
    marked = probe(compiler, probe_options, PROBE.format(value=MARKED_CALL))
    if marked.returncode == 0 or "unavailable" not in marked.stderr:
        print(f"Apple availability: {compiler} still offers floating-point to_chars with Apple's markings on, "
              "so this check would prove nothing", file=sys.stderr)
        return 1

    failed = failed_sources(sources, lambda relative, entry: compile_arguments(entry) + options)
    for relative, errors in failed:
        print(f"Apple availability: {relative} uses what Apple's C++ library lacks on macOS "
              f"{arguments.macos}\n{errors}", file=sys.stderr)
    print(f"Apple availability: {len(sources) - len(failed)} of {len(sources)} sources compile against libc++ "
          f"marked as for macOS {arguments.macos}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
