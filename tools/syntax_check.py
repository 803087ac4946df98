"""What the syntax-only checks of the sources share (check-strict-posix.py,
check-apple-availability.py): the build's own compile commands, the sources
they cover, and compiling them all at once."""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import tempfile

# Every source of the program outside the window backend, and the release
# tool's own sources. The Mac's own files are never in a build here and are
# named so that no other system's check takes them up.
CHECKED = re.compile(r"^(src/(?!shell/)(?!.*_mac\.cpp$).+|tools/release/[^/]+)\.cpp$")


def compile_arguments(entry):
    """The build's command for one source, without its output, compiling nothing."""
    arguments = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept = []
    skip_next = False
    for argument in arguments:
        if skip_next:
            skip_next = False
        elif argument == "-o":
            skip_next = True
        elif argument != "-c":
            kept.append(argument)
    return kept + ["-fsyntax-only"]


def sources_to_check(entries, source_dir):
    """(relative path, path, compile command entry) for each checked source, in a stable order."""
    chosen = {}
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        relative = os.path.relpath(path, source_dir)
        if CHECKED.match(relative) and relative not in chosen:
            chosen[relative] = (path, entry)
    return [(relative, *chosen[relative]) for relative in sorted(chosen)]


def argument_parser(description):
    """A parser that knows the options every check takes: --compile-commands FILE --source-dir DIR."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--compile-commands", required=True)
    parser.add_argument("--source-dir", required=True)
    return parser


def checked_sources(arguments):
    """sources_to_check of the build's compile commands named in `arguments`."""
    with open(arguments.compile_commands, encoding="utf-8") as file:
        return sources_to_check(json.load(file), os.path.realpath(arguments.source_dir))


def run(command, directory):
    return subprocess.run(command, cwd=directory, capture_output=True, text=True)


def probe(compiler, options, text):
    """How a small source `text` fares with `options` (a CompletedProcess)."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "probe.cpp")
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        return run([compiler, "-fsyntax-only", *options, path], folder)


def failed_sources(sources, command_for):
    """[(relative path, compiler's error output)] of the sources whose
    command (command_for(relative, entry)) fails, checked in parallel."""

    def check(source):
        relative, _, entry = source
        return relative, run(command_for(relative, entry), entry["directory"])

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        for relative, result in pool.map(check, sources):
            if result.returncode != 0:
                failed.append((relative, result.stderr))
    return failed
