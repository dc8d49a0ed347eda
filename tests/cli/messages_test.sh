# SPDX-License-Identifier: GPL-3.0-or-later
# What quenbix-cli says when something is wrong: usage errors exit 2, a file that cannot be
# opened or created is named with the reason, one message is said once, and the options of the
# virtual calculator mean the same from any directory.
source "$(dirname "$0")/common.bash" "$1"
cd "$WORK"
ti85_file a.85n A 00 80 10 00 00 00 00 00 00 00
V=(--cable virtual:ti85 --timeout 10)

# Usage errors of the virtual calculator's options: exit 2, before any cable is opened.
while IFS='|' read -r args message; do
    # shellcheck disable=SC2086
    run "$CLI" $args
    expect_rc 2 "$args"
    expect_err "$message" "$args"
done <<'CASES'
--cable virtual:ti99 send a.85n|unknown virtual calculator 'ti99': choose ti82
--cable virtual:ti85 --vcalc-fault nope send a.85n|unknown --vcalc-fault 'nope': choose never-answer
--device /dev/null --vcalc-load a.85n send a.85n|the --vcalc-... options need --cable virtual:MODEL
--vcalc-dump d receive|the --vcalc-... options need --cable virtual:MODEL
CASES

# A file that cannot be sent: which one and why.
mkdir adir.85n
truncate -s 20M big.85n
while IFS='|' read -r file why; do
    run "$CLI" "${V[@]}" send "$file"
    expect_rc 1 "send $file"
    expect_err "Unable to open '$file': $why" "send $file"
done <<'CASES'
missing.85n|No such file or directory.
adir.85n|not a regular file.
big.85n|it is 20971520 bytes long, too large for a calculator file.
CASES

# A file that cannot be created (/proc takes no new files, even from root): which one and why,
# said once.
for cmd in "receive --dir /proc" "receive-group /proc/g"; do
    # shellcheck disable=SC2086
    run "$CLI" "${V[@]}" --vcalc-load a.85n $cmd
    expect_rc 1 "$cmd"
    expect_err "Unable to create file '" "$cmd"
    [ "$(grep -c "Unable to create file" "$WORK/err")" -eq 1 ] || fail "$cmd: said more than once"
done

# One message once: a damaged screen image, a picture file that cannot be written (and no
# false bitmap error after it), and an overwrite question that is no error.
run "$CLI" "${V[@]}" --vcalc-fault wrong-checksum screenshot -o s.png
expect_rc 1 "damaged screen"
[ "$(grep -c "arrived damaged" "$WORK/err")" -eq 1 ] || fail "damaged screen: said more than once"
run "$CLI" "${V[@]}" screenshot -o nodir/s.png
expect_rc 1 "unwritable picture"
expect_err "Cannot write the screen shot to nodir/s.png" "unwritable picture"
! grep -q "Bitmap" "$WORK/err" || fail "unwritable picture: a false bitmap error"
cp a.85n A.85N
run "$CLI" "${V[@]}" --vcalc-load a.85n --overwrite receive
expect_err "File 'A.85N' exists. Overwrite? Yes (from the options)" "overwrite"
! grep -q "Error: File" "$WORK/err" || fail "overwrite: the question reads as an error"

# A time-out says what was awaited, and suggests no --invert when the lines are inverted.
printf '[quenbix]\ninvert_lines=1\n' >inverted.ini
printf "[quenbix]\n" >plain.ini
while IFS='|' read -r settings cmd awaited advice; do
    # shellcheck disable=SC2086
    run "$CLI" --cable virtual:ti85 --settings "$settings" --vcalc-fault never-answer --timeout 0.3 $cmd
    expect_rc 1 "time-out $cmd"
    expect_err "did not answer for 0.3 s on virtual:ti85, waiting for $awaited." "time-out $cmd"
    expect_err "$advice" "time-out $cmd"
done <<'CASES'
plain.ini|send a.85n|the calculator to take the first variable header|try --invert or
plain.ini|receive|the calculator to send (choose the variables in its link menu and send them)|try --invert or
inverted.ini|screenshot -o t.png|the calculator to take the screen request|try --no-invert (the lines are inverted now)
CASES

# The virtual cable needs no delay: 0 unless --speed says otherwise.
run "$CLI" --cable virtual:ti85 --trace send a.85n
expect_err "virtual:ti85, linking delay 0" "virtual speed"
run "$CLI" --cable virtual:ti85 --speed 7 --trace send a.85n
expect_err "virtual:ti85, linking delay 7" "--speed 7"

# Paths of any length Linux takes: over 300 characters, a file name of 200.
part=$(printf 'd%.0s' $(seq 120))
long=$(printf 'n%.0s' $(seq 200))
deep="$WORK/$part/$part/$part"
mkdir -p "$deep"
cp a.85n "$deep/$long.85n"
rm -rf dump
run "$CLI" "${V[@]}" --vcalc-dump dump send "$deep/$long.85n"
expect_rc 0 "send from a long path"
[ -e dump/A.85N ] || fail "send from a long path: not sent"
# (relative: a '.' anywhere in the path, as in $WORK, keeps the group extension off)
run "$CLI" "${V[@]}" --vcalc-load a.85n receive-group "$part/$part/$part/$long"
expect_rc 0 "receive-group into a long path"
[ -e "$deep/$long.85G" ] || fail "receive-group into a long path: no file"
run "$CLI" --cable virtual:ti82 --timeout 10 --vcalc-load "$FIXTURES/ti82_backup.82b" \
    receive --save-as "$deep/$long.82b"
expect_rc 0 "backup saved as a long path"
cmp -s "$deep/$long.82b" "$FIXTURES/ti82_backup.82b" || fail "backup saved as a long path: not the backup"

# A relative --vcalc-dump is taken from where the command was started, not inside --dir.
mkdir -p got
run "$CLI" "${V[@]}" --vcalc-load a.85n --vcalc-dump dump receive --dir got
expect_rc 0 "dump with --dir"
[ -e dump/A.85N ] || fail "dump with --dir: not in ./dump ($(find . -name 'A.85N'))"
[ ! -e got/dump ] || fail "dump with --dir: written inside --dir"

finish
