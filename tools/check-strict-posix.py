#!/usr/bin/env python3
"""Compiles the program's sources with the C library's extensions hidden.

Every source under src/ outside the window backend (src/shell), and
the release tool's own sources, compiled syntax-only with the build's own
commands (compile_commands.json) plus the given options and the prelude. A
call that only GNU systems have then fails here instead of on the Mac.

A source that defines _GNU_SOURCE itself has asked for the extensions it
needs; it is compiled without the prelude, whose headers would otherwise
fix glibc's feature set before that definition is seen.

    check-strict-posix.py --compile-commands FILE --source-dir DIR --prelude FILE -- OPTION...

Exit status 0 when every source compiles, 1 otherwise. CMake runs it as the
target strict_posix_check.
"""

import os
import re
import sys

from syntax_check import argument_parser, checked_sources, compile_arguments, failed_sources, probe

OWN_EXTENSIONS = re.compile(r"^\s*#\s*define\s+_GNU_SOURCE\b", re.MULTILINE)

# The same call in its POSIX form and as an extension that only glibc has:
# the first must compile (else the check could not compile anything) and the
# second must not (else the options hide nothing, and every source would
# pass whatever it calls).
PROBE = """
#include <fcntl.h>
#include <unistd.h>
int main() {{ int ends[2]; return {call}; }}
"""
POSIX_CALL = "pipe(ends)"
GNU_ONLY_CALL = "pipe2(ends, O_CLOEXEC)"


def asks_for_extensions(path):
    with open(path, encoding="utf-8") as source:
        return OWN_EXTENSIONS.search(source.read()) is not None


def strict_command(entry, options, prelude, own_extensions):
    command = compile_arguments(entry) + options
    if not own_extensions:
        command += ["-include", prelude]
    return command


def probe_compiles(compiler, options, prelude, call):
    result = probe(compiler, ["-std=c++23", *options, "-include", prelude], PROBE.format(call=call))
    return result.returncode == 0


def main():
    parser = argument_parser(__doc__.splitlines()[0])
    parser.add_argument("--prelude", required=True)
    parser.add_argument("options", nargs="*")
    arguments = parser.parse_args()

    sources = checked_sources(arguments)
    if not sources:
        print("strict POSIX: no sources found in " + arguments.compile_commands, file=sys.stderr)
        return 1
    compiler = compile_arguments(sources[0][2])[0]
    prelude = os.path.abspath(arguments.prelude)
    if not probe_compiles(compiler, arguments.options, prelude, POSIX_CALL):
        print(f"strict POSIX: {compiler} cannot compile a call to pipe with these options", file=sys.stderr)
        return 1
    if probe_compiles(compiler, arguments.options, prelude, GNU_ONLY_CALL):
        print(f"strict POSIX: {compiler} {' '.join(arguments.options)} still declares pipe2, "
              "so this check would prove nothing", file=sys.stderr)
        return 1

    own_extensions = [relative for relative, path, _ in sources if asks_for_extensions(path)]

    def command_for(relative, entry):
        return strict_command(entry, arguments.options, prelude, relative in own_extensions)

    failed = failed_sources(sources, command_for)
    for relative, errors in failed:
        print(f"strict POSIX: {relative} does not compile\n{errors}", file=sys.stderr)

    print(f"strict POSIX: {len(sources) - len(failed)} of {len(sources)} sources compile without GNU extensions; "
          f"asking for them themselves: {', '.join(own_extensions) or 'none'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
