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

finish
