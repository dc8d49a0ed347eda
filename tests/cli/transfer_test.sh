# SPDX-License-Identifier: GPL-3.0-or-later
# quenbix-cli's transfers against the virtual calculator: send, receive, receive-group and
# screenshot, checked by the bytes of the files on both ends.
source "$(dirname "$0")/common.bash" "$1"
cd "$WORK"
ti85_file a.85n A 00 80 10 00 00 00 00 00 00 00
ti85_file b.85n BB 00 81 25 00 00 00 00 00 00 00
# The timeout keeps a broken calculator from hanging the test.
V=(--cable virtual:ti85 --speed 0 --timeout 10)

# same_variable FILE1 FILE2: the same data section and checksum (the comments may differ).
same_variable() { cmp -s <(tail -c +54 "$1") <(tail -c +54 "$2") || fail "$3: $1 and $2 differ"; }

# Send one file, then two: the calculator holds exactly what was sent.
run "$CLI" "${V[@]}" --vcalc-dump sent1 send a.85n
expect_rc 0 "send one"
expect_err "Sending a.85n" "send one"
[ "$(ls sent1 | wc -l)" -eq 1 ] || fail "send one: the calculator holds $(ls sent1)"
same_variable a.85n "sent1/$(ls sent1)" "send one"

run "$CLI" "${V[@]}" --trace --vcalc-dump sent2 send a.85n b.85n
expect_rc 0 "send two"
[ "$(ls sent2 | wc -l)" -eq 2 ] || fail "send two: the calculator holds $(ls sent2)"
expect_err "PC -> calc VAR len 5:" "send --trace"
expect_err "calc -> PC ACK" "send --trace"
expect_err "PC -> calc EOT" "send --trace: the batch ends with the end of transmission"

# Options may stand after the command word; -q silences the status lines.
run "$CLI" send a.85n -q "${V[@]}"
expect_rc 0 "send -q"
[ ! -s "$WORK/err" ] || fail "send -q: stderr not empty: $(cat "$WORK/err")"

# Receive what the calculator holds: one file per variable, named after it, listed on stdout.
mkdir got
run "$CLI" "${V[@]}" --vcalc-load a.85n --vcalc-load b.85n receive --dir got
expect_rc 0 "receive"
[ "$(ls got | wc -l)" -eq 2 ] || fail "receive: got $(ls got)"
[ "$(sort "$WORK/out" | tr '\n' ' ')" = "$(ls -d got/* | tr '\n' ' ')" ] ||
    fail "receive: stdout should list the 2 files: $(cat "$WORK/out")"
for f in got/*; do
    case "$(tail -c +62 "$f" | head -c 2)" in
        A*) same_variable a.85n "$f" "receive A" ;;
        BB) same_variable b.85n "$f" "receive BB" ;;
        *) fail "receive: unexpected file $f" ;;
    esac
done

# The same again: existing files are kept unless --overwrite.
first=$(ls got | head -1)
printf 'keep me' >"got/$first"
run "$CLI" "${V[@]}" --vcalc-load a.85n --vcalc-load b.85n receive --dir got
expect_rc 1 "receive over existing files"
expect_err "exists" "receive over existing files"
[ "$(cat "got/$first")" = "keep me" ] || fail "receive: an existing file was replaced without --overwrite"
run "$CLI" "${V[@]}" --vcalc-load a.85n --vcalc-load b.85n receive --dir got --overwrite
expect_rc 0 "receive --overwrite"
! cmp -s <(printf 'keep me') "got/$first" || fail "receive --overwrite: the file was not replaced"

# A group: both variables in one file, with the model's group extension added.
run "$CLI" "${V[@]}" --vcalc-load a.85n --vcalc-load b.85n receive-group all
expect_rc 0 "receive-group"
[ -f all.85G ] || fail "receive-group: no all.85G ($(ls))"
expect_out "all.85G" "receive-group"
# Sending the group back gives the calculator both variables again.
run "$CLI" "${V[@]}" --vcalc-dump regroup send all.85G
expect_rc 0 "send group"
[ "$(ls regroup | wc -l)" -eq 2 ] || fail "send group: the calculator holds $(ls regroup)"

# TI-89: the folder option renames on the way; an acknowledge with a length and no data is
# traced as one packet; a group is received a variable a file.
FIX=$FIXTURES
V89=(--cable virtual:ti89 --speed 0 --timeout 10)
run "$CLI" "${V89[@]}" --trace --ti89-folder prog --vcalc-dump sent89 send "$FIX/ti89_single.89p"
expect_rc 0 "send ti89"
expect_err "Sending $FIX/ti89_single.89p: prog\\abc..." "send ti89 --ti89-folder"
expect_err "calc -> PC ACK len 4096: 98 56 00 10" "send ti89 --trace"
run "$CLI" info sent89/*
expect_out 'prog\abc  type 0x12' "send ti89: the calculator holds it in folder prog"
mkdir got89
run "$CLI" "${V89[@]}" --vcalc-load "$FIX/ti89_group.89g" receive --dir got89
expect_rc 0 "receive ti89"
[ "$(ls got89 | tr '\n' ' ')" = "a.89E b.89T c.89P " ] || fail "receive ti89: got $(ls got89)"

# A backup needs a name: without --save-as and without a terminal nothing is saved.
mkdir bk
V82=(--cable virtual:ti82 --speed 0 --timeout 10 --vcalc-load "$FIX/ti82_backup.82b")
run "$CLI" "${V82[@]}" receive --dir bk
expect_rc 1 "backup without a name"
expect_err "Save backup as: no file name given (name it with --save-as NAME)" "backup without a name"
[ -z "$(ls -A bk)" ] || fail "backup without a name: wrote $(ls -A bk)"
run "$CLI" "${V82[@]}" receive --dir bk --save-as mine.82b
expect_rc 0 "backup --save-as"
same_variable "$FIX/ti82_backup.82b" bk/mine.82b "backup --save-as"

# Screen shots: PBM of the TI-85's 128 x 64 screen, PNG scaled.
run "$CLI" "${V[@]}" screenshot -o shot.pbm
expect_rc 0 "screenshot pbm"
[ "$(head -c 10 shot.pbm | od -An -c | tr -d ' ')" = 'P4\n12864\n' ] || fail "screenshot: PBM header $(head -c 10 shot.pbm | od -An -c)"
[ "$(wc -c <shot.pbm)" -eq $((10 + 16 * 64)) ] || fail "screenshot: PBM size $(wc -c <shot.pbm)"
expect_err "Screen saved to shot.pbm" "screenshot pbm"

run "$CLI" --cable virtual:ti89 --speed 0 --timeout 10 screenshot -o shot.png --scale 2
if grep -qF "built without Qt" "$WORK/err"; then
    echo "PNG not checked: this build has no Qt"
else
    expect_rc 0 "screenshot png"
    [ "$(head -c 8 shot.png | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "screenshot: not a PNG"
    # IHDR: width 480, height 256 (the TI-89's 240 x 128, scaled by 2).
    [ "$(od -An -tx1 -j16 -N8 shot.png | tr -d ' ')" = 000001e000000100 ] ||
        fail "screenshot: PNG size $(od -An -tx1 -j16 -N8 shot.png)"
    # The PNG shows the pixels the PBM does (a 0 bit black in both), where ImageMagick is there.
    run "$CLI" "${V[@]}" screenshot -o shot.png --overwrite
    if command -v convert >/dev/null; then
        [ "$(convert shot.png -depth 8 gray:- | md5sum)" = "$(convert shot.pbm -depth 8 gray:- | md5sum)" ] ||
            fail "screenshot: the PNG's pixels differ from the PBM's"
    fi
fi

finish
