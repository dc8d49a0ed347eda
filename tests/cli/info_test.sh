# SPDX-License-Identifier: GPL-3.0-or-later
# quenbix-cli info: what calculator files hold, with no cable; damaged files make exit code 1.
source "$(dirname "$0")/common.bash" "$1"
cd "$WORK"
ti85_file a.85n A 00 80 10 00 00 00 00 00 00 00

run "$CLI" info a.85n
expect_rc 0 "info"
expect_out "a.85n: TI-85" "info"
expect_out "checksums hold" "info"
expect_out "A  type 0x00" "info"

run "$CLI" info --json a.85n
expect_rc 0 "info --json"
expect_out '"file": "a.85n"' "info --json"
expect_out '"checksums_ok": true' "info --json"

# A changed data byte breaks the file checksum; a text file is no calculator file; a missing
# file is named. Each makes exit code 1, and the sound file is still described.
cp a.85n bad.85n
printf '\x99' | dd of=bad.85n bs=1 seek=65 conv=notrunc 2>/dev/null
printf 'hello\n' >text.85n
for f in bad.85n text.85n missing.85n; do
    run "$CLI" info a.85n "$f"
    expect_rc 1 "info $f"
    expect_out "a.85n: TI-85" "info $f"
    expect_out "$f" "info $f"
done
run "$CLI" info a.85n bad.85n
expect_out "CHECKSUM WRONG" "info bad.85n"

# The newer models' files: bytes after a TI-83 Plus checksum are a warning (exit 0), a Flash
# application is described, an operating system is marked, a bad Intel HEX record is damage.
run "$CLI" info "$FIXTURES/ti83p_trailing.8xp" "$FIXTURES/two_page_app.8xk" "$FIXTURES/tiny_os.8xu"
expect_rc 0 "info TI-83 Plus and Flash files"
expect_out "ti83p_trailing.8xp: TI-83 Plus/TI-84 Plus (model 35) (product byte 0x00), single" "info 8xp"
expect_out "warning: 3 bytes after the file checksum" "info 8xp"
expect_out "HELLO  type 0x05 (program)  .8xp  5 bytes  version 0x00" "info 8xp"
expect_out "Flash application for the TI-83 Plus/TI-84 Plus family: TwoPage, version 01.02, 60 bytes, 2 pages" "info 8xk"
expect_out "warning: an operating system: send refuses it" "info 8xu"
run "$CLI" info "$FIXTURES/bad_record.8xk"
expect_rc 1 "info bad_record.8xk"
expect_out "Intel HEX record 3: its checksum does not hold" "info bad_record.8xk"

# info needs no cable: a cable that cannot be opened does not matter.
run "$CLI" --device "$WORK/none" info a.85n
expect_rc 0 "info without a cable"

finish
