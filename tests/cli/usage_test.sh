# SPDX-License-Identifier: GPL-3.0-or-later
# quenbix-cli's help and its usage errors (exit code 2), which need no cable.
source "$(dirname "$0")/common.bash" "$1"

run "$CLI" --help
expect_rc 0 "--help"
for word in send receive receive-group screenshot info probe --timeout --cable --vcalc-load; do
    expect_out "$word" "--help"
done

# Per-command help, with the option before or after the command word.
for cmd in send receive receive-group screenshot info probe; do
    run "$CLI" "$cmd" --help
    expect_rc 0 "$cmd --help"
    expect_out "Usage: quenbix-cli $cmd" "$cmd --help"
done
run "$CLI" --help screenshot
expect_out "--scale" "--help screenshot"

run "$CLI" --version
expect_rc 0 "--version"
expect_out "quenbix-cli " "--version"

# Each line: the arguments, then after '|' what the message must say.
while IFS='|' read -r args message; do
    # shellcheck disable=SC2086
    run "$CLI" $args
    expect_rc 2 "$args"
    expect_err "$message" "$args"
    expect_err "Try 'quenbix-cli --help'" "$args"
done <<'CASES'
|no command given
frobnicate|unknown command 'frobnicate'
--frob send x|unknown option '--frob'
send|missing argument
receive-group|missing argument
receive extra|unexpected argument 'extra'
send x --port|option --port needs a value
--port 8 send x|--port takes a port number from 0 to 7
--port -1 send x|--port takes a port number from 0 to 7
--speed 70000 send x|--speed takes a linking delay from 0 to 65535
--timeout 0 send x|--timeout takes a number of seconds above 0
--timeout soon send x|--timeout takes a number of seconds above 0 and at most 31536000 (a year)
--timeout 31536001 send x|at most 31536000 (a year), not '31536001'
--device= send x|--device takes a device file
--cable serial:x send x|--cable takes virtual:MODEL, socket:PATH, gray:DEVICE, silverlink
--port 1 --device /dev/null send x|choose one cable
--ti89-folder abcdefgh send x|at most 7 characters
send x --dir /tmp|option --dir belongs to the receive and get commands
receive --json|option --json belongs to the ls, info, probe and cables commands
screenshot -o shot.jpg|must end in .png or .pbm
screenshot -o shot.pbm --scale 2|--scale works for PNG only
screenshot --scale 17|--scale takes a whole number from 1 to 16
--vcalc-refuse 0 send x|--vcalc-refuse takes a rejection code
--quiet=1 send x|option --quiet takes no value
CASES

# The forms a user may write: options before or after the command word (a command's own
# options too), --opt=value, bundled short options, "--" before a name that starts with '-'.
cd "$WORK"
ti85_file a.85n A 00 80 10 00 00 00 00 00 00 00
cp a.85n ./-a.85n
for args in "--json info a.85n" "info --json a.85n" "info a.85n --json" "info --json -- -a.85n"; do
    # shellcheck disable=SC2086
    run "$CLI" $args
    expect_rc 0 "$args"
    expect_out '"checksums_ok": true' "$args"
done
# -qy: quiet, and Yes to sending a file without the signature.
cat a.85n >unsigned.85n && printf 'X' | dd of=unsigned.85n conv=notrunc status=none
for bundle in -qy -yq; do
    rm -rf dump
    run "$CLI" --cable=virtual:ti85 --speed=0 --timeout=10 "$bundle" --vcalc-dump=dump send unsigned.85n
    expect_rc 0 "$bundle"
    [ -e dump/A.85N ] || fail "$bundle: the file was not sent"
    ! grep -q "Ready" "$WORK/err" || fail "$bundle: status lines despite -q"
done

# A usage error touches no cable: nothing is opened even for a port that does not exist.
run "$CLI" --device /nonexistent/tty send
expect_rc 2 "usage before cable"

finish
