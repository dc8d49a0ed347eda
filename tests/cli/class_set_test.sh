# SPDX-License-Identifier: GPL-3.0-or-later
# A class set: one command on many calculators at once, virtual ones and outside calculators on
# socket cables, each in its own folder; faults of some leave the others whole; Ctrl-C stops all.
source "$(dirname "$0")/common.bash" "$1"
SOCKCALC=${QUENBIX_SOCKET_CALC:?the path of quenbix-socket-calc}
cd "$WORK"
PROG=$FIXTURES/ti89_single.89p

# Starts quenbix-socket-calc (MODEL PATH DUMPDIR OPTIONS...) at $WORK/NAME.sock, its dump in
# $WORK/NAME.dump, and waits until it listens; its pid goes into PEERS.
PEERS=()
peer() {
    local name=$1 model=$2; shift 2
    "$SOCKCALC" "$model" "$WORK/$name.sock" "$WORK/$name.dump" "$@" 2>/dev/null &
    PEERS+=($!)
    for _ in $(seq 100); do [ -S "$WORK/$name.sock" ] && return; sleep 0.05; done
    fail "$name: the socket calculator did not start"
}

stop_peers() {
    local p
    for p in "${PEERS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
    PEERS=()
}

# Ten virtual calculators side by side: each gets the file byte for byte, and each gives it back
# into a folder of its own, byte for byte.
run "$CLI" --cable 'virtual:ti89*10' --vcalc-dump sent send "$PROG"
expect_rc 0 "send to ten"
for i in 01 02 03 04 05 06 07 08 09 10; do
    cmp -s "sent/virtual-ti89-$i/abc.89P" "$PROG" || fail "send to ten: calculator $i holds other bytes"
done
expect_err "10 calculators: 10 done, 0 failed" "send to ten: the summary"
run "$CLI" --cable 'virtual:ti89*10' --vcalc-load "$PROG" receive --dir got
expect_rc 0 "receive from ten"
for i in 01 02 03 04 05 06 07 08 09 10; do
    cmp -s "got/virtual-ti89-$i/abc.89P" "$PROG" || fail "receive from ten: calculator $i's file differs"
    expect_out "got/virtual-ti89-$i/abc.89P" "receive from ten: the file written is printed"
done
[ "$(find got -type f | wc -l)" -eq 10 ] || fail "receive from ten: other files written: $(find got -type f)"

# Each command that talks to a calculator, on a set, into a folder of each one's own.
run "$CLI" --cable 'virtual:ti89*3' --vcalc-load "$PROG" get --all --dir fetched
expect_rc 0 "get --all from three"
cmp -s fetched/virtual-ti89-03/abc.89P "$PROG" || fail "get --all: the third calculator's file"
run "$CLI" --cable 'virtual:ti89*2' --vcalc-load "$PROG" --save-as whole.89g receive-group whole
expect_rc 0 "receive-group from two"
[ -s virtual-ti89-02/whole.89G ] || fail "receive-group: no group file in the second folder ($(ls -R))"
run "$CLI" --cable 'virtual:ti85*2' screenshot -o screen.png
expect_rc 0 "screenshot of two"
[ -s virtual-ti85-01/screen.png ] && [ -s virtual-ti85-02/screen.png ] || fail "screenshot: $(ls -R virtual-ti85-0*)"

# ls as one table, the calculator in its first column, the heading once.
run "$CLI" --cable 'virtual:ti89*2' --vcalc-load "$PROG" ls
expect_rc 0 "ls of two"
[ "$(grep -c '^CALCULATOR  *FOLDER' "$WORK/out")" -eq 1 ] || fail "ls: the heading once ($(cat "$WORK/out"))"
expect_out "virtual:ti89#02  main      abc" "ls: the second calculator's variable in the table"

# A class list names the folders; a name that would leave the directory stays in it.
printf '# cable  name\nvirtual:ti89#01  Ada Lovelace\nvirtual:ti89#02\t../../Bob/../evil\n' >class.txt
run "$CLI" --cable 'virtual:ti89*2' --class-list class.txt --vcalc-load "$PROG" receive --dir class
expect_rc 0 "receive with a class list"
cmp -s class/Ada_Lovelace/abc.89P "$PROG" || fail "class list: Ada's folder ($(find class))"
[ -f class/Bob_.._evil/abc.89P ] || fail "class list: the unsafe name's folder ($(find class))"
[ -z "$(find "$WORK" -maxdepth 1 -name 'evil*' -o -maxdepth 1 -name Bob)" ] || fail "class list: a folder outside"
expect_err "Ada Lovelace" "class list: the summary names the student"
printf 'virtual:ti89#01\n' >bad.txt
run "$CLI" --cable 'virtual:ti89*2' --class-list bad.txt ls
expect_rc 2 "a class list line without a name"
expect_err "bad.txt line 1" "a class list line without a name: the message names the line"

# Faults: seven virtual calculators, and on socket cables one that refuses, one that never
# answers and one whose cable is pulled out in the middle: the others finish, the summary
# names each fault, and the exit code says not every one succeeded.
peer refusing ti89 --refuse 3
peer silent ti89 --never-answer
peer pulled ti89 --close-after 300
peer good ti89
run "$CLI" --timeout 1 --speed 0 --json --cable 'virtual:ti89*7' --vcalc-dump faults \
    --cable "socket:$WORK/refusing.sock" --cable "socket:$WORK/silent.sock" \
    --cable "socket:$WORK/pulled.sock" --cable "socket:$WORK/good.sock" send "$PROG"
stop_peers
expect_rc 1 "faults"
expect_err "11 calculators: 8 done, 3 failed" "faults: the summary counts"
grep "refusing.sock" "$WORK/err" | grep -q "out of memory" || fail "faults: the refusal is not named ($(cat "$WORK/err"))"
grep "silent.sock" "$WORK/err" | grep -q "did not answer" || fail "faults: the silent one is not named"
grep "pulled.sock" "$WORK/err" | grep -q "closed" || fail "faults: the pulled cable is not named ($(grep pulled "$WORK/err"))"
cmp -s good.dump/abc.89P "$PROG" || fail "faults: the good socket calculator's copy"
for i in 1 2 3 4 5 6 7; do
    cmp -s "faults/virtual-ti89-0$i/abc.89P" "$PROG" || fail "faults: virtual calculator $i's copy"
done
grep -q '"result": "failed", "exit_code": 1' "$WORK/out" || fail "faults: JSON ($(head -c 400 "$WORK/out"))"
grep -q '"succeeded": false' "$WORK/out" || fail "faults: JSON succeeded"
if command -v python3 >/dev/null; then
    python3 - "$WORK/out" <<'PY' || fail "faults: the JSON summary ($(head -c 600 "$WORK/out"))"
import json, sys
d = json.load(open(sys.argv[1]))
by = {c["cable"].rsplit("/", 1)[-1]: c for c in d["calculators"]}
assert len(d["calculators"]) == 11 and d["succeeded"] is False
assert by["good.sock"]["result"] == "done" and by["good.sock"]["bytes"] > 0
for name, words in (("refusing.sock", "out of memory"), ("silent.sock", "did not answer"),
                    ("pulled.sock", "closed")):
    assert by[name]["result"] == "failed" and words in by[name]["reason"], by[name]
assert sum(c["result"] == "done" for c in d["calculators"]) == 8
PY
fi

# Calculators whose link is slow (each change of their lines held 40 µs), beside a quick one:
# the same bytes both ways. A hold given badly is refused, not taken for a file.
peer slow ti89 --line-delay 40
peer quick ti89
run "$CLI" --speed 0 --timeout 5 --cable "socket:$WORK/slow.sock" --cable "socket:$WORK/quick.sock" \
    send "$PROG"
stop_peers
expect_rc 0 "send to a slow and a quick calculator"
cmp -s slow.dump/abc.89P "$PROG" || fail "send to a slow calculator: its copy ($(ls slow.dump))"
cmp -s quick.dump/abc.89P "$PROG" || fail "send beside a slow calculator: the quick one's copy"
peer slowsender ti89 --line-delay 40 --send "$PROG"
mkdir slowgot
run "$CLI" --speed 0 --timeout 5 --cable "socket:$WORK/slowsender.sock" receive --dir slowgot
stop_peers
expect_rc 0 "receive from a slow calculator"
cmp -s slowgot/abc.89P "$PROG" || fail "receive from a slow calculator: the file ($(find slowgot))"
for bad in 4x -1 "" 2000000; do
    run "$SOCKCALC" ti89 "$WORK/bad.sock" "$WORK/bad.dump" --line-delay "$bad"
    expect_rc 2 "--line-delay '$bad'"
    expect_err "--line-delay takes microseconds" "--line-delay '$bad': the message"
done

# Cables cut at many points of a receive, side by side with two that finish: each cut one
# fails with its own message and leaves no file; the others are whole.
cables=()
for n in 20 150 400 650 800; do
    peer "cut$n" ti89 --send --close-after "$n" "$PROG"
    cables+=(--cable "socket:$WORK/cut$n.sock")
done
run "$CLI" --speed 0 --timeout 2 "${cables[@]}" --cable 'virtual:ti89*2' --vcalc-load "$PROG" \
    receive --dir cut
stop_peers
expect_rc 1 "cut at many points"
expect_err "7 calculators: 2 done, 5 failed" "cut at many points: the summary"
for n in 20 150 400 650 800; do
    grep "cut$n.sock  *failed" "$WORK/err" | grep -q "closed the cable" ||
        fail "cut after $n: not named as a closed cable ($(grep "cut$n" "$WORK/err" | tail -1))"
done
[ "$(find cut -type f | wc -l)" -eq 2 ] || fail "cut at many points: files $(find cut -type f)"
cmp -s cut/virtual-ti89-02/abc.89P "$PROG" || fail "cut at many points: a virtual calculator's file"

# A file name that leads out of the calculators' folders would be one file for all of them.
run "$CLI" --cable 'virtual:ti85*2' screenshot -o ../shot.png
expect_rc 2 "an output name leading out of the folders"
expect_err "in each calculator's folder" "an output name leading out of the folders: the message"

# Two transfers cannot share one cable.
run "$CLI" --cable "socket:$WORK/x.sock" --cable "socket:$WORK/x.sock" ls
expect_rc 1 "one cable twice"
expect_err "named twice" "one cable twice: the message"

# A file to send that is not there is said once, and no calculator starts.
run "$CLI" --cable 'virtual:ti85*3' send "$FIXTURES/ti85_single.85n" missing.85n
expect_rc 1 "send of a missing file"
[ "$(grep -c "Unable to open 'missing.85n'" "$WORK/err")" -eq 1 ] || fail "send of a missing file: said $(grep -c missing "$WORK/err") times"
grep -q "CALCULATOR" "$WORK/err" && fail "send of a missing file: calculators started"

# --jobs 2: never more than two at once; all still done.
run "$CLI" --jobs 2 --cable 'virtual:ti85*5' send "$FIXTURES/ti85_single.85n"
expect_rc 0 "jobs 2"
expect_err "5 calculators: 5 done" "jobs 2: the summary"

# One calculator's run killed outright (as by the out-of-memory killer): the others finish, the
# summary says how it ended.
peer lost ti89 --never-answer
"$CLI" --speed 0 --cable "socket:$WORK/lost.sock" --cable 'virtual:ti89*2' send "$PROG" \
    >"$WORK/out" 2>"$WORK/err" </dev/null &
cli=$!
victim=""
for _ in $(seq 100); do
    for p in $(pgrep -P "$cli"); do
        [ -e "/proc/$p/fd" ] && ls -l "/proc/$p/fd" 2>/dev/null | grep -q socket && victim=$p
    done
    [ -n "$victim" ] && break
    sleep 0.05
done
[ -n "$victim" ] && kill -KILL "$victim"
RC=0
wait "$cli" || RC=$?
stop_peers
expect_rc 1 "a run killed"
grep "lost.sock" "$WORK/err" | grep -q "ended by signal 9" || fail "a run killed: not said ($(tail -4 "$WORK/err"))"
expect_err "3 calculators: 2 done, 1 failed" "a run killed: the others"

# The leading run killed outright while three calculators are in the middle of a variable:
# each calculator's run finishes on its own, with its file whole.
ti85_file big.85n BIG $(for i in $(seq 2000); do printf '%02x ' $((i * 7 % 256)); done)
for n in 1 2 3; do peer "orphan$n" ti85 --send big.85n; done
"$CLI" --speed 0 --cable "socket:$WORK/orphan1.sock" --cable "socket:$WORK/orphan2.sock" \
    --cable "socket:$WORK/orphan3.sock" receive --dir orphans >/dev/null 2>&1 </dev/null &
cli=$!
for _ in $(seq 200); do
    [ "$(find orphans -name '.BIG.85N.*' 2>/dev/null | wc -l)" -eq 3 ] && break
    sleep 0.02
done
kill -KILL "$cli"
wait "$cli" 2>/dev/null
# The outside calculators end when their PC closes the cable.
for p in "${PEERS[@]}"; do
    for _ in $(seq 200); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
done
stop_peers
# Whole: the same variable after the file's comment (which the receive writes its own).
[ "$(find orphans -name BIG.85N | wc -l)" -eq 3 ] || fail "leading run killed: files $(find orphans)"
for f in $(find orphans -name BIG.85N); do
    cmp -s <(tail -c +54 "$f") <(tail -c +54 big.85n) || fail "leading run killed: $f differs"
done
[ -z "$(find orphans -name '.BIG*')" ] || fail "leading run killed: temporary files left"

# Ctrl-C stops all at once: outside calculators that hang in the middle of the data they send,
# and virtual ones frozen in the middle of a byte. The half-received files are there when the
# Ctrl-C comes; none is left, damaged or whole, and the exit code is 130.
for n in 1 2 3; do peer "hang$n" ti89 --send --freeze-after 800 "$PROG"; done
"$CLI" --speed 0 --cable "socket:$WORK/hang1.sock" --cable "socket:$WORK/hang2.sock" \
    --cable "socket:$WORK/hang3.sock" --cable 'virtual:ti89*2' --vcalc-load "$PROG" \
    --vcalc-fault stop-mid-byte receive --dir stopped >"$WORK/out" 2>"$WORK/err" </dev/null &
cli=$!
for _ in $(seq 100); do
    [ "$(find stopped -name '.abc.89P.*' 2>/dev/null | wc -l)" -eq 3 ] && break
    sleep 0.05
done
[ "$(find stopped -name '.abc.89P.*' | wc -l)" -eq 3 ] || fail "Ctrl-C: the files under way ($(find stopped))"
kill -INT "$cli"
RC=0
wait "$cli" || RC=$?
stop_peers
expect_rc 130 "Ctrl-C"
[ -z "$(find stopped -type f)" ] || fail "Ctrl-C: files left: $(find stopped -type f)"
expect_err "5 calculators: 0 done, 0 failed, 5 stopped" "Ctrl-C: the summary"

finish
