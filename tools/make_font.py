#!/usr/bin/env python3
"""make_font.py: writes a prepared font data file (the fixed 20548-byte record: 256 glyphs
of 80 bytes, the glyph scale and the name) for the renderer's tests, fuzz seeds and the
sample game. The glyphs of the printable characters (32..126) sit in a 16 x 16 grid of
cells over one glyph image (written by make_image.py); the others have no picture.

    make_font.py OUT [options]

    --image NAME       the glyph image's shader name (default fonts/fontImage_0_12.tga)
    --cell N           cell size in pixels (default 16; the image is 16 cells wide)
    --scale F          the glyph scale (default 1.0)
Damage and edge cases:
    --length N         the file cut or padded to N bytes
    --long-shader      glyph 'A' names a 32-character shader (no terminator in its field)
"""
import struct
import sys

GLYPHS = 256
GLYPH = 80
RECORD = GLYPHS * GLYPH + 4 + 64


def fixed(name, size):
    data = name.encode()[:size]
    return data + b"\0" * (size - len(data))


def font(image, cell, scale, long_shader):
    side = 16 * cell
    data = b""
    for code in range(GLYPHS):
        if 32 <= code <= 126:
            col, row = code % 16, code // 16
            s, t = col * cell / side, row * cell / side
            s2, t2 = (col + 1) * cell / side, (row + 1) * cell / side
            name = image
            if long_shader and code == ord("A"):
                name = ("fonts/" + "x" * 32)[:32]
            data += struct.pack("<7i4fi", cell, cell - 2, 2, cell, cell, cell, cell, s, t, s2, t2, 99)
            data += name.encode()[:32].ljust(32, b"\0")
        else:
            data += struct.pack("<7i4fi", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) + b"\0" * 32
    data += struct.pack("<f", scale) + fixed("ignored name", 64)
    assert len(data) == RECORD
    return data


def main():
    args = sys.argv[1:]
    out, image, cell, scale, length, long_shader = None, "fonts/fontImage_0_12.tga", 16, 1.0, None, False
    i = 0
    while i < len(args):
        a = args[i]
        if a in ("--image", "--cell", "--scale", "--length"):
            v = args[i + 1]
            i += 1
            if a == "--image":
                image = v
            elif a == "--cell":
                cell = int(v)
            elif a == "--scale":
                scale = float(v)
            else:
                length = int(v)
        elif a == "--long-shader":
            long_shader = True
        elif a.startswith("--"):
            sys.exit("make_font.py: unknown option " + a)
        else:
            out = a
        i += 1
    if not out:
        sys.exit("make_font.py: no output file")
    data = font(image, cell, scale, long_shader)
    if length is not None:
        data = data[:length].ljust(length, b"\0")
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
