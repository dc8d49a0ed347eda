#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop program measured as a whole process (every thread, the window system's reader
# too), under Xvfb: processor time and context switches over SECONDS, after WARM seconds
# untouched, (1) with its window idle and (2) waiting in Receive for a calculator that stays
# silent at the far end of a socket cable. Goal: at most 0.1 % of a core.
# Usage: bench/desktop_process.sh [QUENBIX [SECONDS]]   (needs xvfb-run, xdotool, perf)
set -euo pipefail
QUENBIX_ROOT=$(cd "$(dirname "$0")/.." && pwd)
PROGRAM=${1:-$QUENBIX_ROOT/build-bench/quenbix}
SECONDS_MEASURED=${2:-30}
WARM=${WARM:-12}
for tool in xvfb-run xdotool perf; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install xvfb xdotool linux-perf)"; exit 1; }
done
[ -n "${QUENBIX_BENCH_INNER:-}" ] || exec env QUENBIX_BENCH_INNER=1 xvfb-run -a "$0" "$PROGRAM" "$SECONDS_MEASURED"

WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$WORK"' EXIT
measure() { # measure WHAT PID
    perf stat -x, -e task-clock,context-switches -p "$2" -- sleep "$SECONDS_MEASURED" 2>"$WORK/perf"
    awk -F, -v what="$1" -v s="$SECONDS_MEASURED" '
        $3 == "task-clock" { ms = $1 } $3 == "context-switches" { n = $1 }
        END { printf "%-8s %.4f %% of a core, %.1f context switches a second\n", what, ms / 10 / s, n / s }' "$WORK/perf"
}
start() { # start CONFIGDIR: the program with its own settings
    XDG_CONFIG_HOME=$1 QT_QPA_PLATFORM=xcb "$PROGRAM" 2>/dev/null &
    PID=$!
    sleep 3
}

mkdir -p "$WORK/idle/quenbix"
printf '[quenbix]\nspeed=0\ncable=virtual:ti85\n' >"$WORK/idle/quenbix/quenbix.ini"
start "$WORK/idle"
sleep "$WARM"
measure idle "$PID"
kill "$PID"; wait "$PID" 2>/dev/null || true

# A calculator's end that says its lines are released and then stays silent.
python3 - "$WORK/sock" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM); s.bind(sys.argv[1]); s.listen(1)
c, _ = s.accept(); c.sendall(bytes([3]))
while c.recv(64):
    pass
PY
sleep 0.5
mkdir -p "$WORK/wait/quenbix"
printf '[quenbix]\nspeed=0\ncable=socket:%s\n' "$WORK/sock" >"$WORK/wait/quenbix/quenbix.ini"
start "$WORK/wait"
window=$(xdotool search --onlyvisible --pid "$PID" | head -1)
xdotool windowfocus --sync "$window" key --clearmodifiers alt+r # Receive
sleep "$WARM"
measure waiting "$PID"
