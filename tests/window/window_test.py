#!/usr/bin/env python3
"""Window tests of the real program under Xvfb.

The program is built with the shell's test page (tests/window/test-page), which
exercises the bridge and prints one console line "TEST <name> <json>" per result.
The window itself is checked from outside with the X tools (xwininfo, xprop,
xdotool). Every run gets its own X server, HOME and TMPDIR.

Nothing here waits a fixed time or presses a fixed position: the tests wait for
what the page reports (loaded, focused, pressed) or for the window's state, and
press where the page says its elements are. The time limits only end a test
that would otherwise hang.
"""

import argparse
import json
import os
import pty
import random
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BINARY = None
SCREEN = (1920, 1080)
WINDOW_SIZE = (1000, 744)
TITLE = "Tessarine Studio Setup"
TEST_LINE = re.compile(r"CONSOLE LOG TEST (\S+) (.*)$")
# The test build's release server address (tools/test.sh); ctest gives these
# tests that port's lock.
RELEASE_SERVER_PORT = 47443
PATIENCE = 120  # seconds before a wait counts as a hang


class XServer:
    def __init__(self):
        # NOTE: an explicit, random display number: other programs on this
        # machine start X servers too, and the lowest free number is where
        # they collide.
        for _ in range(20):
            number = random.randrange(200, 900)
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            read_end, write_end = os.pipe()
            self.process = subprocess.Popen(
                ["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                 "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            ready = b""
            while not ready.endswith(b"\n"):
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                ready += chunk
            os.close(read_end)
            if ready.strip() and self.process.poll() is None:
                self.display = f":{number}"
                return
            self.process.wait()
        raise RuntimeError("no X server could be started")

    def run(self, *command):
        return subprocess.run(command, env={**os.environ, "DISPLAY": self.display},
                              capture_output=True, text=True, timeout=PATIENCE)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Program:
    """The setup program with its standard streams on a terminal: the web
    process then writes its console lines as they happen."""

    def __init__(self, display, arguments=(), home=None):
        self.home = tempfile.mkdtemp(prefix="window-test-")
        env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=home or self.home, TMPDIR=self.home)
        if display:
            env["DISPLAY"] = display
        leader, follower = pty.openpty()
        self.started = time.time()
        self.process = subprocess.Popen([BINARY, *arguments], env=env, stdout=follower,
                                        stderr=follower, stdin=subprocess.DEVNULL)
        os.close(follower)
        self.reports = []  # (name, value) as the page reported them
        self.arrived = threading.Condition()
        self.log = []
        self.reader = threading.Thread(target=self._read, args=(leader,), daemon=True)
        self.reader.start()

    def _read(self, leader):
        pending = b""
        while True:
            ready, _, _ = select.select([leader], [], [], 0.2)
            if not ready:
                if self.process.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(leader, 65536)
            except OSError:
                break
            if not chunk:
                break
            pending += chunk
            *complete, pending = pending.split(b"\n")
            for raw in complete:
                line = raw.decode("utf-8", "replace").rstrip("\r")
                self.log.append(line)
                match = TEST_LINE.search(line)
                if match:
                    with self.arrived:
                        self.reports.append((match.group(1), json.loads(match.group(2))))
                        self.arrived.notify_all()
        os.close(leader)

    def mark(self):
        """A point in the reports; waits from it see only later ones."""
        with self.arrived:
            return len(self.reports)

    def reported(self, name, since=0):
        with self.arrived:
            return [value for key, value in self.reports[since:] if key == name]

    def _wait(self, found, describe, timeout):
        deadline = time.time() + timeout
        with self.arrived:
            while True:
                answer = found()
                if answer is not None:
                    return answer
                left = deadline - time.time()
                if left <= 0:
                    raise AssertionError(f"{describe} within {timeout} s; output:\n" + "\n".join(self.log))
                self.arrived.wait(left)

    def wait_for(self, name, since=0, timeout=PATIENCE):
        """The first report `name` after the mark `since`."""
        def found():
            return next(([value] for key, value in self.reports[since:] if key == name), None)
        return self._wait(found, f"no result {name!r}", timeout)[0]

    def wait_until(self, name, value, timeout=PATIENCE):
        """Waits until the latest report `name` is `value`."""
        def found():
            latest = [reported for key, reported in self.reports if key == name]
            return True if latest and latest[-1] == value else None
        self._wait(found, f"{name!r} never became {value!r}", timeout)

    def wait_exit(self, timeout=10):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def children_by_executable(pid):
    """The program's child processes by the name of their executable file."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            executable = os.path.basename(os.readlink(f"/proc/{entry}/exe"))
        except OSError:
            continue
        if parent == pid:
            children.setdefault(executable, []).append(int(entry))
    return children


def thread_nices(pid):
    nices = []
    for thread in os.listdir(f"/proc/{pid}/task"):
        try:
            nices.append(os.getpriority(os.PRIO_PROCESS, int(thread)))
        except OSError:
            pass
    return nices


def window_id(x):
    found = x.run("xdotool", "search", "--name", f"^{TITLE}$")
    ids = found.stdout.split()
    return ids[0] if ids else None


def window_facts(x, wid):
    info = x.run("xwininfo", "-id", wid).stdout
    number = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
    state = re.search(r"Map State:\s+(\w+)", info).group(1)
    return {"x": number("Absolute upper-left X"), "y": number("Absolute upper-left Y"),
            "width": number("Width"), "height": number("Height"), "state": state}


def wait_until(condition, describe, timeout=PATIENCE):
    """Polls `condition` (a quick look at outside state) until it holds."""
    deadline = time.time() + timeout
    while not condition():
        if time.time() > deadline:
            raise AssertionError(f"{describe} within {timeout} s")
        time.sleep(0.05)


class ReleaseServerStandIn:
    """Holds the release server's port: either never answers (a pipeline that
    connects then waits on it), or closes every connection at once (the
    pipeline fails straight away). Counts the connections."""

    def __init__(self, port, answer):
        self.answer = answer
        self.socket = socket.socket()
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # ctest gives the port's lock to one suite at a time; anything else
        # on this machine using it is waited for.
        wait_until(lambda: self._bind(port), f"port {port} never became free")
        self.socket.listen(8)
        self.connections = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _bind(self, port):
        try:
            self.socket.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False

    def _accept(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            # Counted before it is closed, so a client that saw the close finds it counted.
            self.connections.append(connection)
            if self.answer:
                connection.close()

    def close(self):
        for connection in self.connections:
            connection.close()
        # NOTE: close alone leaves the port bound while the accepting thread
        # waits in accept(); shutting the socket down wakes it.
        self.socket.shutdown(socket.SHUT_RDWR)
        self.socket.close()


class WindowTests(unittest.TestCase):
    def setUp(self):
        self.x = XServer()
        self.addCleanup(self.x.stop)

    def start(self, *arguments):
        program = Program(self.x.display, arguments)
        self.addCleanup(program.stop)
        return program

    def press_close_key(self, program, wid, within=PATIENCE):
        # The key goes to the window with the input focus.
        self.x.run("xdotool", "windowfocus", "--sync", wid)
        self.x.run("xdotool", "key", "c")
        self.assertEqual(program.wait_exit(within), 0, "close_setup must end the program with status 0")

    def test_window_bridge_and_commands(self):
        # The installation the page starts fails at once: the release server's
        # port closes every connection.
        server = ReleaseServerStandIn(RELEASE_SERVER_PORT, answer=True)
        self.addCleanup(server.close)
        program = self.start("--channel", "beta")
        program.wait_for("checks_done")
        wid = window_id(self.x)
        self.assertIsNotNone(wid, "no window titled " + TITLE)

        with self.subTest("size, position and frame"):
            facts = window_facts(self.x, wid)
            self.assertEqual(facts["state"], "IsViewable")
            self.assertEqual((facts["width"], facts["height"]), WINDOW_SIZE)
            self.assertEqual((facts["x"], facts["y"]),
                             ((SCREEN[0] - WINDOW_SIZE[0]) // 2, (SCREEN[1] - WINDOW_SIZE[1]) // 2))
            motif = self.x.run("xprop", "-id", wid, "_MOTIF_WM_HINTS").stdout
            fields = [int(value, 16) for value in re.findall(r"0x[0-9a-f]+", motif)]
            self.assertTrue(fields and fields[0] & 0x2, f"decorations are not set: {motif}")
            self.assertEqual(fields[2], 0, f"the window asks for decorations: {motif}")
            hints = self.x.run("xprop", "-id", wid, "WM_NORMAL_HINTS").stdout
            self.assertIn("program specified minimum size: 1000 by 744", hints)
            self.assertIn("program specified maximum size: 1000 by 744", hints)

        with self.subTest("bridge"):
            self.assertEqual(program.wait_for("bridge"),
                             {"type": "object", "frozen": True, "keys": ["invoke", "listen", "window"],
                              "inlineScriptRan": False})

        with self.subTest("platform_info"):
            # The test page re-serialises the parsed answer, which keeps its key order.
            answer = program.wait_for("platform_info")
            self.assertEqual(json.dumps(answer["ok"], ensure_ascii=False, separators=(",", ":")),
                             '{"os":"darwin","arch":"x86_64","label":"Mac · Intel","autostart":false,"channel":"beta"}')

        with self.subTest("standard errors"):
            cases = {
                "unknown_command": {"error": "unknown command `no_such_command`"},
                "set_autostart_string": {"error": "invalid args `enabled` for command `set_autostart`: "
                                                  "expected a boolean, got string"},
                "set_autostart_missing": {"error": "invalid args `enabled` for command `set_autostart`: "
                                                   "missing, expected a boolean"},
                "set_autostart_true": {"ok": None},
                "window_minimize": {"ok": None},
            }
            for operation in ("close", "hide", "setSize", "maximize", "setTitle"):
                cases[f"window_{operation}"] = {"error": f"operation `{operation}` is not allowed"}
            for name, expected in cases.items():
                self.assertEqual(program.wait_for(name), expected, name)

        with self.subTest("refused operations left the window as it was"):
            self.assertEqual(window_facts(self.x, wid)["state"], "IsViewable")
            self.assertEqual(window_facts(self.x, wid)["width"], WINDOW_SIZE[0])
            self.assertIn(f'"{TITLE}"', self.x.run("xprop", "-id", wid, "WM_NAME").stdout)

        with self.subTest("the policy blocks fetch"):
            for name in ("fetch_remote", "fetch_self"):
                self.assertEqual(program.wait_for(name), "blocked: TypeError", name)
                self.assertEqual(program.wait_for(f"{name}_violates"), "connect-src", name)

        with self.subTest("progress events in order"):
            self.assertEqual(program.wait_for("start_install"), {"ok": None})
            events = program.wait_for("progress")
            self.assertGreaterEqual(len(events), 2, events)
            self.assertEqual(events[0], {"state": "running", "step": 0, "title": "Preparing"})
            self.assertTrue(all(event["state"] == "running" for event in events[:-1]), events)
            self.assertEqual(events[-1]["state"], "error", events)
            self.assertTrue(server.connections, "the manifest request went elsewhere")

        with self.subTest("the page's web process runs below the program"):
            children = children_by_executable(program.process.pid)
            web, network = children.get("WebKitWebProcess", []), children.get("WebKitNetworkProcess", [])
            self.assertTrue(web and network, f"the program's children: {children}")
            own = os.getpriority(os.PRIO_PROCESS, program.process.pid)
            # Lowered once the page's first load has finished, which the test
            # page's results come after; a moment's slack all the same.
            deadline = time.time() + 10
            while time.time() < deadline and any(nice != 19 for nice in thread_nices(web[0])):
                time.sleep(0.1)
            self.assertEqual(set(thread_nices(web[0])), {19})
            self.assertEqual(os.getpriority(os.PRIO_PROCESS, program.process.pid), own)
            self.assertEqual(os.getpriority(os.PRIO_PROCESS, network[0]), own, "the network process was lowered too")

        with self.subTest("launch_studio without an installed bundle"):
            if os.path.exists("/Applications/Tessarine Studio.app"):
                self.skipTest("this machine has Tessarine Studio in /Applications")
            self.assertEqual(program.wait_for("launch_studio"),
                             {"error": "Tessarine Studio is not installed on this computer."})
            self.assertEqual(window_facts(self.x, wid)["state"], "IsViewable")

        self.press_close_key(program, wid)

    def test_close_while_a_pipeline_runs(self):
        # Nothing answers on the release server's port, so the pipeline stays
        # in its first request until its 30-second connect limit.
        server = ReleaseServerStandIn(RELEASE_SERVER_PORT, answer=False)
        self.addCleanup(server.close)
        program = self.start()
        self.assertEqual(program.wait_for("first_progress"), "running")
        wait_until(lambda: server.connections, "the pipeline never reached the release server")
        self.assertEqual(program.reported("progress"), [], "the pipeline ended before the close")
        wid = window_id(self.x)
        # Well inside the connect limit, which a close that waited for the
        # pipeline would have to sit out.
        self.press_close_key(program, wid, within=15)
        self.assertEqual(program.reported("progress"), [], "the pipeline ended before the program")

    def test_first_click_only_activates_and_drag_region(self):
        server = ReleaseServerStandIn(RELEASE_SERVER_PORT, answer=True)
        self.addCleanup(server.close)
        program = self.start()
        program.wait_for("checks_done")
        layout = program.wait_for("layout")
        wid = window_id(self.x)
        before = window_facts(self.x, wid)
        left, top = before["x"], before["y"]
        position = lambda: tuple(window_facts(self.x, wid)[axis] for axis in ("x", "y"))
        screen_point = lambda element: (left + layout[element][0], top + layout[element][1])

        # Another client takes the focus; the first click on the setup window
        # only brings it back.
        other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "other window"],
                                 env={**os.environ, "DISPLAY": self.x.display})
        self.addCleanup(lambda: (other.kill(), other.wait()))
        other_id = self.x.run("xdotool", "search", "--sync", "--name", "^xmessage$").stdout.split()[0]
        self.x.run("xdotool", "windowfocus", "--sync", other_id)
        program.wait_until("focus", False)
        since = program.mark()
        x, y = screen_point("log")
        self.x.run("xdotool", "mousemove", str(x), str(y), "click", "1")
        program.wait_until("focus", True)
        self.x.run("xdotool", "click", "1")
        self.assertEqual(program.wait_for("mousedown", since), "log")
        self.assertEqual(program.reported("mousedown", since), ["log"], "the activating click reached the page")

        def press_and_move(element, dx, dy):
            x, y = screen_point(element)
            since = program.mark()
            self.x.run("xdotool", "mousemove", str(x), str(y), "mousedown", "1")
            # Reported once the program has handled any drag the press asked for.
            self.assertEqual(program.wait_for("mousedown", since), element)
            for step in range(1, 6):
                self.x.run("xdotool", "mousemove", str(x + dx * step // 5), str(y + dy * step // 5))
            return since

        # A press that moves off the close button before the release does not click it.
        for element, (dx, dy) in (("plain", (80, 60)), ("close", (0, 200))):
            with self.subTest(f"a press on {element} does not drag"):
                since = press_and_move(element, dx, dy)
                self.x.run("xdotool", "mouseup", "1")
                # The page hears the release after the moves, and only when no
                # drag took the pointer.
                program.wait_for("mouseup", since)
                self.assertEqual(position(), (left, top))
        with self.subTest("the marked bar drags"):
            press_and_move("bar", 80, 60)
            wait_until(lambda: position() == (left + 80, top + 60), "the window did not follow the drag")
            self.x.run("xdotool", "mouseup", "1")
            self.assertEqual(position(), (left + 80, top + 60))

        self.assertIsNone(program.process.poll(), "a press closed the program")
        self.press_close_key(program, wid)


class WithoutDisplay(unittest.TestCase):
    def test_no_display_exits_101(self):
        program = Program(None)
        self.addCleanup(program.stop)
        self.assertEqual(program.wait_exit(30), 101)
        program.reader.join(10)
        self.assertIn("error while running Tessarine Studio Setup: failed to initialise GTK: cannot open display",
                      "\n".join(program.log))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    arguments, rest = parser.parse_known_args()
    BINARY = arguments.binary
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
