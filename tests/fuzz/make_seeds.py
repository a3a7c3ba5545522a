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
