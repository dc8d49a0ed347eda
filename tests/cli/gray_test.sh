# SPDX-License-Identifier: GPL-3.0-or-later
# quenbix-cli over the gray cable, with a calculator on the far side of a pseudo-terminal: the
# real termios path. send, receive, receive-group and screenshot give byte for byte what they
# give over the virtual cable; a device that is no serial port and a silent cable fail clearly.
source "$(dirname "$0")/common.bash" "$1"
PTYCALC=${QUENBIX_PTY_CALC:?the path of quenbix-pty-calc}
cd "$WORK"
ti85_file a.85n A 00 80 10 00 00 00 00 00 00 00
ti85_file b.85n BB 00 81 25 00 00 00 00 00 00 00
T=(--speed 0 --timeout 10)
CALC_PID=

# far NAME ARGS...: starts the calculator; $DEV is its device, its memory goes to NAME.dump.
far() {
    local name=$1; shift
    rm -f "$name.path"
    "$PTYCALC" ti85 "$name.path" "$name.dump" "$@" 2>"$name.log" &
    CALC_PID=$!
    for _ in $(seq 500); do [ -s "$name.path" ] && break; sleep 0.01; done
    DEV=$(cat "$name.path" 2>/dev/null)
    [ -n "$DEV" ] || fail "$name: the calculator did not start: $(cat "$name.log")"
}
# done_far NAME: stops the calculator; it reports protocol errors in NAME.log.
done_far() {
    kill -TERM "$CALC_PID" 2>/dev/null
    wait "$CALC_PID" || fail "$1: the calculator saw: $(cat "$1.log")"
}

# send: the calculator holds what the virtual one holds after the same send.
run "$CLI" "${T[@]}" --cable virtual:ti85 --vcalc-dump v.dump send a.85n b.85n
expect_rc 0 "send over the virtual cable"
far send
run "$CLI" "${T[@]}" --cable "gray:$DEV" send a.85n b.85n
expect_rc 0 "send over the gray cable"
expect_err "Sending b.85n" "send over the gray cable"
done_far send
diff -r v.dump send.dump >/dev/null || fail "send: the calculator holds $(ls send.dump), not $(ls v.dump)"

# receive and receive-group: the same files as over the virtual cable.
mkdir vgot ggot
run "$CLI" "${T[@]}" --cable virtual:ti85 --vcalc-load a.85n --vcalc-load b.85n receive --dir vgot
expect_rc 0 "receive over the virtual cable"
far receive --send a.85n b.85n
run "$CLI" "${T[@]}" --cable "gray:$DEV" receive --dir ggot
expect_rc 0 "receive over the gray cable"
done_far receive
diff -r vgot ggot >/dev/null || fail "receive: got $(ls ggot), not $(ls vgot)"
[ "$(ls ggot | wc -l)" -eq 2 ] || fail "receive: got $(ls ggot)"

run "$CLI" "${T[@]}" --cable virtual:ti85 --vcalc-load a.85n --vcalc-load b.85n receive-group vall
expect_rc 0 "receive-group over the virtual cable"
far group --send a.85n b.85n
run "$CLI" "${T[@]}" --cable "gray:$DEV" receive-group gall
expect_rc 0 "receive-group over the gray cable"
done_far group
cmp -s vall.85G gall.85G || fail "receive-group: gall.85G differs from vall.85G"

# screenshot: the same picture.
run "$CLI" "${T[@]}" --cable virtual:ti85 screenshot -o v.pbm
expect_rc 0 "screenshot over the virtual cable"
far screen
run "$CLI" "${T[@]}" --cable "gray:$DEV" screenshot -o g.pbm
expect_rc 0 "screenshot over the gray cable"
done_far screen
cmp -s v.pbm g.pbm || fail "screenshot: g.pbm differs from v.pbm"

# probe: a pseudo-terminal has no modem lines, so the gray cable cannot be told.
far probe
run "$CLI" --cable "gray:$DEV" probe
expect_rc 1 "probe over a pseudo-terminal"
expect_out "has no modem lines" "probe over a pseudo-terminal"
done_far probe

# A gray cable with no calculator: the time-out ends it, and nothing is written.
far silent --silent
mkdir none
run "$CLI" --speed 0 --timeout 1 --cable "gray:$DEV" receive --dir none
expect_rc 1 "receive with no calculator"
expect_err "gray:$DEV" "receive with no calculator: the message names the cable"
! grep -q -- "--invert" "$WORK/err" || fail "receive with no calculator: --invert does not reach a gray cable"
[ -z "$(ls -A none)" ] || fail "receive with no calculator: wrote $(ls -A none)"
done_far silent

# A device that is no serial port, and one that does not exist.
run "$CLI" --cable gray:/dev/null send a.85n
expect_rc 1 "gray:/dev/null"
expect_err "/dev/null is not a serial device" "gray:/dev/null"
run "$CLI" --cable gray:/dev/ttyUSB99 send a.85n
expect_rc 1 "gray on a missing device"
expect_err "/dev/ttyUSB99: no such device" "gray on a missing device"
run "$CLI" --cable gray: send a.85n
expect_rc 1 "gray with no device"
expect_err "No serial device named" "gray with no device"

# The cable of the settings file is used when the command line names none.
printf '[quenbix]\ncable=gray:/dev/null\n' >gray.ini
run "$CLI" --settings gray.ini send a.85n
expect_rc 1 "the settings' gray cable"
expect_err "/dev/null is not a serial device" "the settings' gray cable"
printf '[quenbix]\ncable=serial:/dev/null\n' >odd.ini
run "$CLI" --settings odd.ini --cable virtual:ti85 send a.85n
expect_rc 0 "an odd settings cable, with --cable given"
run "$CLI" --settings odd.ini --timeout 1 send a.85n
expect_err "gives cable 'serial:/dev/null', which is no kind of cable" "an odd settings cable"

# cables lists what this machine has and needs no cable; a SilverLink not plugged in is said.
run "$CLI" cables
expect_rc 0 "cables"
expect_out "Serial ports and USB serial adapters" "cables"
expect_out "USB SilverLinks" "cables"
if ! grep -q "0451:E001" "$WORK/out"; then
    run "$CLI" --cable silverlink send a.85n
    expect_rc 1 "--cable silverlink with none plugged in"
    expect_err "SilverLink" "--cable silverlink with none plugged in"
fi

finish
