#!/bin/sh
# Draws the About picture (about.jpg) and the program icon (pelmora.png) with ImageMagick's
# drawing primitives. The drawn files are kept beside this script, so building needs no
# ImageMagick; run it again only to change them.
#
# The About picture is shown at its own size, 215 x 119, with red and black text over its upper
# left part (up to x 172, y 62) and below it: the scene keeps that area to a pale sky.
set -eu
cd "$(dirname "$0")"

convert -size 215x119 gradient:'#cfe5fa-#fbfdff' \
  -fill '#fff1a8' -stroke '#f2c94c' -strokewidth 1 -draw 'circle 196,18 196,7' \
  -stroke none \
  -fill '#d6ebc4' -draw 'ellipse 40,104 90,26 180,360' \
  -fill '#c4e2ad' -draw 'ellipse 170,108 80,30 180,360' -draw 'rectangle 0,104 214,118' \
  -fill '#8c9199' -draw 'polygon 0,97 142,97 150,119 0,119' \
  -fill '#ffffff' \
  -draw 'rectangle 6,107 20,108' -draw 'rectangle 32,107 46,108' \
  -draw 'rectangle 58,107 72,108' -draw 'rectangle 84,107 98,108' \
  -draw 'rectangle 110,107 124,108' \
  -fill '#2b5fae' -stroke '#1d427a' \
  -draw 'polygon 30,84 39,72 68,72 80,84' \
  -draw 'roundrectangle 14,83 94,99 5,5' \
  -fill '#cfe8ff' -stroke '#1d427a' \
  -draw 'polygon 36,83 42,75 53,75 53,83' -draw 'polygon 57,83 57,75 66,75 74,83' \
  -fill '#ffd54f' -stroke none -draw 'rectangle 89,87 94,91' \
  -fill '#e53935' -draw 'rectangle 14,87 17,91' \
  -fill '#222222' -stroke '#111111' \
  -draw 'circle 32,99 32,92' -draw 'circle 76,99 76,92' \
  -fill '#bdbdbd' -stroke none -draw 'circle 32,99 32,96' -draw 'circle 76,99 76,96' \
  -fill none -stroke '#2b5fae' -strokewidth 2 \
  -draw 'path "M 107.4,77.1 A 6,6 0 0,1 107.4,86.9"' \
  -draw 'path "M 110.3,73.0 A 11,11 0 0,1 110.3,91.0"' \
  -draw 'path "M 113.2,68.9 A 16,16 0 0,1 113.2,95.1"' \
  -stroke none -fill '#a1887f' -draw 'rectangle 146,101 213,105' \
  -fill '#6d4c41' -draw 'rectangle 150,105 154,119' -draw 'rectangle 205,105 209,119' \
  -fill '#ffffff' -stroke '#9e9e9e' -strokewidth 1 -draw 'rectangle 172,66 200,84' \
  -stroke '#9e9e9e' -draw 'line 176,70 196,70' -draw 'line 176,74 194,74' \
  -draw 'line 176,78 196,78' \
  -fill '#e6e6e6' -stroke '#555555' -draw 'roundrectangle 154,80 211,101 4,4' \
  -fill '#3b3b3b' -stroke none -draw 'roundrectangle 157,83 167,98 3,3' \
  -fill '#9fd3a8' -stroke '#555555' -draw 'rectangle 173,84 205,89' \
  -fill '#555555' -stroke none \
  -draw 'rectangle 175,92 178,94' -draw 'rectangle 182,92 185,94' \
  -draw 'rectangle 189,92 192,94' -draw 'rectangle 196,92 199,94' \
  -draw 'rectangle 175,96 178,98' -draw 'rectangle 182,96 185,98' \
  -draw 'rectangle 189,96 192,98' -draw 'rectangle 196,96 199,98' \
  -strip -quality 92 about.jpg

# The icon: a car with a call going out from it, on a rounded blue square. (Arcs stay at stroke
# width 2: this ImageMagick closes a wider stroked arc into a filled segment.)
convert -size 64x64 xc:none \
  -fill '#2b5fae' -stroke '#1d427a' -strokewidth 2 -draw 'roundrectangle 2,2 61,61 10,10' \
  -fill none -stroke '#ffffff' -strokewidth 2 \
  -draw 'path "M 39.2,23.1 A 7,7 0 0,1 44.9,28.8"' \
  -draw 'path "M 40.3,17.2 A 13,13 0 0,1 50.8,27.7"' \
  -draw 'path "M 41.3,11.3 A 19,19 0 0,1 56.7,26.7"' \
  -fill '#ffffff' -stroke none \
  -draw 'polygon 14,42 20,32 36,32 44,42' \
  -draw 'roundrectangle 6,41 58,53 4,4' \
  -fill '#2b5fae' -draw 'polygon 21,41 24,35 28,35 28,41' -draw 'polygon 31,41 31,35 35,35 39,41' \
  -fill '#ffffff' -stroke '#2b5fae' -strokewidth 2 \
  -draw 'circle 18,53 18,47' -draw 'circle 46,53 46,47' \
  -strip -define png:exclude-chunks=date,time PNG32:pelmora.png
