# SPDX-License-Identifier: GPL-3.0-or-later
# Every --json output parses, whatever bytes a calculator's names and folders or a file's name
# hold (and the ls table keeps its columns): each byte value from 1 to 255 goes through a TI-89's folders and names, listed from the
# virtual calculator (ls) and read from the file (info), and through the name of a file.
source "$(dirname "$0")/common.bash" "$1"
command -v python3 >/dev/null || { echo "python3 is missing: skipped"; exit 0; }
cd "$WORK"

# A TI-89 group file: 32 folders of one variable each; the names' 8 bytes hold every byte value
# from 1 to 255 (a name ends at a zero byte), and so do the folders', but for the '\' that
# parts a folder from a name on the link.
python3 - <<'PY'
import struct
values = list(range(1, 256)) + [0x41]
chunks = [bytes(values[i:i + 8]) for i in range(0, 256, 8)]
names = chunks[16:] + chunks[:16]
entries, packets, pos = [], [], 0
for folder, name in zip(chunks, names):
    folder = folder.replace(b"\\", b"A")
    data = b"\0\0\0\0" + struct.pack(">H", 2) + b"\x40\x01"
    entries.append((pos, folder, 0x1F, 1))
    entries.append((pos, name, 0x00, 0))
    packets.append(data)
    pos += len(data) + 2
start = 66 + 16 * len(entries)
out = b"**TI89**\x01\x00" + b"\0" * 8 + b"made by the json test".ljust(40, b"\0")
out += struct.pack("<H", len(entries))
for off, name, vtype, count in entries:
    out += struct.pack("<I", start + off) + name + bytes([vtype, 0]) + struct.pack("<H", count)
out += struct.pack("<I", start + pos) + b"\xA5\x5A"
for p in packets:
    out += p + struct.pack("<H", sum(p) & 0xFFFF)
open("all_bytes.89g", "wb").write(out)
# A file name of every byte but '/' (and the zero byte no name can hold), in two halves.
for half in (range(1, 128), range(128, 256)):
    name = bytes(b for b in half if b != ord("/")) + b".85n"
    open(name, "wb").write(b"not a calculator file")
PY

# parse WHAT: stdout must be one JSON document.
parse() {
    python3 -c 'import json, sys; json.load(open(sys.argv[1], encoding="utf-8"))' "$WORK/out" \
        2>"$WORK/parse" || fail "$1: the JSON does not parse: $(tail -1 "$WORK/parse")"
}

run "$CLI" info --json all_bytes.89g
expect_rc 0 "info --json of every byte"
parse "info --json of every byte"
cp "$WORK/out" info.json

V89=(--cable virtual:ti89 --settings /dev/null --vcalc-load all_bytes.89g)
run "$CLI" "${V89[@]}" ls --json
expect_rc 0 "ls --json of every byte"
parse "ls --json of every byte"
cp "$WORK/out" ls.json

# The same variables, rendered the same way in both: folder and name each as a file name shows
# them, the model the same kind of value, the keys in one style.
python3 - info.json ls.json >"$WORK/compare" 2>&1 <<'PY' || fail "info and ls disagree: $(cat "$WORK/compare")"
import json, re, sys
info = json.load(open(sys.argv[1], encoding="utf-8"))[0]
ls = json.load(open(sys.argv[2], encoding="utf-8"))
pairs = lambda vs: sorted((v["folder"], v["name"]) for v in vs)
assert pairs(info["variables"]) == pairs(ls["variables"]), (pairs(info["variables"])[:3], pairs(ls["variables"])[:3])
assert len(ls["variables"]) == 32, len(ls["variables"])
assert type(info["model"]) is type(ls["model"]) and info["model"] == ls["model"], (info["model"], ls["model"])
def keys(node):
    if isinstance(node, dict):
        for k, v in node.items():
            yield k
            yield from keys(v)
    elif isinstance(node, list):
        for v in node:
            yield from keys(v)
odd = [k for k in set(keys(info)) | set(keys(ls)) if not re.fullmatch(r"[a-z0-9_]+", k)]
assert not odd, odd
# Nothing of a name is raw: no '/', no control character.
for folder, name in pairs(ls["variables"]):
    for text in (folder, name):
        assert "/" not in text and not any(ord(c) < 0x20 or ord(c) == 0x7F for c in text), repr(text)
PY

# The table of the same: every column starts at the same place on the screen, whatever the
# bytes of a name its characters take.
run "$CLI" "${V89[@]}" ls
expect_rc 0 "ls of every byte"
python3 - "$WORK/out" >"$WORK/columns" 2>&1 <<'PY' || fail "ls columns slip: $(cat "$WORK/columns")"
import sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
rows = [l for l in lines if " 89E " in l]
assert len(rows) == 32, len(rows)
starts = {l.index(" 89E ") for l in rows} | {lines[0].index(" TYPE ")}
assert len(starts) == 1, [l for l in rows if l.index(" 89E ") != rows[0].index(" 89E ")][:2]
PY

# File names with any byte: info --json says each one's failure in valid JSON.
run "$CLI" info --json ./*.85n
expect_rc 1 "info --json of odd file names"
parse "info --json of odd file names"

# The other --json outputs.
run "$CLI" cables --json
expect_rc 0 "cables --json"
parse "cables --json"
run "$CLI" --cable virtual:ti89 --settings /dev/null probe --json
expect_rc 0 "probe --json"
parse "probe --json"
expect_out '"verdict": "calculator-ready"' "probe --json"
finish
