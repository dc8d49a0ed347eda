# SPDX-License-Identifier: GPL-3.0-or-later
# quenbix-cli on the faults a new user met: each reproduction gives a message and the right
# exit code, ends in good time, and leaves nothing damaged or hidden behind.
source "$(dirname "$0")/common.bash" "$1"
cd "$WORK"
ti85_file a.85n A 00 80 10 00 00 00 00 00 00 00
ti85_file b.85n B 00 80 20 00 00 00 00 00 00 00
V=(--cable virtual:ti85 --speed 0 --timeout 10)

# Refusal code 3 (out of memory) refuses: no data is sent, the reason is named, no wait.
run "$CLI" "${V[@]}" --vcalc-refuse 3 --vcalc-dump dump send a.85n
expect_rc 1 "refusal 3"
expect_err "The calculator refused A: it is out of memory (code 3)." "refusal 3"
[ -z "$(ls dump 2>/dev/null)" ] || fail "refusal 3: stored $(ls dump)"
if grep -qF "did not answer" "$WORK/err"; then fail "refusal 3: waited for the time-out"; fi
# A silent send refused for memory says it in the same words as a send to the receive screen.
for silent in "" --silent; do
    run "$CLI" --cable virtual:ti89 --speed 0 --timeout 10 --vcalc-refuse 3 \
        send $silent "$FIXTURES/ti89_single.89p"
    expect_rc 1 "refusal 3 $silent"
    expect_err "The calculator refused main\abc: it is out of memory (code 3)." "refusal 3 $silent"
done

# receive-group of a backup: the group ends after it, the backup is kept and reads back.
for f in ti82_backup.82b ti83_backup.83b ti92_backup.92b; do
    model=${f%%_*}
    rm -rf grp && mkdir grp
    run "$CLI" --cable "virtual:$model" --speed 0 --timeout 5 --vcalc-load "$FIXTURES/$f" \
        receive-group grp/g
    expect_rc 0 "receive-group $f"
    saved=$(cat "$WORK/out")
    [ -n "$saved" ] && [ -f "$saved" ] || fail "receive-group $f: nothing saved ($saved)"
    run "$CLI" info "$saved"
    expect_rc 0 "receive-group $f: info"
    expect_out "backup, 1 variable" "receive-group $f: info"
done

# --no-overwrite: the existing file is kept, the variable said by name, the next one saved.
mkdir -p in && echo old >in/A.85N
run "$CLI" "${V[@]}" --vcalc-load a.85n --vcalc-load b.85n --no-overwrite receive --dir in
expect_err "The variable 'A' was not saved: the file A.85N exists and was kept." "--no-overwrite"
[ "$(cat in/A.85N)" = old ] || fail "--no-overwrite: A.85N replaced"
[ -f in/B.85N ] || fail "--no-overwrite: the later variable was not received"
# Keeping the file is what the option asked for: no failure, and no prompt for another name.
expect_rc 0 "--no-overwrite"
if grep -qF -e "Choose a new file name" -e "Error:" "$WORK/err"; then
    fail "--no-overwrite: reported as a failure: $(cat "$WORK/err")"
fi
if grep -qF "did not answer" "$WORK/err"; then fail "--no-overwrite: the calculator was left waiting"; fi
rm -rf in

# --overwrite keeps a read-only file read-only; a link at the target is not followed.
mkdir -p in && echo old >in/A.85N && chmod 444 in/A.85N
echo keep >outside && ln -s ../outside in/B.85N
run "$CLI" "${V[@]}" --vcalc-load a.85n --vcalc-load b.85n --overwrite receive --dir in
[ "$(stat -c %a in/A.85N)" = 444 ] || fail "--overwrite: mode $(stat -c %a in/A.85N), not 444"
[ "$(head -c 8 in/A.85N)" = '**TI85**' ] || fail "--overwrite: A.85N not replaced"
[ "$(cat outside)" = keep ] || fail "--overwrite: wrote through the link"
[ -L in/B.85N ] || fail "--overwrite: the link was replaced"
expect_err "symbolic link" "link at the target"
chmod 644 in/A.85N && rm -rf in outside

# A file whose checksum does not hold is sent only after a Yes.
cp a.85n bad.85n && printf '\x7f' | dd of=bad.85n bs=1 seek=70 conv=notrunc 2>/dev/null
run "$CLI" "${V[@]}" --vcalc-dump dump send bad.85n
expect_rc 1 "bad checksum"
expect_err "The file 'bad.85n' is damaged: its checksum does not hold." "bad checksum"
[ -z "$(ls dump 2>/dev/null)" ] || fail "bad checksum: sent without a Yes"
run "$CLI" "${V[@]}" --vcalc-dump dump --yes send bad.85n
expect_rc 0 "bad checksum --yes"
rm -rf dump

# The file-size limit: a message, no temporary file, the earlier file kept.
mkdir -p in && echo old >in/BIG.85N
# shellcheck disable=SC2046
ti85_file big.85n BIG $(printf '55 %.0s' $(seq 1500))
RC=0
(ulimit -f 1 && exec "$CLI" "${V[@]}" --vcalc-load big.85n --overwrite receive --dir in) \
    >"$WORK/out" 2>"$WORK/err" </dev/null || RC=$?
expect_rc 1 "ulimit -f"
expect_err "File too large" "ulimit -f"
[ "$(cat in/BIG.85N)" = old ] || fail "ulimit -f: the earlier file was not kept"
[ "$(ls -A in)" = BIG.85N ] || fail "ulimit -f: left $(ls -A in)"
rm -rf in

# A settings file that is a FIFO, a directory, or holds values out of range: reported, no hang.
mkfifo fifo.ini && mkdir dir.ini && printf '[quenbix]\nspeed=70000\n' >range.ini
while IFS='|' read -r file message; do
    RC=0
    timeout 10 "$CLI" --settings "$file" info a.85n >"$WORK/out" 2>"$WORK/err" </dev/null || RC=$?
    expect_rc 0 "settings $file"
    expect_err "$message" "settings $file"
done <<'CASES'
fifo.ini|The settings file fifo.ini is a FIFO; the defaults are used.
dir.ini|The settings file dir.ini is a directory; the defaults are used.
range.ini|gives speed 70000, outside 0 to 65535; 65535 is used.
CASES

# The virtual TI-86 stores a three-part backup; the virtual TI-85 refuses a TI-86 variable, and
# says so in the exit code.
{
    printf '**TI86**'; hex 1a 0c 00; printf '%-42s' 'backup'
    section=(09 00 02 00 1d 01 00 01 00 00 80 02 00 aa aa 01 00 bb 01 00 cc)
    sum=0; for b in "${section[@]}"; do sum=$((sum + 16#$b)); done
    hex $(le16 ${#section[@]}) "${section[@]}" $(le16 $sum)
} >bk.86b
run "$CLI" --cable virtual:ti86 --speed 0 --timeout 5 --vcalc-dump dump send bk.86b
expect_rc 0 "TI-86 backup"
[ -f dump/Backup.86B ] || fail "TI-86 backup: not stored ($(ls dump))"
rm -rf dump
sed 's/\*\*TI85\*\*/**TI86**/' a.85n >a.86n
run "$CLI" "${V[@]}" --vcalc-dump dump send a.86n
expect_rc 1 "TI-86 variable to a TI-85"
expect_err "a variable for another model (machine ID 0x06; this ti85 takes 0x05) was refused" \
    "TI-86 variable to a TI-85"
[ -z "$(ls dump 2>/dev/null)" ] || fail "TI-86 variable to a TI-85: stored $(ls dump)"

finish
