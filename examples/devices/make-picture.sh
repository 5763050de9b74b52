#!/usr/bin/env bash
# Draws tld1500.png, the picture of the sample model TLD-1500 that the device information
# dialog shows: a laser diode driver seen from the front, with its display, knobs, state LEDs
# and the fibre output with its beam. Shapes only (no text), so the picture comes out the same
# wherever ImageMagick runs. Needs ImageMagick's `convert`.
set -euo pipefail
cd "$(dirname "$0")"

convert -size 200x200 xc:'#333333' \
    -fill '#1c1c1c' -stroke '#5a5a5a' -strokewidth 2 -draw 'roundrectangle 14,46 186,154 10,10' \
    -fill '#262626' -stroke none -draw 'rectangle 16,140 184,152' \
    -fill '#0b2a1a' -stroke '#3c3c3c' -strokewidth 2 -draw 'roundrectangle 28,60 108,96 4,4' \
    -stroke '#30d070' -strokewidth 2 -fill none \
    -draw 'polyline 34,88 46,88 50,70 58,70 62,88 74,88 78,70 86,70 90,88 102,88' \
    -stroke '#4a4a4a' -strokewidth 2 -fill '#8a8a8a' -draw 'circle 134,78 134,64' \
    -fill '#6e6e6e' -draw 'circle 168,78 168,68' \
    -stroke '#e0e0e0' -strokewidth 3 -draw 'line 134,78 134,66' -draw 'line 168,78 175,71' \
    -stroke none -fill '#00c040' -draw 'circle 36,118 36,112' \
    -fill '#00c040' -draw 'circle 56,118 56,112' \
    -fill '#fe1a06' -draw 'circle 76,118 76,112' \
    -fill '#9a9a9a' -stroke '#4a4a4a' -strokewidth 2 -draw 'roundrectangle 130,106 162,130 4,4' \
    -fill '#111111' -stroke none -draw 'circle 146,118 146,111' \
    -fill '#fe1a06' -draw 'circle 146,118 146,115' \
    -stroke '#fe1a06' -strokewidth 3 -draw 'line 162,118 198,118' \
    -stroke '#ff8a70' -strokewidth 1 -draw 'line 162,118 198,118' \
    -stroke none -fill '#4a4a4a' -draw 'rectangle 24,154 44,162' -draw 'rectangle 156,154 176,162' \
    -depth 8 -strip -define png:exclude-chunks=date,time \
    tld1500.png
