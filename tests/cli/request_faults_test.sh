# quenbix-cli's requests against a virtual calculator that goes wrong: a cable cut part way
# (after so many bytes from the calculator) leaves no file under the name asked for unless it
# came whole, says so once and exits 1, and --keep-partial keeps what came under a name that
# says so; a damaged answer gives one verdict; a setting the user wrote is named as written.
source "$(dirname "$0")/common.bash" "$1"
cd "$WORK"

# ti83_file PATH NAME TYPE HEXDATA...: a TI-83 file holding one variable of the type code
# TYPE (two hex digits) named NAME, with the given data bytes.
ti83_file() {
    local path=$1 name=$2 type=$3; shift 3
    local -a data=("$@") section=()
    local n=${#name} d=${#data[@]} i sum=0 b
    section+=(0b 00 $(le16 $d) "$type")
    for ((i = 0; i < 8; i++)); do
        if ((i < n)); then section+=("$(printf %02x "'${name:i:1}")"); else section+=(00); fi
    done
    section+=($(le16 $d) "${data[@]}")
    for b in "${section[@]}"; do sum=$((sum + 16#$b)); done
    {
        printf '**TI83**'; hex 1a 0a 00
        printf '%-42s' 'made by the quenbix-cli tests'
        hex $(le16 ${#section[@]})
        hex "${section[@]}"
        hex $(le16 $((sum & 65535)))
    } >"$path"
}

for v in A B C; do ti83_file "$v.83p" "$v" 05 03 00 bb 6d 41; done
V83=(--cable virtual:ti83 --timeout 0.3 --vcalc-load "$WORK/A.83p" --vcalc-load "$WORK/B.83p"
    --vcalc-load "$WORK/C.83p")
V89=(--cable virtual:ti89 --timeout 0.3 --vcalc-load "$FIXTURES/ti89_group.89g")
# Said by the request or by the wait on a packet begun, whichever was waiting.
LOST="did not answer for 0\.3 s|No answer from the calculator .* within 0\.3 s"

# once PATTERN WHAT: a line of stderr matches PATTERN, and only one.
once() {
    local n
    n=$(grep -cE -- "$1" "$WORK/err")
    [ "$n" -eq 1 ] || fail "$2: '$1' said $n times (stderr: $(head -c 600 "$WORK/err"))"
}

# The TI-89 backup (all its variables in one group) cut in the listing, before the first
# variable and after the second: never a Backup.89G.
for cut in 150 250 300; do
    mkdir "b$cut" && cd "b$cut"
    run "$CLI" "${V89[@]}" --vcalc-fault "cut-after-$cut" backup
    expect_rc 1 "backup cut after $cut bytes"
    [ -z "$(ls)" ] || fail "backup cut after $cut bytes left $(ls)"
    [ -s ../out ] && fail "backup cut after $cut bytes printed $(cat ../out)"
    once "$LOST" "backup cut after $cut bytes"
    cd ..
done
grep -qF "Backup.89G was not written: only 2 of the 3 variables came" err ||
    fail "backup cut after 300 bytes: $(cat err)"

# --keep-partial: what came, under a name that says it is partial, whole and readable.
mkdir kept && cd kept
run "$CLI" "${V89[@]}" --vcalc-fault cut-after-300 backup --keep-partial
expect_rc 1 "backup --keep-partial"
[ "$(ls)" = "Backup-partial.89G" ] || fail "backup --keep-partial wrote $(ls)"
expect_out "Backup-partial.89G" "backup --keep-partial: the file written"
run "$CLI" info Backup-partial.89G
expect_out "group, 2 variables, checksums hold" "the partial backup reads back"
cd ..

# The TI-83's variables fetched into one group, cut after the first and the second.
for cut in 100 120 160; do
    mkdir "g$cut" && cd "g$cut"
    run "$CLI" "${V83[@]}" --vcalc-fault "cut-after-$cut" get --all --group g
    expect_rc 1 "get --all --group cut after $cut bytes"
    [ -z "$(ls)" ] || fail "get --all --group cut after $cut bytes left $(ls)"
    expect_err "g.83G was not written" "get --all --group cut after $cut bytes"
    once "$LOST" "get --all --group cut after $cut bytes"
    cd ..
done
mkdir g && cd g
run "$CLI" "${V83[@]}" --vcalc-fault cut-after-160 get --all --group g --keep-partial
expect_rc 1 "get --group --keep-partial"
run "$CLI" info g-partial.83G
expect_out "group, 2 variables, checksums hold" "the partial group reads back"
cd ..

# Each variable into a file of its own: the ones that came are whole; the lost cable is said
# once, not once for each name still to come.
mkdir each && cd each
run "$CLI" "${V83[@]}" --vcalc-fault cut-after-120 get A B C
expect_rc 1 "get A B C cut after the first"
once "$LOST" "get A B C cut after the first"
[ "$(ls)" = "A.83P" ] || fail "get A B C cut after the first left $(ls)"
cd ..

# The same over the socket cable, the program at the other end closing it before, after one
# and after two of the three variables: no Backup.89G, the closed cable said once.
SOCKCALC=${QUENBIX_SOCKET_CALC:-}
if [ -n "$SOCKCALC" ]; then
    for changes in 6000 7000 8000; do
        mkdir "s$changes" && cd "s$changes"
        "$SOCKCALC" ti89 "$PWD/c.sock" "$PWD/dump" "$FIXTURES/ti89_group.89g" \
            --close-after "$changes" 2>/dev/null &
        peer=$!
        for _ in $(seq 100); do [ -S c.sock ] && break; sleep 0.05; done
        run "$CLI" --cable "socket:$PWD/c.sock" --model ti89 --timeout 2 backup
        kill "$peer" 2>/dev/null || true
        wait "$peer" 2>/dev/null || true
        expect_rc 1 "backup, socket closed after $changes line changes"
        [ -e Backup.89G ] && fail "backup, socket closed after $changes line changes: Backup.89G"
        expect_err "Backup.89G was not written" "backup, socket closed after $changes"
        once "closed the cable" "backup, socket closed after $changes"
        cd ..
    done
fi

# probe answered by a damaged version packet: that verdict alone, and exit 1.
run "$CLI" --cable virtual:ti89 --vcalc-fault wrong-checksum probe
expect_rc 1 "probe with a damaged version answer"
expect_err "version answer arrived damaged" "probe with a damaged version answer"
grep -qF "told no version" out && fail "probe with a damaged version answer: $(cat out)"

# Settings: a number beyond 64 bits as written; a cable of the settings file named with it.
printf '[quenbix]\nspeed=123456789012345678901234567890\ncable=virtual:ti99\n' >s.ini
run "$CLI" --settings s.ini ls
expect_rc 1 "a settings file naming an unknown virtual calculator"
expect_err "gives speed 123456789012345678901234567890, outside" "a number beyond 64 bits"
expect_err "The settings file s.ini gives cable=virtual:ti99: unknown virtual calculator" \
    "a cable of the settings file"

finish
