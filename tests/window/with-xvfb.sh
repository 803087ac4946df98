#!/usr/bin/env bash
# Runs a command under an X server of its own and ends the server after it.
# Xvfb picks the display number itself (-displayfd) and takes it with its own
# lock, so runs that start at the same moment never race for one.
set -euo pipefail
scratch=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$scratch/display" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$scratch"' EXIT
# The number arrives, as one line, once the server accepts connections.
until [ -s "$scratch/display" ] && [ -z "$(tail -c1 "$scratch/display")" ]; do
  kill -0 "$server" 2>/dev/null || { echo "with-xvfb: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
DISPLAY=":$(head -n1 "$scratch/display")" "$@"
