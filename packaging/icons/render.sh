#!/usr/bin/env bash
# Renders the icon's PNG sizes from umbrex.svg (needs rsvg-convert, Debian librsvg2-bin).
# The PNGs are committed, so a build needs nothing of this; run it after changing the SVG.
# At 16 pixels the two smallest stars would only blur into grey specks: they are left out.
set -euo pipefail
cd "$(dirname "$0")"
for size in 32 48; do rsvg-convert -w "$size" -h "$size" umbrex.svg -o "umbrex-$size.png"; done
grep -v 'r="0.9"\|r="1.1"' umbrex.svg | rsvg-convert -w 16 -h 16 -o umbrex-16.png
