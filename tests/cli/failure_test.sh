# SPDX-License-Identifier: GPL-3.0-or-later
# quenbix-cli when things go wrong: a missing file, a refused variable, a calculator that never
# answers (--timeout), Ctrl-C, a cable that cannot be opened.
source "$(dirname "$0")/common.bash" "$1"
cd "$WORK"
ti85_file a.85n A 00 80 10 00 00 00 00 00 00 00
# The timeout keeps a broken calculator from hanging the test.
V=(--cable virtual:ti85 --speed 0 --timeout 10)

# A file that does not exist: exit 1, the message names it, nothing is sent after it.
run "$CLI" "${V[@]}" send missing.85n a.85n --vcalc-dump dump
expect_rc 1 "missing file"
expect_err "Unable to open 'missing.85n'" "missing file"
[ -z "$(ls dump 2>/dev/null)" ] || fail "missing file: a file after it was sent: $(ls dump)"

# A file without the calculator signature: with nobody to ask, the safe answer (not sent).
printf 'just text\n' >notes.txt
run "$CLI" "${V[@]}" --vcalc-dump dump send notes.txt
expect_rc 1 "unsigned file"
expect_err "Not a valid TI file. Continue? No (answer with --yes or --no)" "unsigned file"
[ -z "$(ls dump 2>/dev/null)" ] || fail "unsigned file: sent $(ls dump)"

# The calculator refuses the variable (skip): exit 1 and the refusal is named.
run "$CLI" "${V[@]}" --vcalc-refuse 2 send a.85n
expect_rc 1 "refused variable"
expect_err "refused A" "refused variable"

# A calculator that never answers, with --timeout 1: exit 1 with the message, in about a second.
for cmd in "send a.85n" "receive" "screenshot -o t.pbm"; do
    start=$SECONDS
    # shellcheck disable=SC2086
    run "$CLI" "${V[@]}" --vcalc-fault never-answer --timeout 1 $cmd
    expect_rc 1 "timeout $cmd"
    expect_err "The calculator did not answer for 1 s" "timeout $cmd"
    [ $((SECONDS - start)) -lt 10 ] || fail "timeout $cmd: took $((SECONDS - start)) s"
done
[ ! -e t.pbm ] || fail "timeout: a screen shot file was written"

# Ctrl-C, and a kill (SIGTERM) the same: exit 128 + the signal (130 for SIGINT, 143 for
# SIGTERM), both lines released, no damaged or
# temporary file, an older file kept. One signal sent twice at once (timeout signals the
# process and its group) is one stop.
printf "old picture" >screen.pbm
mkdir got
while read -r sig code cmd; do
    # shellcheck disable=SC2086
    "$CLI" "${V[@]}" --vcalc-fault never-answer $cmd >"$WORK/out" 2>"$WORK/err" </dev/null &
    pid=$!
    # Once the transfer shows its first status line it waits on the silent calculator.
    for _ in $(seq 100); do grep -qE "Sending|Receiving|Getting" "$WORK/err" && break; sleep 0.1; done
    sleep 0.2
    for s in ${sig//,/ }; do kill -"$s" "$pid"; done
    RC=0
    wait "$pid" || RC=$?
    expect_rc "$code" "$sig $cmd"
    expect_err "Stopped." "$sig $cmd"
done <<'CASES'
INT 130 send a.85n
INT 130 receive --dir got
INT 130 screenshot -o screen.pbm
TERM 143 receive --dir got
TERM,TERM 143 receive --dir got
HUP 129 receive --dir got
CASES
[ "$(cat screen.pbm)" = "old picture" ] || fail "Ctrl-C: screen.pbm was changed"
leftover=$(ls -A | grep -v -x -e a.85n -e notes.txt -e screen.pbm -e got -e dump -e out -e err || true)
[ -z "$leftover" ] || fail "Ctrl-C: files left behind: $leftover"
[ -z "$(ls -A got)" ] || fail "Ctrl-C: receive left files: $(ls -A got)"

# Ctrl-C at a question on a terminal stops the command: no further question waits for an
# answer. The rows: the answers typed first, and at which y/n question Ctrl-C comes. Needs
# python3 for the terminal; skipped without it.
if command -v python3 >/dev/null; then
    mkdir ask && printf "old" >ask/A.85N
    while IFS='|' read -r answers at what; do
        RC=0
        ANSWERS=$answers AT=$at python3 - "$CLI" "${V[@]}" --vcalc-load a.85n receive --dir ask \
            >"$WORK/out" 2>&1 <<'PY' || RC=$?
import os, pty, select, signal, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
os.write(fd, os.environ["ANSWERS"].encode().decode("unicode_escape").encode())
seen, asked_at = b"", None
deadline = time.time() + 20
while time.time() < deadline:
    if asked_at is None and seen.count(b"[y/n]") >= int(os.environ["AT"]):
        asked_at = len(seen)
        os.kill(pid, signal.SIGINT)
    if os.waitpid(pid, os.WNOHANG)[0]:
        break
    if select.select([fd], [], [], 0.05)[0]:
        try:
            seen += os.read(fd, 4096)
        except OSError:
            pass
else:
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    sys.stdout.write(seen.decode(errors="replace") + "\n(still waiting, killed)\n")
    sys.exit(1)
sys.stdout.write(seen.decode(errors="replace"))
rest = seen[asked_at:] if asked_at is not None else b"?"
sys.exit(0 if b"name:" not in rest and b"[y/n]" not in rest else 1)
PY
        [ "$RC" -eq 0 ] || fail "Ctrl-C at $what: $(tr -d '\r' <"$WORK/out" | tail -5)"
        [ "$(cat ask/A.85N)" = old ] || fail "Ctrl-C at $what: the older file was changed"
    done <<'CASES'
|1|the overwrite question
n\n\n|2|the question whether to replace the name chosen
CASES
    rm -rf ask
fi

# What the calculator sends is not trusted: a name with '/' and '..' stays a file inside the
# receive directory; a damaged variable or an oversized header is refused and not saved.
mkdir -p faults/in
run "$CLI" "${V[@]}" --vcalc-load a.85n --vcalc-fault unsafe-name receive --dir faults/in
expect_rc 0 "unsafe name"
[ "$(ls -A faults)" = in ] || fail "unsafe name: wrote outside the receive directory: $(ls -A faults)"
[ "$(ls -A faults/in | wc -l)" -eq 1 ] || fail "unsafe name: $(ls -A faults/in)"
rm -rf faults/in && mkdir faults/in
while IFS='|' read -r fault message; do
    run "$CLI" "${V[@]}" --vcalc-load a.85n --vcalc-fault "$fault" receive --dir faults/in
    expect_rc 1 "$fault"
    expect_err "$message" "$fault"
    [ -z "$(ls -A faults/in)" ] || fail "$fault: saved $(ls -A faults/in)"
done <<'CASES'
wrong-checksum|arrived damaged (checksum error) and was not saved
oversized-length|variable header of 300 bytes
oversized-data|more than the 65,535 the file's length field counts
CASES
rm -rf faults

# A variable name with control bytes (an escape sequence here) never reaches the terminal as
# such: the status line and the refusal show '?' for them.
ti85_file esc.85n $'\e[2J' 00 80 10 00 00 00 00 00 00 00
while IFS='|' read -r options message; do
    # shellcheck disable=SC2086
    run "$CLI" "${V[@]}" $options send esc.85n
    expect_err "$message" "control bytes $options"
    if grep -q $'\e' "$WORK/err"; then fail "control bytes $options: an escape reached stderr"; fi
done <<'CASES'
|Sending esc.85n: ?[2J...
--vcalc-refuse 2|The calculator refused ?[2J
CASES
rm -f esc.85n

# A device that cannot be opened: exit 1, the message names it, no transfer starts.
run "$CLI" --device "$WORK/no-such-tty" send a.85n
expect_rc 1 "device open"
expect_err "$WORK/no-such-tty" "device open"
if grep -qF "Sending" "$WORK/err"; then fail "device open: a transfer started"; fi

# A socket cable with nobody listening: the same.
run "$CLI" --cable "socket:$WORK/nobody" send a.85n
expect_rc 1 "socket open"
expect_err "$WORK/nobody" "socket open"

# The --vcalc options need the virtual cable: a usage error.
run "$CLI" --device /dev/null --vcalc-refuse 2 send a.85n
expect_rc 2 "vcalc without virtual cable"
expect_err "need --cable virtual:MODEL" "vcalc without virtual cable"

finish
