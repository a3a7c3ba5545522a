#!/usr/bin/env python3
"""The other end of the test COM port: a pseudo-terminal in raw mode that sends back each byte it
receives. Prints the path of the terminal's device, then serves until stdin closes."""
import os
import select
import sys
import tty

primary, secondary = os.openpty()
tty.setraw(secondary)
print(os.ttyname(secondary), flush=True)
while True:
    ready, _, _ = select.select([primary, sys.stdin], [], [])
    if sys.stdin in ready and not sys.stdin.buffer.read1(1):
        break
    if primary in ready:
        try:
            data = os.read(primary, 4096)
        except OSError:  # nobody has the terminal open just now
            continue
        os.write(primary, data)
