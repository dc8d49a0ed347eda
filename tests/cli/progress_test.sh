# SPDX-License-Identifier: GPL-3.0-or-later
# quenbix-cli's progress on a terminal: the bar leaves one line per block moved (its bytes, the
# time and the rate), and a terminal that cannot redraw a line (TERM=dumb) gets those lines only.
source "$(dirname "$0")/common.bash" "$1"
command -v python3 >/dev/null || { echo "python3 is missing: skipped"; exit 0; }
cd "$WORK"
ti85_file a.85n A 00 80 31 41 59 26 53 58 97 93

# on_terminal TERM CMD...: runs CMD with stdout and stderr on a pseudo-terminal, TERM set to
# TERM (unset for -); what the terminal got, byte for byte, goes to $WORK/tty.
on_terminal() {
    RC=0
    python3 - "$@" >"$WORK/tty" <<'PY' || RC=$?
import os, pty, select, sys
pid, fd = pty.fork()
if pid == 0:
    if sys.argv[1] == "-":
        os.environ.pop("TERM", None)
    else:
        os.environ["TERM"] = sys.argv[1]
    os.execv(sys.argv[2], sys.argv[2:])
seen = b""
while select.select([fd], [], [], 20)[0]:
    try:
        data = os.read(fd, 4096)
    except OSError:
        break
    if not data:
        break
    seen += data
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(seen)
sys.exit(os.waitstatus_to_exitcode(status))
PY
}

V=(--cable virtual:ti85 --settings /dev/null)
# The blocks a send moves, as the bar counts them: the totals of "0/N bytes".
on_terminal xterm "$CLI" "${V[@]}" send a.85n
expect_rc 0 "send on a terminal"
totals=$(tr '\r' '\n' <"$WORK/tty" | sed -n 's/^\[\.*\] 0\/\([0-9]*\) bytes.*/\1/p' | tr '\n' ' ')
[ -n "$totals" ] || fail "send on a terminal: no progress bar: $(cat -v "$WORK/tty")"
summed=$(tr '\r' '\n' <"$WORK/tty" | sed -n 's/^\([0-9]*\) bytes in [0-9.]* s.*/\1/p' | tr '\n' ' ')
[ "$summed" = "$totals" ] ||
    fail "send on a terminal: the lines left ($summed) are not the blocks moved ($totals): $(cat -v "$WORK/tty")"
last=$(tr -d '\r' <"$WORK/tty" | sed -e 's/.*\x1b\[K//' | grep -v '^$' | tail -1)
[ "$last" = "Ready." ] || fail "send on a terminal: the last line is '$last'"

# TERM=dumb, or no TERM at all: the same lines left, and no bar drawn: no escape sequence, no
# carriage return but the terminal's own at each line's end.
for term in dumb -; do
    on_terminal "$term" "$CLI" "${V[@]}" send a.85n
    expect_rc 0 "send with TERM=$term"
    grep -q $'\x1b' "$WORK/tty" && fail "TERM=$term: escape sequences: $(cat -v "$WORK/tty")"
    sed 's/\r$//' "$WORK/tty" | grep -q $'\r' && fail "TERM=$term: a line redrawn: $(cat -v "$WORK/tty")"
    dumb=$(tr -d '\r' <"$WORK/tty" | sed -n 's/^\([0-9]*\) bytes in [0-9.]* s.*/\1/p' | tr '\n' ' ')
    [ "$dumb" = "$totals" ] || fail "TERM=$term: the lines left ($dumb), not ($totals)"
done

# A file that is no terminal gets no progress at all (scripts read stderr).
run "$CLI" "${V[@]}" send a.85n
expect_rc 0 "send to a file"
grep -q "bytes in" "$WORK/err" && fail "send to a file: progress lines: $(cat "$WORK/err")"
finish
