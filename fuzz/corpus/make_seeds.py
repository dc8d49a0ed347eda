#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: small conversations as a calculator sends them
(receive_fuzz: a command byte, an answers byte, then the calculator's bytes) and small settings
files. Run it in this directory; the seeds are checked in."""
import os
import struct


def csum(b):
    return sum(b) & 0xFFFF


def pkt(mid, cmd, data=None):
    if data is None:
        return bytes([mid, cmd, 0, 0])
    return bytes([mid, cmd]) + struct.pack("<H", len(data)) + data + struct.pack("<H", csum(data))


def ack(mid):
    return pkt(mid, 0x56)


def eot(mid):
    return pkt(mid, 0x92)


def variable(mid, header, parts):
    out = pkt(mid, 0x06, header) + ack(mid)
    for p in parts:
        out += pkt(mid, 0x15, p)
    return out


def ti85_header(name, type_, size):
    return struct.pack("<H", size) + bytes([type_, len(name)]) + name


def ti89_header(full, type_, size):
    return struct.pack("<I", size + 2) + bytes([type_, len(full)]) + full + b"\0"


def ti89_data(data):
    return b"\0\0\0\0" + struct.pack(">H", len(data)) + data


def write(directory, name, data):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


R = "receive"
YES = 4
write(R, "ti85_var", bytes([0, YES]) + variable(0x85, ti85_header(b"ABC", 0, 3), [b"\1\2\3"]) + eot(0x85))
write(R, "ti85_two_vars", bytes([0, YES])
      + variable(0x85, ti85_header(b"A", 0, 1), [b"\7"])
      + variable(0x85, ti85_header(b"BB", 12, 2), [b"hi"]) + eot(0x85))
write(R, "ti83_program", bytes([0, YES])
      + variable(0x83, struct.pack("<H", 2) + b"\x05PROG\0\0\0\0", [b"\1\2"]) + eot(0x83))
write(R, "ti86_backup", bytes([0, YES])
      + variable(0x86, struct.pack("<H", 2) + b"\x1d" + struct.pack("<HH", 1, 1) + b"\0\x80",
                 [b"\xaa\xaa", b"\xbb", b"\xcc"]))
write(R, "ti89_var", bytes([0, YES | 1])
      + variable(0x89, ti89_header(b"main\\abc", 0x0C, 3), [ti89_data(b"xyz")]) + eot(0x89))
write(R, "ti85_group", bytes([1, YES])
      + variable(0x85, ti85_header(b"A", 0, 1), [b"\7"])
      + variable(0x85, ti85_header(b"CC", 4, 2), [b"\1\2"]) + eot(0x85))
write(R, "ti83_group_backup", bytes([1, YES])
      + variable(0x83, struct.pack("<H", 2) + b"\x13" + struct.pack("<HH", 1, 1) + b"\0\0\0\0",
                 [b"\1\1", b"\2", b"\3"]))
write(R, "ti89_group", bytes([1, YES])
      + variable(0x98, ti89_header(b"main\\a", 0x00, 2), [ti89_data(b"\x40\x01")])
      + variable(0x98, ti89_header(b"prog\\c", 0x12, 1), [ti89_data(b"\x05")]) + eot(0x98))
# A machine ID without a naming rule (the save prompt names it), with a backup's type code.
write(R, "unknown_model_type15", bytes([0, YES])
      + variable(0x84, ti85_header(b"A", 15, 1), [b"\7"]) + eot(0x84))
screen85 = bytes(range(256)) * 4
write(R, "ti85_screen", bytes([2, 0]) + ack(0x85) + bytes([0x85, 0x15]) + struct.pack("<H", 1024)
      + screen85 + struct.pack("<H", csum(screen85)))
screen89 = bytes(i * 7 & 0xFF for i in range(3840))
write(R, "ti89_screen_clipped", bytes([2, 2]) + ack(0x98) + bytes([0x98, 0x15])
      + struct.pack("<H", 3840) + screen89 + struct.pack("<H", csum(screen89)))

S = "settings"
write(S, "full.ini", b"[quenbix]\nspeed=500\nportnum=4\nti89sendfold=0\nti89tofold=1\n"
      b"ti89menuonly=0\nti89save92=1\nti89clipss=0\nti86backup=1\ninvert_lines=0\n"
      b"calc_type=8\nti89folder=prog\nstart_dir=/home/u/ti\n")
write(S, "odd.ini", b"; comment\n[Other]\nspeed=1\n\n[QUENBIX]\r\nspeed = 0x10\nportnum=-1\n"
      b"calc_type=300\nti89folder=\"abcdefghij\"\nstart_dir=\n")
write(S, "range.ini", b"[quenbix]\nspeed=70000\nportnum=0x100000004\nti89tofold=65536\n")

# request_fuzz: a request byte (0 ls, 1 get, 2 get --group, 3 backup), a model index (0 TI-83,
# 1 TI-86, 2 TI-89), an answers byte, then what the calculator sends to the PC's requests.
Q = "request"
KEEP = 16


def ti83_entry(name, type_, size):
    return struct.pack("<H", size) + bytes([type_]) + name.ljust(8, b"\0")


def ti83_listing(entries):
    out = ack(0x83) + pkt(0x83, 0x15, struct.pack("<H", 20000))
    for e in entries:
        out += pkt(0x83, 0x06, e)
    return out + eot(0x83)


def ti83_answer(header, data):
    return ack(0x83) + pkt(0x83, 0x06, header) + ack(0x83) + pkt(0x83, 0x15, data)


def ti89_listing(entries):
    info = struct.pack("<I", len(entries)) + bytes([0x1A, 4]) + b"main\3"
    return (ack(0x98) + pkt(0x98, 0x06, info) + ack(0x98) + pkt(0x98, 0x15, b"\0\0\0\0" + entries)
            + eot(0x98))


def ti89_entry(name, type_, attribute, size):
    return name.ljust(8, b"\0") + bytes([type_, attribute]) + struct.pack("<I", size)


a83 = ti83_entry(b"A", 5, 2)
b83 = ti83_entry(b"B", 5, 1)
write(Q, "ti83_ls", bytes([0, 0, 0]) + ti83_listing([a83, b83]))
write(Q, "ti83_get", bytes([1, 0, YES]) + ti83_listing([a83, b83])
      + ti83_answer(a83, b"\1\2") + ti83_answer(b83, b"\3"))
write(Q, "ti83_group_partial", bytes([2, 0, YES | KEEP]) + ti83_listing([a83, b83])
      + ti83_answer(a83, b"\1\2"))
write(Q, "ti83_backup", bytes([3, 0, YES]) + ack(0x83)
      + variable(0x83, struct.pack("<H", 2) + b"\x13" + struct.pack("<HH", 1, 1) + b"\0\0",
                 [b"\1\1", b"\2", b"\3"]))
write(Q, "ti86_ls", bytes([0, 1, 0]) + ack(0x86) + pkt(0x86, 0x15, b"\1\0\0")
      + pkt(0x86, 0x06, struct.pack("<H", 3) + b"\x12\1A       ") + eot(0x86))
folders = ti89_entry(b"main", 0x1F, 0, 1)
write(Q, "ti89_group", bytes([2, 2, YES]) + ti89_listing(folders)
      + ti89_listing(folders + ti89_entry(b"a", 0x2D, 0, 3))
      + ack(0x98) + pkt(0x98, 0x06, ti89_header(b"a", 0x2D, 3)) + ack(0x98)
      + pkt(0x98, 0x15, ti89_data(b"xyz")) + eot(0x98))
