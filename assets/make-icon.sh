#!/bin/sh
# Draws keys.ico, the window's icon: a golden key on a dark rounded tile, at
# 16, 24, 32, 48, 64, 128 and 256 pixels, and the PNGs of the icon theme.
# Needs ImageMagick.
set -eu
cd "$(dirname "$0")"
/usr/bin/convert -size 256x256 xc:none \
  -fill '#1d2433' -draw 'roundrectangle 8,8 248,248 40,40' \
  -fill '#f2c230' -stroke '#8a6a0c' -strokewidth 6 \
  -draw 'circle 84,128 84,70' \
  -draw 'rectangle 130,114 228,142' \
  -draw 'rectangle 184,142 200,182' \
  -draw 'rectangle 212,142 228,172' \
  -fill '#1d2433' -stroke '#8a6a0c' -draw 'circle 84,128 84,104' \
  -depth 8 -define icon:auto-resize=256,128,64,48,32,24,16 keys.ico

# The same art as PNGs for the desktop's icon theme.
for size in 16 24 32 48 64 128 256; do
  mkdir -p "icons/${size}x${size}"
  /usr/bin/convert "keys.ico[0]" -resize "${size}x${size}" "PNG32:icons/${size}x${size}/vorlask.png"
done
