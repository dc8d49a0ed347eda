#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and shows the program at work on the virtual calculator.
set -euo pipefail
QUENBIX_ROOT=$(cd "$(dirname "$0")" && pwd)
source "$QUENBIX_ROOT/scripts/setup.sh"
quenbix_install_missing
quenbix_build "$QUENBIX_ROOT/build" -DCMAKE_BUILD_TYPE=Release -DQUENBIX_TESTS=OFF
CLI="$QUENBIX_ROOT/build/quenbix-cli"

# The main job: files sent to the virtual calculator and received back, a screen shot, and
# the files looked at, all without a cable. --speed 0: the virtual cable needs no delay;
# --timeout: a fault shows as a message instead of a wait for ever. What the tour makes is kept
# in a folder of its own under out/, named at the end.
DEMO=$QUENBIX_ROOT/out/tour-$(date +%Y%m%d-%H%M%S)
mkdir -p "$DEMO"
cd "$DEMO"
mkdir sent received

# ti85_real NAME HEX...: a TI-85 file of one real number variable, made byte by byte.
ti85_real() {
    local name=$1; shift
    local -a section=("$(printf %02x $((4 + ${#name})))" 00 0a 00 00 "$(printf %02x ${#name})")
    local i b sum=0
    for ((i = 0; i < ${#name}; i++)); do section+=("$(printf %02x "'${name:i:1}")"); done
    section+=(0a 00 "$@")
    for b in "${section[@]}"; do sum=$((sum + 16#$b)); done
    {
        printf '**TI85**\x1a\x0c\x00%-42s' 'a sample made by run.sh'
        printf "\\x$(printf %02x ${#section[@]})\\x00"
        for b in "${section[@]}"; do printf "\\x$b"; done
        printf "\\x$(printf %02x $((sum & 255)))\\x$(printf %02x $(((sum >> 8) & 255)))"
    } >"$name.85n"
}
ti85_real X 00 80 31 41 59 26 53 58 97 93
ti85_real Y 00 80 27 18 28 18 28 45 90 45
ti85_real R 00 81 42 00 00 00 00 00 00 00
SAMPLES=("$DEMO"/*.85n)
FIXTURE="$QUENBIX_ROOT/tests/fixtures/files/ti85_single.85n"
[ -f "$FIXTURE" ] && SAMPLES+=("$FIXTURE")
step() { printf '\n== %s\n' "$*"; }

# next_steps: where the programs and the tour's files are, and what to try next.
next_steps() {
    cat <<TEXT

What the tour made is kept in $DEMO
  (the sample files, sent/ as the virtual calculator received them, received/ as they came
  back, with the group file, and the screen shot).
The programs are $QUENBIX_ROOT/build/quenbix-cli and $QUENBIX_ROOT/build/quenbix;
cmake --install build installs them (with their manual pages) under /usr/local.
Try next:
  $QUENBIX_ROOT/build/quenbix-cli --help
  $QUENBIX_ROOT/build/quenbix-cli --cable virtual:ti89 --vcalc-load $QUENBIX_ROOT/tests/fixtures/files/ti89_group.89g ls
  $QUENBIX_ROOT/build/quenbix-cli info $DEMO/received/*
  $QUENBIX_ROOT/build/quenbix-cli probe --device /dev/ttyUSB0     (with a cable and a calculator)
  $QUENBIX_ROOT/build/quenbix   (the desktop program; right-click the window for the cable and the settings)
TEXT
}

# With a display, the desktop program on the virtual calculator, with a settings file of its
# own (the user's settings are not touched); ./run.sh --cli runs the command-line tour instead.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${1:-}" != "--cli" ]; then
    step "quenbix, the desktop program, on the virtual calculator (a TI-85); close it to end"
    mkdir -p "$DEMO/.config/quenbix"
    printf '[quenbix]\nspeed=0\ncable=virtual:ti85\nstart_dir=%s/*.8??\n' "$DEMO" \
        >"$DEMO/.config/quenbix/quenbix.ini"
    echo "Double-click a file to send it, Receive to get it back, Screen Shot for the clipboard."
    XDG_CONFIG_HOME="$DEMO/.config" "$QUENBIX_ROOT/build/quenbix"
    next_steps
    exit 0
fi

# --settings /dev/null: the defaults, whatever the user's own settings file holds.
VCALC=(--cable virtual:ti85 --speed 0 --timeout 10 --settings /dev/null)

step "quenbix-cli info on the sample files"
"$CLI" info "${SAMPLES[@]}" || true

step "send ${#SAMPLES[@]} files to the virtual calculator (a TI-85); what it received:"
"$CLI" "${VCALC[@]}" -q --vcalc-dump "$DEMO/sent" send "${SAMPLES[@]}"
ls "$DEMO/sent"

step "receive them back from the virtual calculator (it sends what it holds)"
LOAD=()
for f in "${SAMPLES[@]}"; do LOAD+=(--vcalc-load "$f"); done
"$CLI" "${VCALC[@]}" "${LOAD[@]}" receive --dir "$DEMO/received"

step "receive them as one group file (the extension follows the model)"
(cd "$DEMO/received" && "$CLI" "${VCALC[@]}" -q "${LOAD[@]}" receive-group all)

step "the packets of one variable sent, as --trace shows them"
"$CLI" "${VCALC[@]}" -q --trace send "$DEMO/X.85n" 2>&1 | grep -E '^(PC|calc)'

step "a screen shot of the virtual calculator as a TI-89, scaled 2x"
SHOT=screen.png
TI89=(--cable virtual:ti89 --speed 0 --timeout 10 --settings /dev/null -q)
"$CLI" "${TI89[@]}" screenshot -o "$DEMO/$SHOT" --scale 2 2>/dev/null ||
    { SHOT=screen.pbm; "$CLI" "${TI89[@]}" screenshot -o "$DEMO/$SHOT"; }
if [ "$SHOT" = screen.png ]; then
    size=$(od -An -tu1 -j16 -N8 "$DEMO/$SHOT" | awk '{print $3 * 256 + $4 " x " $7 * 256 + $8}')
    echo "$SHOT: $size pixels, $(wc -c <"$DEMO/$SHOT") bytes"
else
    echo "$SHOT: $(head -c 12 "$DEMO/$SHOT" | sed -n 2p) pixels"
fi

step "info on what came back"
"$CLI" info "$DEMO"/received/*

step "the bytes sent and received match:"
same=0
for f in "$DEMO"/received/*.85?; do
    n=$(basename "$f")
    [ "${n##*.}" = 85G ] && continue
    if cmp -s <(tail -c +54 "$f") <(tail -c +54 "$DEMO/sent/$n"); then
        echo "  $n: same variable as sent"
        same=$((same + 1))
    else
        echo "  $n: DIFFERS"
    fi
done

printf '\nDone, with no cable: %d files sent, %d received back unchanged, a group file, a screen shot.\n' \
    "${#SAMPLES[@]}" "$same"
next_steps
