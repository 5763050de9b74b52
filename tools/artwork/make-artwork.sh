#!/usr/bin/env bash
# Regenerates Drivant's own pictures and program icon (resources/images/*, resources/icon.ico) with ImageMagick.
set -euo pipefail

# Every picture is drawn from plain shapes at eight times its final size and then
# averaged down, which gives clean edges without depending on the renderer's own
# antialiasing.  Nothing here reads any other picture, so the output depends only
# on this script and the ImageMagick version, and running it again overwrites
# the same files with the same bytes.
#
# Usage: tools/artwork/make-artwork.sh        (works from any directory)

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
images="$root/resources/images"
font="$root/resources/font/ShareTechMono.ttf"
mkdir -p "$images"

# ImageMagick 7 installs `magick`, ImageMagick 6 only `convert`; the options used
# below mean the same to both.
if command -v magick >/dev/null 2>&1; then
    IM=(magick)
else
    IM=(convert)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

SS=8   # supersampling factor

# Options for every PNG written (save_png adds PNG32: to keep the alpha channel
# even where a picture is grey or opaque): leave out metadata and time stamps so
# that a rerun is byte-for-byte identical.
png_out=(-strip -define 'png:exclude-chunk=bKGD,cHRM,date,tIME' -define png:compression-level=9
         -define png:compression-filter=5 -define png:compression-strategy=1)

# draw_big W H BG MVG -> supersampled picture in MIFF on stdout
# MVG is drawn on a W*SS x H*SS canvas in units of final pixels (the scale is
# applied here), so all coordinates below are in the picture's own pixels.
draw_big() {
    local w=$1 h=$2 bg=$3 mvg=$4
    "${IM[@]}" -size "$((w * SS))x$((h * SS))" "xc:$bg" \
        -draw "scale $SS,$SS $mvg" miff:-
}

# shrink W H -> reads a supersampled MIFF on stdin, writes the final size
shrink() {
    local w=$1 h=$2
    "${IM[@]}" miff:- -filter box -resize "${w}x${h}!" miff:-
}

# save_png NAME -> reads MIFF on stdin, writes resources/images/NAME as RGBA PNG
save_png() {
    "${IM[@]}" miff:- "${png_out[@]}" "PNG32:$images/$1"
}

# ---------------------------------------------------------------------------
# Colours of the console theme
# ---------------------------------------------------------------------------
PANEL='rgb(23,23,23)'          # #171717, panel background
ACCENT_DARK='rgb(16,33,40)'    # blue-ish accent used behind active controls
GREEN_RING='rgb(0,150,76)'     # the accent green rgb(0,102,52), lifted a little so it reads on dark
BEAM='rgb(90,235,150)'
PIN_GREY='rgb(150,150,150)'
PIN_GREY_NEEDLE='rgb(115,115,115)'
PIN_BLUE='rgb(60,160,240)'
PIN_BLUE_NEEDLE='rgb(150,200,240)'
BOX_FILL='rgb(30,30,30)'
BOX_EDGE='rgb(140,140,140)'

# ---------------------------------------------------------------------------
# Pin symbols: the "keep this panel open" toggle on the dock title bars.
# A push-pin, tilted 45 degrees, on a dark rounded square.  The pin is drawn
# upright in a 100-unit box around the origin and then turned, so the same
# description serves both sizes.  Shown at ~16 px, so the parts are chunky.
# ---------------------------------------------------------------------------
pin_symbol() {
    local size=$1 square=$2 pin=$3 needle=$4 out=$5
    local k r c mvg
    k=$(awk -v s="$size" 'BEGIN { printf "%.5f", s / 100 }')
    r=$(awk -v s="$size" 'BEGIN { printf "%.3f", s * 0.16 }')
    c=$(awk -v s="$size" 'BEGIN { printf "%.3f,%.3f", s / 2, s / 2 }')
    mvg="
        fill $square stroke none
        roundrectangle -0.1,-0.1 $size,$size $r,$r
        push graphic-context
          translate $c
          scale $k,$k
          rotate 45
          scale 1.06,1.06
          translate 0,8
          fill $needle
          path 'M -4.5,-4 L 4.5,-4 L 1,37 L -1,37 Z'
          fill $pin
          roundrectangle -20,-46 20,-36 4,4
          path 'M -12,-37 L 12,-37 L 15,-12 L -15,-12 Z'
          roundrectangle -27,-14 27,-3 4.5,4.5
        pop graphic-context"
    draw_big "$size" "$size" none "$mvg" | shrink "$size" "$size" | save_png "$out"
}

pin_symbol 130 "$PANEL"       "$PIN_GREY" "$PIN_GREY_NEEDLE" pinSymbol-disactivated.png
pin_symbol 131 "$ACCENT_DARK" "$PIN_BLUE" "$PIN_BLUE_NEEDLE" pinSymbol-activated.png

# ---------------------------------------------------------------------------
# Hide / show controls: a dotted chevron on the side-panel toggle button.
# Nine round dots, five per arm sharing the tip, with clear gaps between
# them; they are still big enough to read as one arrow head at ~20 px.
# ---------------------------------------------------------------------------
chevron_mvg=$(awk 'BEGIN {
    tipx = 17; tipy = 52.5; endx = 67; top = 10; bottom = 95; r = 6.4; n = 4
    printf "fill white stroke none\n"
    printf "circle %.3f,%.3f %.3f,%.3f\n", tipx, tipy, tipx + r, tipy
    for (i = 1; i <= n; i++) {
        x = tipx + (endx - tipx) * i / n
        yu = tipy + (top - tipy) * i / n
        yd = tipy + (bottom - tipy) * i / n
        printf "circle %.3f,%.3f %.3f,%.3f\n", x, yu, x + r, yu
        printf "circle %.3f,%.3f %.3f,%.3f\n", x, yd, x + r, yd
    }
}')
draw_big 84 105 none "$chevron_mvg" | shrink 84 105 > "$work/chevron.miff"
save_png hidecontrols-icon.png < "$work/chevron.miff"
"${IM[@]}" "$work/chevron.miff" -flop miff:- | save_png showcontrols-icon.png

# ---------------------------------------------------------------------------
# Logo mark: a green ring holding a white "D" whose stem is a laser emitter,
# with the beam leaving through the bowl of the D and out of the ring.
# Drawn in a 100-unit box around the origin.  WEIGHT thickens the strokes for
# the small icon sizes, where the thin version would turn to mush.
# ---------------------------------------------------------------------------
logo_mvg() {
    local size=$1 weight=$2
    awk -v s="$size" -v w="$weight" -v ring="$GREEN_RING" -v beam="$BEAM" 'BEGIN {
        k = s / 100
        ringw = 7 * w; dw = 8.5 * w; beamw = 4.2 * w
        rr = 46 - ringw / 2                  # ring stays inside the box
        printf "translate %.4f,%.4f scale %.5f,%.5f\n", s / 2, s / 2, k, k
        printf "fill none stroke %s stroke-width %.3f\n", ring, ringw
        printf "circle 0,0 %.3f,0\n", rr
        # the beam, under the D so the letter stays crisp where they cross
        printf "stroke %s stroke-width %.3f stroke-linecap butt\n", beam, beamw
        printf "line -19,0 %.3f,0\n", rr
        # the letter
        printf "stroke white stroke-width %.3f stroke-linejoin round stroke-linecap round fill none\n", dw
        printf "path %cM -21,-25 L -4,-25 A 25,25 0 0 1 -4,25 L -21,25 Z%c\n", 39, 39
        # the emitter: a bright dot on the stem
        printf "stroke none fill %s\n", beam
        printf "circle -21,0 %.3f,0\n", -21 + 6.5 * w
    }'
}

# logo_png SIZE WEIGHT OUTFILE -> the mark on transparent, as MIFF
logo_png() {
    local size=$1 weight=$2 out=$3
    draw_big "$size" "$size" none "$(logo_mvg "$size" "$weight")" \
        | shrink "$size" "$size" > "$out"
}

logo_png 150 1 "$work/logo150.miff"
save_png logo-minimal.png < "$work/logo150.miff"

# Square logo picture for the about box and the installer: the mark on the
# panel colour with a faint lift in the middle, and the name underneath.
logo_png 700 1 "$work/logo700.miff"
"${IM[@]}" -size 1080x1080 radial-gradient:'rgb(44,44,44)-rgb(20,20,20)' \
    "$work/logo700.miff" -geometry +190+70 -composite \
    -fill "$GREEN_RING" -draw 'rectangle 440,966 640,973' \
    -font "$font" -pointsize 120 -fill white -kerning 18 \
    -gravity south -annotate +0+120 'DRIVANT' \
    -strip -sampling-factor 4:2:0 -quality 86 -interlace none \
    "JPEG:$root/resources/images/logo.jpg"

# ---------------------------------------------------------------------------
# Play / pause: solid black glyphs on transparent, tinted by the button style.
# ---------------------------------------------------------------------------
draw_big 151 167 none "
    fill black stroke black stroke-width 14 stroke-linejoin round
    polygon 14,14 14,153 137,83.5" | shrink 151 167 | save_png play-symbol.png

draw_big 134 172 none "
    fill black stroke none
    roundrectangle 10,8 52,164 7,7
    roundrectangle 82,8 124,164 7,7" | shrink 134 172 | save_png pause-symbol.png

# ---------------------------------------------------------------------------
# Check box indicator: dark rounded square with a light edge so it stays
# visible on the #171717 panels; the checked state adds a white tick.
# ---------------------------------------------------------------------------
box_mvg="
    fill $BOX_FILL stroke $BOX_EDGE stroke-width 8
    roundrectangle 8,8 130,130 20,20"
draw_big 138 138 none "$box_mvg" | shrink 138 138 | save_png checkbox-empty.png
draw_big 138 138 none "$box_mvg
    fill none stroke white stroke-width 17 stroke-linecap round stroke-linejoin round
    polyline 37,71 60,94 102,46" | shrink 138 138 | save_png checkbox-checked.png

# ---------------------------------------------------------------------------
# Program icon: the logo mark at every size Windows asks for.  Each size is
# drawn on its own (not scaled from a bigger picture) and gets heavier strokes
# the smaller it is.
# ---------------------------------------------------------------------------
icon_parts=()
for n in 16 20 22 24 28 30 32 36 40 48 56 64; do
    weight=$(awk -v n="$n" 'BEGIN { w = 1 + (64 - n) / 120; printf "%.3f", w }')
    logo_png "$n" "$weight" "$work/icon-$n.miff"
    icon_parts+=("$work/icon-$n.miff")
done
"${IM[@]}" "${icon_parts[@]}" -strip "ICO:$root/resources/icon.ico"

echo "artwork written to $images and $root/resources/icon.ico"
