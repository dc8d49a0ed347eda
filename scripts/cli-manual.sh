#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes quenbix-cli's manual page from its own help: the general --help through help2man, and
# each command's --help as a section of its own.
# Usage: cli-manual.sh QUENBIX_CLI HELP2MAN OUTPUT
set -euo pipefail
cli=$1 help2man=$2 out=$3
mkdir -p "$(dirname "$out")"
include=$(mktemp)
trap 'rm -f "$include"' EXIT

# Text as roff: backslashes escaped, and a line that starts with a control character made plain.
roff_text() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

{
    echo "[COMMANDS]"
    for command in $("$cli" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p'); do
        echo ".SS $command"
        echo ".nf"
        "$cli" "$command" --help | sed -e '/^Global options/,$d' | roff_text
        echo ".fi"
    done
    cat <<'TEXT'
[FILES]
.TP
.I $XDG_CONFIG_HOME/quenbix/quenbix.ini
The settings file shared with the desktop program (else
.IR ~/.config/quenbix/quenbix.ini ).
[SEE ALSO]
.BR quenbix (1)
TEXT
} > "$include"

"$help2man" --no-info --no-discard-stderr --section 1 \
    --name "move files between this computer and a TI graphing calculator" \
    --include "$include" --output "$out.tmp" "$cli"
mv "$out.tmp" "$out"
