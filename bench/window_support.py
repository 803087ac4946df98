"""What the window benchmarks share besides the screen (screen.py): the
process tree of a program with its CPU time and memory, and a port held
unanswered so that an installation waits at its first request.
"""

import os
import socket
import threading


def process_tree(root):
    """ROOT and every process below it, as pids."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    tree, frontier = [root], [root]
    while frontier:
        children = [pid for pid, parent in parents.items() if parent in frontier]
        tree += children
        frontier = children
    return tree


def tree_cpu(root):
    """CPU seconds (user + system) by process name over the tree under ROOT,
    each process with the children it has reaped, so tar and gzip count once
    they have ended."""
    ticks = os.sysconf("SC_CLK_TCK")
    by_name = {}
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        by_name[name] = by_name.get(name, 0.0) + sum(int(value) for value in fields[11:15]) / ticks
    return by_name


def memory_kib(pid, field):
    """VmRSS ("Rss") or Pss of PID in KiB; 0 once it has gone."""
    source = "smaps_rollup" if field == "Pss" else "status"
    key = "VmRSS" if field == "Rss" else field
    try:
        with open(f"/proc/{pid}/{source}") as info:
            for line in info:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def process_names(pids):
    names = set()
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as name:
                names.add(name.read().strip())
        except OSError:
            pass
    return sorted(names)


def hold_port(port):
    """Accepts connections on 127.0.0.1:PORT and keeps them open, unanswered:
    a program built for that release server waits at its first request, as
    on a slow network. Close the returned socket to stop."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    held = []

    def accept():
        while True:
            try:
                held.append(listener.accept())
            except OSError:
                return

    threading.Thread(target=accept, daemon=True).start()
    return listener


def load():
    return " ".join(f"{value:.2f}" for value in os.getloadavg())
