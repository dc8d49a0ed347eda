# SPDX-License-Identifier: GPL-3.0-or-later
# A failed command ends with its reason on the last line of stderr, never "Ready."; a command
# that did its work still ends "Ready."; a receive that got nothing says so; the PC's requests
# answer for themselves whatever --timeout, and never ask for the calculator's link screen.
source "$(dirname "$0")/common.bash" "$1"
command -v python3 >/dev/null || { echo "python3 is missing: skipped"; exit 0; }
cd "$WORK"
ti85_file a.85n A 00 80 31 41 59 26 53 58 97 93
ti85_file pf.85n $'PF\xC1RED' 00 80 31 41 59 26 53 58 97 93
echo "older group" >g.85G

# A TI-89 variable that the listing shows but the calculator then does not find: its folder
# holds the '\' that parts folder from name on the link, so the name it lists (8 bytes after
# the first '\') is not the one it holds, and asked for it, it acknowledges and stays silent.
python3 - <<'PY'
import struct
data = b"\0\0\0\0" + struct.pack(">H", 2) + b"\x40\x01"
entries = [(0, b"abc\\defg", 0x1F, 1), (0, b"hijklmno", 0x00, 0)]
start = 66 + 16 * len(entries)
out = b"**TI89**\x01\x00" + b"\0" * 8 + b"made by the reasons test".ljust(40, b"\0")
out += struct.pack("<H", len(entries))
for off, name, vtype, count in entries:
    out += struct.pack("<I", start + off) + name.ljust(8, b"\0") + bytes([vtype, 0])
    out += struct.pack("<H", count)
out += struct.pack("<I", start + len(data) + 2) + b"\xA5\x5A" + data
out += struct.pack("<H", sum(data) & 0xFFFF)
open("unfound.89g", "wb").write(out)
PY

V85=(--cable virtual:ti85 --settings /dev/null)
V89=(--cable virtual:ti89 --settings /dev/null)
# Each row: exit code | the last line of stderr starts with | the command's arguments.
while IFS='|' read -r code last args; do
    eval "set -- $args"
    run "$CLI" "$@"
    expect_rc "$code" "$args"
    got=$(grep -v '^$' "$WORK/err" | tail -1)
    case $got in
        "$last"*) ;;
        *) fail "$args: the last line is '$got', not '$last...'" ;;
    esac
    [ "$code" -eq 0 ] || [ "$got" != "Ready." ] || fail "$args: failed and ended 'Ready.'"
    grep -q "link screen" "$WORK/err" && case $args in *" ls"* | *" get "* | *probe*)
        fail "$args: a request started by the PC asks for the link screen: $(cat "$WORK/err")" ;;
    esac
done <<'CASES'
0|Ready.|"${V85[@]}" --vcalc-load a.85n send a.85n
1|Nothing was saved: g.85G exists, and --overwrite replaces it.|"${V85[@]}" --vcalc-load a.85n receive-group g.85G
1|Nothing was saved: g.85G exists, and --overwrite replaces it.|"${V85[@]}" --vcalc-load a.85n --no-overwrite receive-group g.85G
1|Nothing was received: the calculator ended the transmission without a variable.|"${V85[@]}" receive
1|Nothing was received: the calculator ended the transmission without a variable, and no group file was written.|"${V85[@]}" receive-group empty
1|The calculator refused A: it ended the transfer|"${V85[@]}" --vcalc-refuse 1 send a.85n
1|Error: Arrived damaged (checksum error), left out of the group file: PF%C1RED.|"${V85[@]}" --vcalc-load pf.85n --vcalc-fault wrong-checksum receive-group damaged
1|Error: The variable 'PF%C1RED' arrived damaged|"${V85[@]}" --vcalc-load pf.85n --vcalc-fault wrong-checksum receive
1|The virtual calculator: packet 0xA2 with machine ID 0x08.|--cable virtual:ti83 --settings /dev/null ls --model ti89
1|Error: No answer from the calculator to the folder listing request within 0.3 s.|"${V89[@]}" --vcalc-fault never-answer --timeout 0.3 ls
1|Error: The calculator has no variable abc\defg\hij (it acknowledged the request and sent nothing).|"${V89[@]}" --vcalc-load unfound.89g --timeout 0.3 get 'abc/defg%5Chij'
1|Error: The calculator has no variable abc\defg\hij (it acknowledged the request and sent nothing).|"${V89[@]}" --vcalc-load unfound.89g --timeout 0.3 get 'abc/defg%5Chij'
1|Error: The calculator has no variable abc\defg\hij (it acknowledged the request and sent nothing).|"${V89[@]}" --vcalc-load unfound.89g --timeout 0.3 get 'abc/defg%5Chij'
CASES
[ "$(cat g.85G)" = "older group" ] || fail "receive-group changed the existing g.85G"

# probe for a TI-89 on a TI-85: one verdict, a calculator answers, and the model given is not
# the one on the cable.
run "$CLI" "${V85[@]}" probe --model ti89
expect_rc 0 "probe --model ti89 on a TI-85"
expect_out "a calculator answers" "probe --model ti89 on a TI-85"
expect_out "it is another model" "probe --model ti89 on a TI-85"
grep -q "No answer to the ready check" "$WORK/out" && fail "probe: two verdicts: $(cat "$WORK/out")"
grep -q "virtual calculator" "$WORK/err" && fail "probe: the ready check counted as a fault: $(cat "$WORK/err")"
finish
