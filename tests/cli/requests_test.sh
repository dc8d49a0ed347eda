# SPDX-License-Identifier: GPL-3.0-or-later
# quenbix-cli's requests against the virtual calculator: ls, get, backup, send --silent and
# probe, checked by what they print and by the bytes of the files written.
source "$(dirname "$0")/common.bash" "$1"
cd "$WORK"
V89=(--cable virtual:ti89 --speed 0 --timeout 10 --vcalc-load "$FIXTURES/ti89_group.89g")

# same_data FILE1 FILE2: the same bytes after the comment field (TI-89/92 files).
same_data() { cmp -s <(tail -c +59 "$1") <(tail -c +59 "$2") || fail "$3: $1 and $2 differ"; }

run "$CLI" "${V89[@]}" ls
expect_rc 0 "ls"
expect_out "FOLDER    NAME" "ls: the table's heading"
expect_out "main      a" "ls: a variable of folder main"
expect_out "variables." "ls: the count"
run "$CLI" "${V89[@]}" --trace ls
expect_err "PC -> calc REQ len 6: 08 A2 06 00 00 00 00 1F 1A 00 39 00" "ls --trace: the folder request"
run "$CLI" "${V89[@]}" ls --json
expect_rc 0 "ls --json"
expect_out '"variables": [' "ls --json"
expect_out '"folder": "main", "name": "a"' "ls --json: an entry"

# get: each variable into a file named as receive names it; a missing name fails the run
# without keeping the others from coming.
mkdir got
run "$CLI" "${V89[@]}" get --dir got main/a nothere
expect_rc 1 "get with a missing name"
expect_err "holds no variable nothere" "get with a missing name"
[ "$(ls got)" = "$(ls got | grep -x 'a\.89.')" ] && [ -n "$(ls got)" ] ||
    fail "get: got $(ls got)"

# get --all --group: one group file, which sends back whole.
run "$CLI" "${V89[@]}" get --all --group all
expect_rc 0 "get --all --group"
expect_out "all.89G" "get --all --group: the file written"
run "$CLI" --cable virtual:ti89 --vcalc-dump back send all.89G
expect_rc 0 "the group sent back"
[ "$(ls back | wc -l)" -eq 3 ] || fail "the group sent back holds $(ls back)"

# backup: a TI-83's backup image, byte for byte the one it holds.
run "$CLI" --cable virtual:ti83 --vcalc-load "$FIXTURES/ti83_backup.83b" backup -o b.83b
expect_rc 0 "backup"
cmp -s b.83b "$FIXTURES/ti83_backup.83b" || fail "backup: b.83b differs from the backup held"

# The TI-85 answers no requests: a clear message, and the transfers it has.
run "$CLI" --cable virtual:ti85 ls
expect_rc 1 "ls on a TI-85"
expect_err "does not answer requests from the PC" "ls on a TI-85"
expect_err "LINK menu" "ls on a TI-85"

# send --silent: stored without the receive screen.
run "$CLI" --cable virtual:ti89 --vcalc-dump silent send --silent "$FIXTURES/ti89_single.89p"
expect_rc 0 "send --silent"
[ "$(ls silent | wc -l)" -eq 1 ] || fail "send --silent: the calculator holds $(ls silent)"
same_data "$FIXTURES/ti89_single.89p" "silent/$(ls silent)" "send --silent"

# probe: the model and its version.
run "$CLI" --cable virtual:ti89 probe
expect_rc 0 "probe"
expect_out "A TI-89 or TI-89 Titanium answered the ready check: ready." "probe"
expect_out "OS 2.09" "probe: the version"

# The TI-83 Plus family: the archived column, names as the calculator shows them, a variable
# fetched back byte for byte with its archived flag, and the model the version names.
V84=(--cable virtual:ti84p --speed 0 --timeout 10 --vcalc-load "$FIXTURES/ti83p_group.8xg")
run "$CLI" "${V84[@]}" ls
expect_rc 0 "ls on a TI-84 Plus"
expect_out "ARCHIVED" "ls on a TI-84 Plus: the archived column"
expect_out "notes     8xv   0x15         6  yes" "ls on a TI-84 Plus: an archived appvar"
expect_out "Str1      8xs   0x04         4  no" "ls on a TI-84 Plus: a token name as shown"
mkdir got84
run "$CLI" "${V84[@]}" get --dir got84 L1 notes
expect_rc 0 "get on a TI-84 Plus"
[ "$(ls got84 | tr '\n' ' ')" = "L1.8xl notes.8xv " ] || fail "get on a TI-84 Plus: got $(ls got84)"
run "$CLI" info got84/notes.8xv
expect_out "version 0x05  archived" "get on a TI-84 Plus: the flag and version kept"
run "$CLI" "${V84[@]}" get --all --group all84
expect_rc 0 "get --all --group on a TI-84 Plus"
cmp -s <(tail -c +54 all84.8xg) <(tail -c +54 "$FIXTURES/ti83p_group.8xg") ||
    fail "get --all --group on a TI-84 Plus: all84.8xg holds other variables than the group"
run "$CLI" --cable virtual:v200 probe
expect_rc 0 "probe on a Voyage 200"
expect_out "Voyage 200: OS 3.10" "probe on a Voyage 200: the model from the version"
run "$CLI" --cable virtual:ti84p probe
expect_out "TI-84 Plus: OS 2.55" "probe on a TI-84 Plus"

# send --archive: to the archive of a TI-84 Plus; refused with a message by a TI-89 Titanium.
run "$CLI" --cable virtual:ti84p --vcalc-dump arch send --archive "$FIXTURES/ti83p_hello.8xp"
expect_rc 0 "send --archive"
run "$CLI" --cable virtual:ti84p --vcalc-load "arch/$(ls arch)" ls
expect_out "yes" "send --archive: held in the archive"
run "$CLI" --cable virtual:ti89t send --archive "$FIXTURES/ti89_single.89p"
expect_rc 1 "send --archive to a TI-89 Titanium"
expect_err "takes no archive flag over the link" "send --archive to a TI-89 Titanium"

# Flash applications: sent and held (named as the application's own header names it), fetched
# back into a Flash file, left out of a group with a note; an operating system refused.
run "$CLI" --cable virtual:ti84p --vcalc-dump apps send "$FIXTURES/two_page_app.8xk"
expect_rc 0 "send an application"
[ "$(ls apps)" = "TINYAPP.8xk" ] || fail "send an application: the calculator holds $(ls apps)"
run "$CLI" info apps/TINYAPP.8xk
expect_out "2 pages" "the application held: both pages"
APPS=(--cable virtual:ti84p --vcalc-load "$FIXTURES/two_page_app.8xk" --vcalc-load "$FIXTURES/ti83p_hello.8xp")
run "$CLI" "${APPS[@]}" ls
expect_out "TINYAPP   8xk   0x24" "ls: the application"
mkdir gotapp
run "$CLI" "${APPS[@]}" get --dir gotapp TINYAPP
expect_rc 0 "get an application"
run "$CLI" info gotapp/TINYAPP.8xk
expect_out "Flash application for the TI-83 Plus/TI-84 Plus family: TINYAPP" "get an application: its file"
run "$CLI" "${APPS[@]}" get --all --group withapp
expect_rc 0 "get --all --group with an application"
expect_err "TINYAPP is left out of the group" "get --all --group with an application"
run "$CLI" --cable virtual:ti84p send "$FIXTURES/tiny_os.8xu"
expect_rc 1 "send an operating system"
expect_err "is an operating system" "send an operating system"

finish
