#!/usr/bin/env python3
"""Writes the seed corpora under corpus/ in the layout of fuzz_input.h. Run from this folder."""
import os

DEFAULTS = (b"[Config]\r\nComPort=1\r\nWaitTime=1\r\nFaxNr=\r\nNrTBilReg=0771252525\r\n"
            b"AutoHangUp=0\r\nAutoHangUpSek=30\r\n")
PORTS = b"; modem\r\n[Ports]\r\nCOM1=/dev/ttyUSB0\r\ncom4 = /dev/ttyACM0 \r\n\r\n" + DEFAULTS
ODD = (b"\xef\xbb\xbf[Main]\r\n  Spaced \t=\t  two  words \t\r\nEq=b=c\nEq2==x\rNoEquals\r\n"
       b"DQ=\"  quoted  \"\r\nOneSided=\"abc\r\nDup=first\r\ndup=second\r\n;Commented=yes\r\n"
       b"Nul=ab\x00cd\r\nHigh\xe9=caf\xe9\r\n\r\n[ Second ]\r\n[Sec]tion] junk\r\nKey=sec\r\n"
       b"[NoClose  \r\nKey=no close\r\n[]\r\nKey=empty\r\n[MAIN]\r\nPlain=second\r\n[Last]\r\nKey=end")


def field(text):
    assert len(text) < 256
    return bytes([len(text)]) + text


def save(target, name, data):
    os.makedirs(os.path.join("corpus", target), exist_ok=True)
    with open(os.path.join("corpus", target, name), "wb") as f:
        f.write(data)


for i, (section, keys, text) in enumerate([
        (b"Config", (b"ComPort", b"FaxNr"), DEFAULTS),
        (b"Ports", (b"COM1", b"COM4"), PORTS),
        (b" mAIN ", (b"dup", b";Commented"), ODD),
        (b"sec", (b"Key", b"key"), ODD),
        (b"", (b"Key", b"Nul"), ODD),
        (b"Config", (b"FaxNr", b"Missing"), b""),
]):
    save("ini_reader", f"seed{i}", field(section) + field(keys[0]) + field(keys[1]) + text)

for i, (writes, text) in enumerate([
        ([(b"Config", b"ComPort", b"2")], b""),
        ([(b"Config", b"ComPort", b"1"), (b"Config", b"FaxNr", b" 08 12 "),
          (b"Config", b"AutoHangUpSek", b"5 ")], DEFAULTS),
        ([(b"Ports", b"COM1", b"/dev/ttyS0"), (b"Ports", b"COM2", b"\"x\"")], PORTS),
        ([(b"Main", b"NoEquals", b"v"), (b"main", b"Nul", b""), (b"Main", b"New", b"n")], ODD),
        ([(b"Last", b"Key", b"x"), (b"Last", b"Other", b"y")], ODD),
        ([(b"Config", b"FaxNr", b"08\r\n[Ports]")], DEFAULTS),
]):
    data = bytes([len(writes) - 1])
    for section, key, value in writes:
        data += field(section) + field(key) + field(value)
    save("ini_writer", f"seed{i}", data + text)

for i, text in enumerate([b"1", b" -0x80000000", b"$7fffffff", b"2147483648", b"x", b"0x",
                          b" +12", b"1 ", b"", b"-2147483648", b"X1F", b"00000000000000000012"]):
    save("whole_number", f"seed{i}", text)

# The modem's replies during a call, as spandsp's AT interpreter and a modem's manual give them:
# the echo, results in words and, after ATV0, as numbers, each cut into reads in some way.
for i, (cuts, text) in enumerate([
        (b"", b"ATDT0771252525,,,212121;\r\r\nBUSY\r\n"),
        (b"\x01\x01\x01", b"\r\nOK\r\n\r\nNO CARRIER\r\n"),
        (b"\x05", b"7\r"),
        (b"\x02\x00\x03", b"ATV0\r0\r3\r6\r8\r"),
        (b"", b"\r\nCONNECT 9600/ARQ\r\n\r\nRING\r\n"),
        (b"\x0b", b"\r\nNO DIAL TONE\r\n\r\nNO DIALTONE\r\n\r\nNO ANSWER\r\n\r\nERROR\r\n"),
        (b"", b"+FCERROR\r\n" + b"x" * 100 + b"\r\nBUSY\n"),
]):
    save("modem_reply", f"seed{i}", field(cuts) + text)

# The answers to the probe: which question, the reads, then what came back (spandsp's interpreter,
# the simulated modem, and a modem's manual).
for i, (question, cuts, text) in enumerate([
        (0, b"", b"AT\r\r\nOK\r\n"),
        (1, b"\x04", b"ATI\r\r\n56000\r\n\r\nOK\r\n"),
        (2, b"", b"ATI3\r\r\npelmora-modem simulated Class 1 fax modem\r\n\r\nOK\r\n"),
        (2, b"\x03\x03", b"\r\nU.S. Robotics 56K FAX EXT V5.22.0\r\n\r\nOK\r\n"),
        (3, b"", b"AT+FCLASS=?\r\r\n0,1,1.0\r\n\r\nOK\r\n"),
        (3, b"\x07", b"\r\n0,1,2,2.0,8\r\n\r\nOK\r\n"),
        (3, b"", b"\r\n(0-2)\r\n\r\nOK\r\n"),
        (3, b"", b"\r\nERROR\r\n"),
        (1, b"", b"\r\nRING\r\n\r\nspandsp\r\nhttp://www.soft-switch.org\r\n\r\nOK\r\n"),
]):
    save("modem_probe", f"seed{i}", bytes([question]) + field(cuts) + text)

# A Class 1 modem's side of a reception: pieces of what it says (see the target), from the replies
# to the set-up commands through RING, ATA's CONNECT and the sender's frames, to the hang-up.
def pieces(*parts):
    return b"".join(field(p) for p in parts)


def frame(body):
    stuffed = body.replace(b"\x10", b"\x10\x10")
    return stuffed + b"\x00\x00\x10\x03"


SETUP = [b"OK\r\n", b"\r\nOK\r\n", b"24,48,72,73,74,96,97,98,121,122,145,146\r\nOK\r\n",
         b"\r\nRING\r\n", b"\r\nCONNECT\r\n", b"\r\nCONNECT\r\n", b"\r\nOK\r\n"]
TSI = b"\r\nCONNECT\r\n" + frame(b"\xff\x03\x43" + b" 5252521770".ljust(20)) + b"\r\nOK\r\n"
DCS = b"\r\nCONNECT\r\n" + frame(b"\xff\x13\x83\x00\x46\x78\x00") + b"\r\nOK\r\n"
TCF = b"\r\nCONNECT\r\n" + b"\x00" * 200 + b"\x10\x03\r\nNO CARRIER\r\n"
PAGE = (b"\r\nCONNECT\r\n" + b"\x00\x80\x00\x10\x10\xb2\x59\x01" * 30 +
        b"\x10\x03\r\nNO CARRIER\r\n")
EOP = b"\r\nCONNECT\r\n" + frame(b"\xff\x13\x2f") + b"\r\nOK\r\n"
DCN = b"\r\nCONNECT\r\n" + frame(b"\xff\x13\xfb") + b"\r\nOK\r\n"
for i, parts in enumerate([
        SETUP + [TSI, DCS, TCF, b"OK\r\n", b"\r\nCONNECT\r\n", b"\r\nOK\r\n", PAGE, EOP,
                 b"OK\r\n", b"\r\nCONNECT\r\n", b"\r\nOK\r\n", DCN, b"OK\r\n", b"OK\r\n"],
        SETUP + [b"\r\n+FCERROR\r\n", TSI, b"\r\nNO CARRIER\r\n"],
        [b"ERROR\r\n", b"ERROR\r\n", b"0,2,2.0\r\nOK\r\n"],
        [b"OK\r\n", b"OK\r\n", b"OK\r\n", b"CONNECT\r\n", b"OK\r\n", b"\x10\x10\x10"],
]):
    save("class1_modem", f"seed{i}", pieces(*[p[j:j + 200] for p in parts
                                              for j in range(0, len(p), 200)]))


# Page files: a small bilevel TIFF, uncompressed, of one or two pages; and a truncated one.
def tiff(pages, width=16, height=4):
    import struct
    out = bytearray(b"II*\x00")
    ifd_offsets = []
    data = []
    offset = 8
    for p in range(pages):
        rows = bytes(([0xF0, 0x0F] * (width // 16)) * height)
        data.append((offset, rows))
        offset += len(rows)
    out += struct.pack("<I", offset)
    for _, rows in data:
        out += rows
    for p in range(pages):
        entries = [(256, 3, 1, width), (257, 3, 1, height), (258, 3, 1, 1), (259, 3, 1, 1),
                   (262, 3, 1, 0), (273, 4, 1, data[p][0]), (277, 3, 1, 1), (278, 3, 1, height),
                   (279, 4, 1, len(data[p][1]))]
        nxt = len(out) + 2 + 12 * len(entries) + 4
        out += struct.pack("<H", len(entries))
        for tag, typ, count, value in entries:
            out += struct.pack("<HHII", tag, typ, count, value)
        out += struct.pack("<I", nxt if p + 1 < pages else 0)
    return bytes(out)


for i, (page, text) in enumerate([(1, tiff(1)), (2, tiff(2)), (1, tiff(2)[:60])]):
    save("page_file", f"seed{i}", bytes([page]) + text)

# Lock files as programs leave them: how often the rest repeats, the first bytes, then the rest.
# cu and efax write ten digits and a newline, minicom adds its name and the user's, older programs
# the binary number; and what no program should leave.
for i, (copies, head, rest) in enumerate([
        (0, b"", b"      4711\n"),
        (0, b"", b"      4711 minicom anna\n"),
        (0, b"", (4711).to_bytes(4, "little")),
        (0, b"", b""),
        (0, b"", b"garbage\n"),
        (0, b"", b"      4711abc\n"),
        (0, b"", b"4294967297\n"),
        (255, b"      4711\n", b"\x00\xff" * 64),
        (255, b"", b"1"),
        (0, b" " * 62, b"4711\n"),
]):
    save("lock_file", f"seed{i}", bytes([copies]) + field(head) + rest)

# What the user types into the history's search: registration numbers, words of a page, and what
# the full-text query language would read as its own.
for i, text in enumerate([b"ABC123", b"abc 123", b"\xc5\xc4\xd6", b"f\xe4rg bl", b"\"Citat\"",
                          b"NEAR(a b)", b"a OR b", b"NOT x", b"registration:x", b"*", b"^a",
                          b"-", b"a\"b", b"caf\xe9", b"\x80 100", b" ", b"x\x00y", b"(", b"a AND"]):
    save("history_search", f"seed{i}", text)

# The [Ports] and [Fax] values: the port asked for, then the settings file.
FAX = (b"[Fax]\r\nReceiveAfterCall=1\r\nWaitMinutes=10\r\n")
for i, (port, text) in enumerate([
        (b"COM1:", PORTS + FAX),
        (b"COM4:", PORTS),
        (b"com2:", b"[Ports]\r\nCOM2=\"/dev/serial/by-id/usb-modem\"\r\n[Fax]\r\nWaitMinutes=0\r\n"),
        (b"COM01:", b"[Ports]\r\nCOM1=\r\n[Fax]\r\nReceiveAfterCall=yes\r\nWaitMinutes=-3\r\n"),
        (b"COM0:", FAX),
        (b"COM2147483648:", b"[Fax]\r\nReceiveAfterCall=$10\r\nWaitMinutes=0x7fffffff\r\n"),
        (b"COM3", b"[ports]\r\ncom3=/dev/ttyACM0\r\n[fax]\r\nwaitminutes= 2 \r\n"),
]):
    save("settings_values", f"seed{i}", field(port) + text)

# Text as page reading gives it: lines of a registry's answer, letters of the code page and beyond.
for i, text in enumerate([
        "Fordonsuppgifter\nRegistreringsnummer: ABC 123\nF\u00e4rg: BL\u00c5\n\n",
        "\u00c5terkallad  \n\n\nStatus: \u201dI trafik\u201d \u2013 2026-12-16\n",
        "\u20ac 100 \u2022 na\u00efve \u0160koda \u017d\n",
        "\u4e2d\u6587 \U0001F600 text\n",
        "   \n  \n",
]):
    save("page_text", f"seed{i}", text.encode("utf-8"))
save("page_text", "seed5", b"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 ab\xff")
