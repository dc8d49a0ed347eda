# SPDX-License-Identifier: GPL-3.0-or-later
# A class set names each calculator's folder by the ID the calculator tells, or by the student
# the class list gives that ID; an ID that is missing, hostile or never comes costs the transfer
# nothing, and the summary says why the ID is not known.
source "$(dirname "$0")/common.bash" "$1"
cd "$WORK"
PROG=$FIXTURES/ti83p_hello.8xp
PROG89=$FIXTURES/ti89_single.89p

# Whether a fetched file holds the variable of the one loaded (the comment is the fetch's own).
same() { cmp -s <(tail -c +54 "$1") <(tail -c +54 "$2"); }
# A table's row, its columns apart by any number of spaces.
expect_row() { grep -qE -- "$2" "$WORK/$1" || fail "$3: $1 lacks a row like '$2' ($(head -c 900 "$WORK/$1"))"; }

# Distinct virtual calculators, on the link port and over USB, each in the folder of its ID.
run "$CLI" --json --cable 'virtual:ti84p*2' --cable 'virtual-usb:ti84p' --vcalc-load "$PROG" \
    get --all --dir ids
expect_rc 0 "get --all by ID"
for folder in virtual-ti84p-01_0B32C-CE301-1821 virtual-ti84p-02_0B32C-CE401-1822 \
    virtual-usb-ti84p_0B32C-CE301; do
    same "ids/$folder/HELLO.8xp" "$PROG" || fail "get --all by ID: $folder ($(find ids))"
done
expect_out '"calculator_id": "0B32C-CE401-1822"' "get --all by ID: the JSON"
expect_row err "^virtual:ti84p#02 +0B32C-CE401-1822 +done" "get --all by ID: the summary"

# The class list by ID: any case, with or without dashes; over USB the first ten digits of
# the ID the link port tells are the same calculator.
printf '0b32c-ce401-1822  Ada Lovelace\n0B32CCE301  Grace Hopper\nFFFFF-FFFFF-FFFF Nobody\n' >class.txt
run "$CLI" --cable 'virtual:ti84p*2' --cable 'virtual-usb:ti84p' --class-list class.txt \
    --vcalc-load "$PROG" get --all --dir students
expect_rc 0 "class list by ID"
for folder in Ada_Lovelace Grace_Hopper Grace_Hopper-2; do
    same "students/$folder/HELLO.8xp" "$PROG" || fail "class list by ID: $folder ($(find students))"
done
expect_row err "^Ada Lovelace +virtual:ti84p#02 +0B32C-CE401-1822 +done" "class list by ID: the summary"
expect_err "names the ID FFFFF-FFFFF-FFFF (Nobody), which no calculator told" "class list by ID: unmatched"

# ls of a set: the ID beside each calculator's lines.
run "$CLI" --cable 'virtual:ti84p*2' --vcalc-load "$PROG" ls
expect_rc 0 "ls by ID"
expect_row out "^CALCULATOR +ID +NAME" "ls by ID: the heading"
expect_row out "^virtual:ti84p#02 +0B32C-CE401-1822 +HELLO" "ls by ID: the table"

# Faults of the ID alone, on either port: the transfer is whole, the folder is named by the
# cable, the summary says why the ID is not known. silent-id never answers: the --timeout of 30 s
# does not hold it, the ID request's own bound ends it.
while read -r cable fault why; do
    name="$cable $fault"
    run timeout 25 "$CLI" --timeout 30 --cable "$cable*2" --vcalc-load "$PROG" \
        --vcalc-fault "$fault" get --all --dir "f-$fault"
    expect_rc 0 "$name"
    folder=f-$fault/${cable/:/-}-02
    same "$folder/HELLO.8xp" "$PROG" || fail "$name: the file ($(find "f-$fault"))"
    grep "^ID not known for $cable#01, $cable#02: " "$WORK/err" | grep -qF "$why" ||
        fail "$name: why ($(tail -2 "$WORK/err"))"
    rm -rf "f-$fault"
done <<'EOF'
virtual:ti84p no-id-list It has no ID list
virtual:ti84p oversized-id an ID list of 300 bytes
virtual:ti84p silent-id No whole answer to the ID request within 3 s
virtual-usb:ti84p oversized-id holds 300 bytes
virtual-usb:ti84p silent-id No whole answer to the ID request within 3 s
EOF

# A hostile ID told twice ('/', '..', control bytes): two folders of their own, inside --dir.
run "$CLI" --cable 'virtual:ti89t*2' --vcalc-load "$PROG89" --vcalc-fault unsafe-id \
    get --all --dir hostile
expect_rc 0 "a hostile ID twice"
[ "$(find hostile -mindepth 1 -type d | wc -l)" -eq 2 ] || fail "a hostile ID twice: $(find hostile)"
for folder in virtual-ti89t-01_etc_2J virtual-ti89t-02_etc_2J; do
    same "hostile/$folder/abc.89P" "$PROG89" || fail "a hostile ID twice: $folder ($(find hostile))"
done
[ -z "$(find "$WORK" -name etc)" ] || fail "a hostile ID twice: a folder outside"
expect_err "tells the ID ../etc/??[2J.. as" "a hostile ID twice: the note"
grep -q $'\x1b' "$WORK/err" && fail "a hostile ID twice: a control byte reached the terminal"

# The ID is asked only where the calculator can answer it: not for a receive on the link port
# (it is in its link menu), and never of a model without one.
run "$CLI" --cable 'virtual:ti84p*2' --vcalc-load "$PROG" receive --dir r
expect_rc 0 "receive"
expect_err "ID not known for virtual:ti84p#01, virtual:ti84p#02: Not asked" "receive: not asked"
same r/virtual-ti84p-02/HELLO.8xp "$PROG" || fail "receive: the folder of the cable ($(find r))"
run "$CLI" --cable 'virtual:ti85*2' screenshot
expect_err "ID not known for virtual:ti85#01, virtual:ti85#02: The TI-85 tells no ID." "TI-85: no ID"

finish
