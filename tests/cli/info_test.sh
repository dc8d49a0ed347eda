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

# info needs no cable: a cable that cannot be opened does not matter.
run "$CLI" --device "$WORK/none" info a.85n
expect_rc 0 "info without a cable"

finish
