# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the quenbix-cli shell tests: sourced, never run by itself.
# Usage in a test: source "$(dirname "$0")/common.bash" "$1"
set -u
CLI=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[ -x "$CLI" ] || { echo "no quenbix-cli at $1" >&2; exit 1; }
FIXTURES=$(cd "$(dirname "${BASH_SOURCE[0]}")/../fixtures/files" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FAILS=0

fail() { echo "FAIL: $*" >&2; FAILS=$((FAILS + 1)); }

# run CMD...: runs it with stdout in $WORK/out, stderr in $WORK/err, the exit code in RC.
run() {
    RC=0
    "$@" >"$WORK/out" 2>"$WORK/err" </dev/null || RC=$?
}

expect_rc() { [ "$RC" -eq "$1" ] || fail "$2: exit code $RC, expected $1 (stderr: $(head -c 600 "$WORK/err"))"; }
expect_err() { grep -qF -- "$1" "$WORK/err" || fail "$2: stderr lacks '$1' (stderr: $(head -c 600 "$WORK/err"))"; }
expect_out() { grep -qF -- "$1" "$WORK/out" || fail "$2: stdout lacks '$1' (stdout: $(head -c 600 "$WORK/out"))"; }

# hex BYTES...: writes the bytes given as two-digit hex numbers.
hex() { local b; for b in "$@"; do printf "\\x$b"; done; }

# le16 N: N as two hex bytes, low byte first.
le16() { printf '%02x %02x' $(($1 & 255)) $((($1 >> 8) & 255)); }

# ti85_file PATH NAME HEXDATA...: a TI-85 file holding one real-number variable (type 0)
# named NAME with the given data bytes.
ti85_file() {
    local path=$1 name=$2; shift 2
    local -a data=("$@") section=()
    local n=${#name} d=${#data[@]} i sum=0 b
    local hl=$((4 + n))
    section+=("$(printf %02x $hl)" 00 $(le16 $d) 00 "$(printf %02x $n)")
    for ((i = 0; i < n; i++)); do section+=("$(printf %02x "'${name:i:1}")"); done
    section+=($(le16 $d) "${data[@]}")
    for b in "${section[@]}"; do sum=$((sum + 16#$b)); done
    {
        printf '**TI85**'; hex 1a 0c 00
        printf '%-42s' 'made by the quenbix-cli tests'
        hex $(le16 ${#section[@]})
        hex "${section[@]}"
        hex $(le16 $((sum & 65535)))
    } >"$path"
}

finish() {
    if [ "$FAILS" -ne 0 ]; then
        echo "$FAILS check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}
