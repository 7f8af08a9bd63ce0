#!/usr/bin/env python3
"""Draws the Windows installer's side picture (its welcome and finish pages), 164 x 314
pixels as the installer's pages want it, from the scene's own fifth-day picture: that
picture, scaled down by box averaging, in the middle of its own glow, fading from its warm
centre to its dark edges. Writes side.bmp beside this script (24 bits, bottom-up rows).
The BMP is committed, so a build needs nothing of this; run it after changing the scene's
picture."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 164, 314


def read_bmp(path):
    data = open(path, 'rb').read()
    offset = struct.unpack_from('<I', data, 10)[0]
    width, height, _, bits = struct.unpack_from('<iiHH', data, 18)
    assert bits == 24 and height > 0, 'a 24-bit bottom-up BMP'
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height):
        start = offset + (height - 1 - y) * stride
        rows.append([tuple(data[start + 3 * x + 2 - c] for c in range(3)) for x in range(width)])
    return width, height, rows


def scaled(width, height, rows, to_w, to_h):
    out = []
    for y in range(to_h):
        y0, y1 = y * height // to_h, max((y + 1) * height // to_h, y * height // to_h + 1)
        line = []
        for x in range(to_w):
            x0, x1 = x * width // to_w, max((x + 1) * width // to_w, x * width // to_w + 1)
            box = [rows[j][i] for j in range(y0, y1) for i in range(x0, x1)]
            line.append(tuple(sum(p[c] for p in box) // len(box) for c in range(3)))
        out.append(line)
    return out


def main():
    width, height, rows = read_bmp(os.path.join(HERE, '..', '..', 'assets', 'image1.bmp'))
    # Its left edge, and its glow near the top middle, clear of the circles and the lettering.
    edge, centre = rows[height // 2][0], rows[10][width // 2]
    picture_h = height * W // width
    picture = scaled(width, height, rows, W, picture_h)
    top = (H - picture_h) // 2
    image = []
    for y in range(H):
        if top <= y < top + picture_h:
            image.append(picture[y - top])
            continue
        # Around it, the picture's own glow: from its centre's colour to its edges'.
        line = []
        for x in range(W):
            d = math.hypot((x - W / 2) / (W / 2), (y - H / 2) / (H / 2))
            t = max(0.0, 1 - d) ** 1.5
            line.append(tuple(int(edge[c] + (centre[c] - edge[c]) * t) for c in range(3)))
        image.append(line)
    stride = (W * 3 + 3) & ~3
    pixels = b''.join(bytes(v for p in image[H - 1 - y] for v in reversed(p)) + b'\0' * (stride - W * 3)
                      for y in range(H))
    header = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(os.path.join(HERE, 'side.bmp'), 'wb') as f:
        f.write(header + info + pixels)


if __name__ == '__main__':
    main()
