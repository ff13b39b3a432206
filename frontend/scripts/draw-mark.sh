#!/usr/bin/env bash
# Draws the application mark (public/mark.png, 512 x 512): a dark green tile with a lime ring
# and a spark, the toolkit's "Q". Run again only when the mark changes; the PNG is committed.
set -euo pipefail
cd "$(dirname "$0")/.."
convert -size 512x512 xc:none \
  -fill '#14241d' -draw 'roundrectangle 16,16 495,495 112,112' \
  -fill none -stroke '#c8ff3d' -strokewidth 54 -draw 'circle 248,248 248,112' \
  -stroke none -fill '#14241d' -draw 'polygon 300,300 420,420 470,370 350,250' \
  -fill '#c8ff3d' -draw 'roundrectangle 318,318 420,420 22,22' \
  -fill '#77a63c' -draw 'circle 248,248 248,218' \
  -strip -define png:exclude-chunks=date,time PNG32:public/mark.png
identify public/mark.png
