#!/usr/bin/env python3
"""Draws the installed program icon at each size desktops use, with ImageMagick's drawing
primitives: a car with a call going out from it, on a rounded blue square, as the window icon.
Each size is drawn on its own pixel grid: the smallest keeps only the shapes that still read
(two waves, one window cut, plain wheels); the larger ones get both windows, lamps, wheel hubs
and a shaded square. The drawn files are kept beside this script, so building needs no
ImageMagick; run it again only to change them."""

import math
import os
import subprocess

BLUE, DARK, WHITE = "#2b5fae", "#1d427a", "#ffffff"


def wave(cx, cy, r_in, r_out, start=-80, end=-10):
    """A band between two circles: a wide stroked arc drawn as a filled outline instead."""
    def at(r, a):
        t = math.radians(a)
        return f"{cx + r * math.cos(t):.2f},{cy + r * math.sin(t):.2f}"
    return (f"path 'M {at(r_out, start)} A {r_out},{r_out} 0 0,1 {at(r_out, end)} "
            f"L {at(r_in, end)} A {r_in},{r_in} 0 0,0 {at(r_in, start)} Z'")


def draw(size, margin, radius, edge, waves, first_wave, wave_gap, wave_width, detail):
    s = (size - 2 * margin) / 60.0  # the design's square spans 2..62 of a 64 grid

    def p(x, y):  # a point of the 64 grid on this size's grid, on half pixels
        return f"{round((margin + (x - 2) * s) * 2) / 2},{round((margin + (y - 2) * s) * 2) / 2}"

    def n(v):
        return round(v * s * 2) / 2

    near, far = margin + edge / 2, size - margin - edge / 2 - 1
    box = f"{near},{near} {far},{far}"
    # Lighter at the top on the larger sizes, as if lit from above; plain at the smallest.
    face = "gradient:#4a7fcc-#23529b" if detail else f"xc:{BLUE}"
    args = ["convert", "-size", f"{size}x{size}", face,
            "(", "-size", f"{size}x{size}", "xc:black", "-fill", "white", "-stroke", "white",
            "-strokewidth", str(edge), "-draw", f"roundrectangle {box} {radius},{radius}", ")",
            "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-compose", "Over",
            "-fill", "none", "-stroke", DARK, "-strokewidth", str(edge),
            "-draw", f"roundrectangle {box} {radius},{radius}"]

    # The waves, in pixels of this size: centred above the car's windscreen.
    cx, cy = (margin + 36 * s, margin + 28 * s)
    args += ["-stroke", "none", "-fill", WHITE]
    for i in range(waves):
        r = first_wave + wave_gap * i
        args += ["-draw", wave(cx, cy, r - wave_width / 2, r + wave_width / 2)]

    args += ["-draw", f"polygon {p(14, 42)} {p(20, 32)} {p(36, 32)} {p(44, 42)}",
             "-draw", f"roundrectangle {p(6, 41)} {p(58, 53)} {n(4)},{n(4)}",
             "-fill", BLUE]
    if detail:
        args += ["-draw", f"polygon {p(21, 41)} {p(24, 35)} {p(28, 35)} {p(28, 41)}",
                 "-draw", f"polygon {p(31, 41)} {p(31, 35)} {p(35, 35)} {p(39, 41)}",
                 "-fill", "#ffd54f", "-draw", f"rectangle {p(53, 44)} {p(57, 47)}",
                 "-fill", "#e53935", "-draw", f"rectangle {p(7, 44)} {p(9, 47)}"]
    else:
        # One window cut: two would run together at this size.
        args += ["-draw", f"polygon {p(20, 41)} {p(23.5, 35)} {p(35.5, 35)} {p(39, 41)}"]

    ring = max(1, round(2 * s))
    args += ["-fill", WHITE, "-stroke", BLUE, "-strokewidth", str(ring),
             "-draw", f"circle {p(18, 53)} {p(18, 47)}", "-draw", f"circle {p(46, 53)} {p(46, 47)}"]
    if detail:
        args += ["-stroke", "none", "-fill", "#bdbdbd",
                 "-draw", f"circle {p(18, 53)} {p(18, 50.5)}",
                 "-draw", f"circle {p(46, 53)} {p(46, 50.5)}"]
    args += ["-strip", "-define", "png:exclude-chunks=date,time", f"PNG32:pelmora-{size}.png"]
    subprocess.run(args, check=True)


os.chdir(os.path.dirname(os.path.abspath(__file__)))
draw(48, margin=2, radius=7, edge=1, waves=2, first_wave=5, wave_gap=5, wave_width=2,
     detail=False)
draw(128, margin=6, radius=18, edge=2, waves=3, first_wave=13, wave_gap=11.5, wave_width=5,
     detail=True)
draw(256, margin=12, radius=36, edge=4, waves=3, first_wave=26, wave_gap=23, wave_width=10,
     detail=True)
