# Sourced by the end-to-end scripts: GIFs made on the spot.

# one_pixel_gif FILE RRGGBB: a GIF of one pixel of that colour (a two-colour table, the
# LZW codes clear, 0, end in three bits).
one_pixel_gif() {
  local c=$2
  printf "GIF89a\x01\x00\x01\x00\x80\x00\x00\x${c:0:2}\x${c:2:2}\x${c:4:2}\x00\x00\x00"'\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b' >"$1"
}
