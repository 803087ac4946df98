#!/usr/bin/env python3
"""The rounds of bench/window_install_bench.sh: the same release installed
headless and through the window under Xvfb, alternating, each in a fresh
sandbox, observed from outside the program.

    window_install_rounds.py --binary PATH --listing FILE --work DIR [--rounds 3]

The window shows its progress only on the page, so both runs are timed on
disk, the same way, with inotify: from the moment the working folder
"Tessarine Studio Setup" appears in TMPDIR (the pipeline creates it right
after reading the manifest, a few milliseconds after its first record) to
the moment "Tessarine Studio.app" is renamed into HOME/Applications (the
bundle in place). The process tree's CPU time (user + system, reaped tar and
gzip included through the program's children times, WebKit's processes
included as the program's children) is read at both moments. For the
headless run the time of its first JSON line is reported too, to show how far
the working folder is from the first record.
"""

import argparse
import ctypes
import os
import select
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import screen  # noqa: E402
from window_support import load, tree_cpu  # noqa: E402

WORKING_FOLDER = "Tessarine Studio Setup"
BUNDLE = "Tessarine Studio.app"
IN_CREATE = 0x100
IN_MOVED_TO = 0x80
GOAL_WALL_RATIO = 1.10
GOAL_EXTRA_CORE = 0.25

LIBC = ctypes.CDLL(None, use_errno=True)


class Inotify:
    """The names created in or moved into watched folders, as they happen."""

    def __init__(self):
        self.fd = LIBC.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.folders = {}

    def watch(self, folder):
        descriptor = LIBC.inotify_add_watch(self.fd, folder.encode(), IN_CREATE | IN_MOVED_TO)
        if descriptor < 0:
            raise OSError(ctypes.get_errno(), f"inotify_add_watch {folder}")
        self.folders[descriptor] = folder

    def events(self, timeout):
        """(folder, name) pairs that arrived within TIMEOUT seconds."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return []
        data = os.read(self.fd, 65536)
        found, offset = [], 0
        while offset < len(data):
            descriptor, _, _, length = (int.from_bytes(data[offset + i:offset + i + 4], "little") for i in (0, 4, 8, 12))
            name = data[offset + 16:offset + 16 + length].split(b"\0", 1)[0].decode()
            found.append((self.folders.get(descriptor), name))
            offset += 16 + length
        return found

    def close(self):
        os.close(self.fd)


def fresh_sandbox(work, name):
    sandbox = os.path.join(work, name)
    shutil.rmtree(sandbox, ignore_errors=True)
    os.makedirs(os.path.join(sandbox, "home"))
    os.makedirs(os.path.join(sandbox, "tmp"))
    return os.path.join(sandbox, "home"), os.path.join(sandbox, "tmp")


def listing(applications):
    """Every path of the installed bundle with its type and size, as make_release lists the packed one."""
    found = subprocess.run(["find", BUNDLE, "-printf", "%P %y %s\\n"], cwd=applications, capture_output=True,
                           text=True).stdout
    return sorted(found.splitlines())


def one_run(mode, binary, work, display, expected_listing):
    home, tmp = fresh_sandbox(work, mode)
    env = {key: value for key, value in os.environ.items() if key != "WAYLAND_DISPLAY"}
    env.update(HOME=home, TMPDIR=tmp)
    command = [binary, "--install"] if mode == "headless" else [binary]
    if mode == "window":
        env["DISPLAY"] = display
    notify = Inotify()
    notify.watch(tmp)
    notify.watch(home)
    applications = os.path.join(home, "Applications")
    subprocess.run(["sync"], check=True)

    started = time.monotonic()
    program = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               stdout=subprocess.PIPE if mode == "headless" else subprocess.DEVNULL,
                               start_new_session=True)
    first_line = []
    if mode == "headless":
        def read_lines():
            for line in program.stdout:
                if not first_line:
                    first_line.append(time.monotonic())
                last_line[:] = [line]
        last_line = []
        reader = threading.Thread(target=read_lines, daemon=True)
        reader.start()

    working = bundled = None
    cpu_working = cpu_bundled = None
    deadline = started + 600
    while bundled is None:
        if time.monotonic() > deadline or program.poll() is not None:
            raise SystemExit(f"window_install_bench: the {mode} run ended or stalled before the bundle was in place "
                             f"(status {program.poll()})")
        for folder, name in notify.events(0.5):
            now = time.monotonic()
            if folder == tmp and name == WORKING_FOLDER and working is None:
                working, cpu_working = now, tree_cpu(program.pid)
            elif folder == home and name == "Applications":
                notify.watch(applications)
            elif folder == applications and name == BUNDLE:
                bundled, cpu_bundled = now, tree_cpu(program.pid)
        # NOTE: the Applications folder may have been made before its watch was
        # in place; the bundle's rename comes much later, but look anyway.
        if bundled is None and os.path.isdir(os.path.join(applications, BUNDLE)) and applications in notify.folders.values():
            bundled, cpu_bundled = time.monotonic(), tree_cpu(program.pid)
    notify.close()

    if mode == "headless":
        program.wait(timeout=120)
        reader.join(timeout=10)
        if program.returncode != 0 or not last_line or b'"state":"done"' not in last_line[0].replace(b" ", b""):
            raise SystemExit(f"window_install_bench: the headless run did not end with a done record")
    else:
        program.kill()
        program.wait()
    if listing(applications) != expected_listing:
        raise SystemExit(f"window_install_bench: the bundle installed by the {mode} run is incomplete")
    if working is None:
        raise SystemExit(f"window_install_bench: the {mode} run's working folder was never seen")
    shutil.rmtree(os.path.join(work, mode), ignore_errors=True)

    processes = {name: cpu_bundled.get(name, 0.0) - cpu_working.get(name, 0.0) for name in cpu_bundled}
    return {
        "wall": bundled - working,
        "from_launch": bundled - started,
        "cpu": sum(cpu_bundled.values()) - sum(cpu_working.values()),
        "processes": processes,
        "first_record_to_working": working - first_line[0] if first_line else None,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--listing", required=True, help="the release's listing from make_release")
    parser.add_argument("--work", required=True, help="an empty folder for the sandboxes")
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()
    with open(arguments.listing) as file:
        expected = sorted(file.read().splitlines())

    server, display = screen.start_x()
    rounds = []
    try:
        print(f"window_install_bench: {arguments.rounds} rounds, load average {load()}")
        for number in range(arguments.rounds):
            order = ("headless", "window") if number % 2 == 0 else ("window", "headless")
            results = {mode: one_run(mode, arguments.binary, arguments.work, display, expected) for mode in order}
            rounds.append(results)
            headless, window = results["headless"], results["window"]
            extra = (window["cpu"] - headless["cpu"]) / window["wall"]
            print(f"round {number + 1} ({' then '.join(order)}): headless {headless['wall']:.2f} s wall, "
                  f"{headless['cpu']:.2f} s CPU | window {window['wall']:.2f} s wall, {window['cpu']:.2f} s CPU | "
                  f"wall ratio {window['wall'] / headless['wall']:.3f}, page's extra CPU {extra * 100:.0f} % of a core "
                  f"| load {load()}")
            busy = sorted(window["processes"].items(), key=lambda item: -item[1])
            print("    window run's CPU by process: " + ", ".join(f"{name} {cpu:.2f} s" for name, cpu in busy if cpu >= 0.01))
    finally:
        server.terminate()
        server.wait()

    def median(mode, key):
        return statistics.median(r[mode][key] for r in rounds)

    ratios = [r["window"]["wall"] / r["headless"]["wall"] for r in rounds]
    extras = [(r["window"]["cpu"] - r["headless"]["cpu"]) / r["window"]["wall"] for r in rounds]
    offsets = [r["headless"]["first_record_to_working"] for r in rounds if r["headless"]["first_record_to_working"]]
    print(f"median of {len(rounds)} rounds, working folder to bundle in place: "
          f"headless {median('headless', 'wall'):.2f} s wall, {median('headless', 'cpu'):.2f} s CPU | "
          f"window {median('window', 'wall'):.2f} s wall, {median('window', 'cpu'):.2f} s CPU")
    print(f"wall ratio window/headless: {median('window', 'wall') / median('headless', 'wall'):.3f} of medians, "
          f"{statistics.median(ratios):.3f} median of rounds (goal: at most {GOAL_WALL_RATIO})")
    print(f"page's extra CPU while installing: {statistics.median(extras) * 100:.0f} % of one core, median of rounds "
          f"(goal: at most {GOAL_EXTRA_CORE * 100:.0f} %)")
    print(f"from launch to bundle in place: headless {median('headless', 'from_launch'):.2f} s, "
          f"window {median('window', 'from_launch'):.2f} s")
    if offsets:
        print(f"headless first record to working folder: median {statistics.median(offsets) * 1000:.0f} ms")
    print(f"window_install_bench: load average at the end {load()}")


if __name__ == "__main__":
    main()
