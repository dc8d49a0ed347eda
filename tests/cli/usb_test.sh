#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quenbix-cli on the calculators' own USB port: the virtual USB calculator in process and at
# the far end of a USB socket; probe, ls, get, send, delete, screenshot, and what the calculator
# that is silent, lies or is unplugged gives.
source "$(dirname "$0")/common.bash" "$1"
USBCALC=$(realpath "${QUENBIX_USBSOCK_CALC:?the path of quenbix-usbsock-calc}")
cd "$WORK"

# In process: a program sent and fetched back with the same data section.
run "$CLI" --cable virtual-usb:ti84pce --vcalc-dump "$WORK/dump" send "$FIXTURES/ti83p_hello.8xp"
expect_rc 0 "send to the virtual CE"
[ -n "$(ls "$WORK/dump")" ] || fail "send: the virtual CE holds nothing"
mkdir got && cd got
run "$CLI" --cable virtual-usb:ti84pce --vcalc-load "$FIXTURES/ti83p_hello.8xp" get --all
expect_rc 0 "get --all from the virtual CE"
# The same entries and data as the file sent (the comment is Quenbix's own).
cmp -s <(tail -c +54 HELLO.8xp) <(tail -c +54 "$FIXTURES/ti83p_hello.8xp") ||
    fail "get --all: HELLO.8xp does not hold the data section of ti83p_hello.8xp"
cd "$WORK"

run "$CLI" --cable virtual-usb:ti84pce --vcalc-load "$FIXTURES/ti83p_archived.8xp" ls
expect_rc 0 "ls"
expect_out "ARCHIVED" "ls shows whether each variable is archived"
run "$CLI" --cable virtual-usb:ti89t --vcalc-load "$FIXTURES/ti89_single.89p" ls
expect_out "FOLDER" "ls on the TI-89 Titanium shows folders"
run "$CLI" --cable virtual-usb:ti84p probe
expect_rc 0 "probe"
expect_out "A TI-84 Plus answered on virtual-usb:ti84p." "probe names the model"
expect_out "OS version: 2.55.0" "probe gives the OS"
expect_out "Free RAM: " "probe gives the free RAM"

# --trace shows every bulk transfer: the buffer size request first, as the notes give it.
run "$CLI" --trace --cable virtual-usb:ti84p probe
expect_err "usb out 9: 00 00 00 04 01 00 00 04 00" "--trace shows the buffer size request"
expect_err "usb in 9: 00 00 00 04 02 00 00 00 FA" "--trace shows the allocation of 250"

# delete asks; --no keeps, --yes deletes.
run "$CLI" --cable virtual-usb:ti84pce --vcalc-load "$FIXTURES/ti83p_hello.8xp" --no \
    --vcalc-dump "$WORK/kept" delete HELLO
expect_err "HELLO was kept." "delete --no keeps"
[ -n "$(ls "$WORK/kept")" ] || fail "delete --no: the variable is gone"
run "$CLI" --cable virtual-usb:ti84pce --vcalc-load "$FIXTURES/ti83p_hello.8xp" --yes \
    --vcalc-dump "$WORK/deleted" delete HELLO
expect_rc 0 "delete --yes"
[ -z "$(ls "$WORK/deleted" 2>/dev/null)" ] || fail "delete --yes: the variable is still there"
run "$CLI" --cable virtual-usb:ti84pce --yes delete NOSUCH
expect_rc 1 "delete of a missing name"
expect_err "holds no variable NOSUCH" "delete of a missing name says so"

# Colour screen shots as colour PNG; receive says to use get; Flash files are refused.
run "$CLI" --cable virtual-usb:ti84pce screenshot -o ce.png
expect_rc 0 "colour screenshot"
# The PNG header: width 320, height 240, bit depth 8, colour type 2 (RGB).
[ "$(od -An -tx1 -j16 -N10 ce.png | tr -d ' \n')" = "00000140000000f00802" ] ||
    fail "the CE screen is not a 320x240 colour PNG ($(od -An -tx1 -j16 -N10 ce.png))"
run "$CLI" --cable virtual-usb:ti84pce receive
expect_rc 1 "receive over USB"
expect_err "use get NAME... or get --all" "receive says to use get"

# Faults: each ends with exit 1 and a message that says what was awaited, no file left.
mkdir faults && cd faults
for fault in never-answer error-code oversized-packet delay-forever unplug:9; do
    run "$CLI" --timeout 1 --cable virtual-usb:ti84pce --vcalc-fault "$fault" \
        --vcalc-load "$FIXTURES/ti83p_hello.8xp" get --all
    expect_rc 1 "get with $fault"
    grep -q "awaited\|unplugged" "$WORK/err" || fail "$fault: no message of what was awaited ($(head -c 300 "$WORK/err"))"
    [ -z "$(ls)" ] || fail "$fault: a file was left: $(ls)"
done
cd "$WORK"
run "$CLI" --cable virtual-usb:ti84pce --vcalc-fault small-buffer --vcalc-load \
    "$FIXTURES/ti83p_hello.8xp" get --all
expect_rc 0 "get through a smaller buffer"

# Over the USB socket: the same requests through an outside program.
sock="$WORK/calc.sock"
start_calc() {
    "$USBCALC" "$@" >"$WORK/calc.out" &
    CALC_PID=$!
    for _ in $(seq 100); do grep -q ready "$WORK/calc.out" 2>/dev/null && return; sleep 0.02; done
    fail "quenbix-usbsock-calc did not start"
}
start_calc ti89t "$sock" --load "$FIXTURES/ti89_single.89p"
mkdir sock && cd sock
run "$CLI" --cable "usbsock:$sock" get --all
expect_rc 0 "get --all over the USB socket"
[ "$(ls | wc -l)" -eq 1 ] || fail "get --all over the USB socket: $(ls)"
cd "$WORK"
wait "$CALC_PID"
# Unplugged at several points: a clear message, exit 1, never a file.
for after in 1 4 7 12; do
    start_calc ti89t "$sock" --load "$FIXTURES/ti89_single.89p" --unplug-after "$after"
    mkdir -p "cut$after" && cd "cut$after"
    run "$CLI" --cable "usbsock:$sock" get --all
    expect_rc 1 "unplugged after $after transfers"
    expect_err "unplugged" "unplugged after $after transfers says so"
    [ -z "$(ls)" ] || fail "unplugged after $after transfers: a file was left: $(ls)"
    cd "$WORK"
    wait "$CALC_PID"
done
run "$CLI" --cable "usbsock:$WORK/none" probe
expect_rc 1 "usbsock with nothing listening"
expect_err "no such socket" "usbsock with nothing listening says so"

exit $((FAILS > 0))
