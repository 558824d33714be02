#!/usr/bin/env python3
"""make_image.py: writes generated images (PNG, TGA, BMP, PCX, and PPM/PGM for make_jpeg)
for the renderer's tests, fuzz seeds and the sample game's textures, and damaged copies.

    make_image.py OUT [options]
    make_image.py --batch FILE        one "OUT [options]" per line (# starts a comment)

The format comes from OUT's extension (.png .tga .bmp .pcx .ppm .pgm) unless --format.

Content (RGBA8 pixels, rows top first; default a solid mid grey):
    --size WxH                  default 8x8
    --solid R,G,B[,A]
    --checker R,G,B[,A]:R,G,B[,A][:CELL]     cells of CELL pixels (default 1)
    --gradient                  red by column, green by row, blue 128
    --noise SEED                every channel pseudo-random (the same for a seed)
    --pixels HEX,HEX,...        RRGGBB or RRGGBBAA per pixel
    --arena NAME                the sample arena's textures: wall, portal
PNG:
    --color-type 0|2|3|4|6      default 6 (grey uses the red channel)
    --depth N                   1, 2, 4, 8, 16 as the colour type allows (default 8)
    --samples V,V,...           raw samples in the file's depth instead of the content
                                (per pixel: 1 grey or index, 2 grey+alpha, 3 RGB, 4 RGBA)
    --trns V,V,...              tRNS: a grey key, an R,G,B key (samples), or palette alphas
                                (type 3 writes the alphas it needs by itself)
    --plte-entries N            palette entries written (padded with black)
    --interlace                 Adam7
    --filter 0..4|cycle         row filter (default cycle: row number mod 5)
    --idat-split N              IDAT data in chunks of N bytes
    --idat-gap                  a tEXt chunk between the first two IDAT chunks
TGA:   --type 2|3|10 (default 2)  --bits 8|24|32 (default 32; 8 for type 3)  --top-down
       --id TEXT
BMP:   --bits 8|16|24|32 (default 24)  --top-down (negative height, top row first)
PPM/PGM: binary P6 (RGB) or P5 (grey from red), for make_jpeg.
Damage (applied in this order):
    --claim WxH                 the header's width and height replaced (data kept)
    --chunk-len TYPE=N          PNG: the length field of the first TYPE chunk
    --broken-run                TGA 10 and PCX: the last run packet loses its data
    --palette-past-end          PNG: PLTE runs past the end; BMP: the file ends inside the
                                palette; PCX: the palette is cut off
    --set OFFSET=BYTE           any byte
    --truncate N                keep the first N bytes (negative: drop -N from the end)
"""
import shlex
import struct
import sys
import zlib


def die(msg):
    raise SystemExit("make_image.py: " + msg)


def parse_color(text):
    parts = [int(v, 0) for v in text.split(",")]
    if len(parts) == 3:
        parts.append(255)
    if len(parts) != 4 or any(not 0 <= v <= 255 for v in parts):
        die("bad colour " + text)
    return tuple(parts)


def parse_size(text):
    try:
        w, h = text.lower().split("x")
        return int(w), int(h)
    except ValueError:
        die("bad size " + text)


def arena_texture(name):
    if name == "wall":  # stone-grey checker of 16-pixel cells with a darker grout line
        size = (64, 64)

        def px(x, y):
            if x % 16 == 0 or y % 16 == 0:
                return (72, 72, 80, 255)
            return (120, 118, 124, 255) if (x // 16 + y // 16) % 2 else (150, 148, 152, 255)
    elif name == "portal":  # translucent blue
        size = (32, 32)

        def px(x, y):
            return (64, 96, 192, 96)
    else:
        die("unknown arena texture " + name)
    return size, [[px(x, y) for x in range(size[0])] for y in range(size[1])]


def make_pixels(o):
    w, h = o["size"]
    if o.get("arena"):
        (w, h), rows = arena_texture(o["arena"])
        o["size"] = (w, h)
        return rows
    if o.get("pixels"):
        vals = []
        for t in o["pixels"].split(","):
            t = t.strip()
            if len(t) not in (6, 8):
                die("bad pixel " + t)
            v = bytes.fromhex(t)
            vals.append(tuple(v) + ((255,) if len(v) == 3 else ()))
        if len(vals) != w * h:
            die("--pixels gives %d pixels for %dx%d" % (len(vals), w, h))
        return [vals[y * w:(y + 1) * w] for y in range(h)]
    if o.get("checker"):
        parts = o["checker"].split(":")
        a, b = parse_color(parts[0]), parse_color(parts[1])
        cell = int(parts[2]) if len(parts) > 2 else 1
        return [[a if (x // cell + y // cell) % 2 == 0 else b for x in range(w)] for y in range(h)]
    if o.get("noise") is not None:
        state = [int(o["noise"], 0) * 2654435761 % 2**32 or 1]

        def rnd():
            state[0] = (state[0] * 1103515245 + 12345) % 2**31
            return state[0] >> 16 & 0xFF
        return [[(rnd(), rnd(), rnd(), rnd()) for x in range(w)] for y in range(h)]
    if o.get("gradient"):
        return [[(x * 255 // max(1, w - 1), y * 255 // max(1, h - 1), 128, 255) for x in range(w)] for y in range(h)]
    c = parse_color(o["solid"]) if o.get("solid") else (128, 128, 128, 255)
    return [[c] * w for _ in range(h)]


def palette_of(rows, with_alpha=True):
    colors, index = [], {}
    out = []
    for row in rows:
        r = []
        for p in row:
            key = p if with_alpha else p[:3]
            if key not in index:
                index[key] = len(colors)
                colors.append(key)
            r.append(index[key])
        out.append(r)
    if len(colors) > 256:
        die("more than 256 colours for a palette")
    return colors, out


# ---- PNG ------------------------------------------------------------------------------------

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def pack_row(samples, depth):
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in samples)
    out, acc, nbits = bytearray(), 0, 0
    for v in samples:
        acc = (acc << depth) | (v & ((1 << depth) - 1))
        nbits += depth
        if nbits == 8:
            out.append(acc)
            acc, nbits = 0, 0
    if nbits:
        out.append(acc << (8 - nbits))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp, mode):
    out, prev = bytearray(), None
    for n, row in enumerate(rows):
        ftype = n % 5 if mode == "cycle" else int(mode)
        up = prev if prev is not None else bytes(len(row))
        f = bytearray()
        for i, v in enumerate(row):
            left = row[i - bpp] if i >= bpp else 0
            ul = up[i - bpp] if i >= bpp else 0
            pred = [0, left, up[i], (left + up[i]) >> 1, paeth(left, up[i], ul)][ftype]
            f.append((v - pred) & 0xFF)
        out.append(ftype)
        out += f
        prev = row
    return bytes(out)


def png_samples(o, rows):
    """Per-pixel sample tuples in the file's depth, and the palette and its alphas."""
    ct, depth = o["color_type"], o["depth"]
    w, h = o["size"]
    n = CHANNELS[ct]
    palette, alphas = None, None
    if o.get("samples"):
        vals = [int(v, 0) for v in o["samples"].split(",")]
        if len(vals) != w * h * n:
            die("--samples gives %d values, %dx%d needs %d" % (len(vals), w, h, w * h * n))
        grid = [[tuple(vals[(y * w + x) * n:(y * w + x + 1) * n]) for x in range(w)] for y in range(h)]
        if ct == 3:
            palette = [(p[0], p[1], p[2]) for p in palette_of(rows)[0]] if not o.get("plte_entries") else []
        return grid, palette, alphas
    top = (1 << depth) - 1

    def scale(v):
        return v * 257 if depth == 16 else v >> (8 - depth) if depth < 8 else v

    grid = []
    if ct == 3:
        colors, idx = palette_of(rows)
        if max(max(r) for r in idx) > top:
            die("too many colours for depth %d" % depth)
        palette = [c[:3] for c in colors]
        if any(c[3] != 255 for c in colors):
            alphas = [c[3] for c in colors]
        return [[(i,) for i in r] for r in idx], palette, alphas
    for row in rows:
        g = []
        for p in row:
            if ct == 0:
                g.append((scale(p[0]),))
            elif ct == 4:
                g.append((scale(p[0]), scale(p[3])))
            elif ct == 2:
                g.append(tuple(scale(c) for c in p[:3]))
            else:
                g.append(tuple(scale(c) for c in p))
        grid.append(g)
    return grid, palette, alphas


def write_png(o, rows):
    ct, depth = o["color_type"], o["depth"]
    w, h = o["size"]
    grid, palette, alphas = png_samples(o, rows)
    bpp = max(1, CHANNELS[ct] * depth // 8)
    if o.get("interlace"):
        raw = b""
        for x0, y0, dx, dy in ADAM7:
            pass_rows = [pack_row([s for x in range(x0, w, dx) for s in grid[y][x]], depth) for y in range(y0, h, dy)]
            if pass_rows and pass_rows[0]:
                raw += filter_rows(pass_rows, bpp, o["filter"])
    else:
        raw = filter_rows([pack_row([s for p in r for s in p], depth) for r in grid], bpp, o["filter"])
    data = zlib.compress(raw, 9)

    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ct, 0, 0, 1 if o.get("interlace") else 0))
    if ct == 3:
        entries = o.get("plte_entries") or max(1, len(palette))
        pal = list(palette) + [(0, 0, 0)] * max(0, entries - len(palette))
        out += chunk(b"PLTE", b"".join(bytes(c) for c in pal[:entries]))
    if o.get("trns"):
        vals = [int(v, 0) for v in o["trns"].split(",")]
        out += chunk(b"tRNS", bytes(vals) if ct == 3 else b"".join(struct.pack(">H", v) for v in vals))
    elif alphas:
        out += chunk(b"tRNS", bytes(alphas))
    split = o.get("idat_split") or len(data) or 1
    pieces = [data[i:i + split] for i in range(0, len(data), split)] or [b""]
    for n, piece in enumerate(pieces):
        if n == 1 and o.get("idat_gap"):
            out += chunk(b"tEXt", b"Comment\x00gap")
        out += chunk(b"IDAT", piece)
    out += chunk(b"IEND", b"")
    return out


def png_chunk_offset(data, kind):
    pos = 8
    while pos + 8 <= len(data):
        length = struct.unpack(">I", data[pos:pos + 4])[0]
        if data[pos + 4:pos + 8] == kind:
            return pos
        pos += 12 + length
    die("no %s chunk" % kind.decode())


# ---- TGA, BMP, PCX, PPM ----------------------------------------------------------------------------------


def tga_rle(pixels, size):
    out, i, n = bytearray(), 0, len(pixels)
    while i < n:
        j = i + 1
        while j < n and j - i < 128 and pixels[j] == pixels[i]:
            j += 1
        if j - i >= 2:
            out.append(0x80 | (j - i - 1))
            out += pixels[i]
            i = j
            continue
        j = i + 1
        while j < n and j - i < 128 and not (j + 1 < n and pixels[j] == pixels[j + 1]):
            j += 1
        out.append(j - i - 1)
        for p in pixels[i:j]:
            out += p
        i = j
    return bytes(out)


def write_tga(o, rows):
    w, h = o["size"]
    kind = o.get("tga_type", 2)
    bits = o.get("bits") or (8 if kind == 3 else 32)
    order = rows if o.get("top_down") else rows[::-1]

    def enc(p):
        if bits == 8:
            return bytes([p[0]])
        if bits == 24:
            return bytes([p[2], p[1], p[0]])
        return bytes([p[2], p[1], p[0], p[3]])

    pixels = [enc(p) for r in order for p in r]
    ident = (o.get("id") or "").encode()
    attributes = (8 if bits == 32 else 0) | (0x20 if o.get("top_down") else 0)
    head = struct.pack("<BBBHHBHHHHBB", len(ident), 0, kind, 0, 0, 0, 0, 0, w & 0xFFFF, h & 0xFFFF, bits,
                       attributes)
    body = tga_rle(pixels, bits // 8) if kind == 10 else b"".join(pixels)
    if o.get("broken_run") and kind == 10:
        body = body[:-(bits // 8)]  # the last packet's last pixel is missing
    return head + ident + body


def write_bmp(o, rows):
    w, h = o["size"]
    bits = o.get("bits") or 24
    order = rows if o.get("top_down") else rows[::-1]
    palette = b""
    idx = None
    if bits == 8:
        colors, idx = palette_of(rows, with_alpha=False)
        palette = b"".join(bytes([c[2], c[1], c[0], 0]) for c in colors) + bytes(4 * (256 - len(colors)))
        idx = idx if o.get("top_down") else idx[::-1]
    data = bytearray()
    for y, row in enumerate(order):
        line = bytearray()
        for x, p in enumerate(row):
            if bits == 8:
                line.append(idx[y][x])
            elif bits == 16:
                line += struct.pack("<H", (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3))
            elif bits == 24:
                line += bytes([p[2], p[1], p[0]])
            else:
                line += bytes([p[2], p[1], p[0], p[3]])
        line += bytes((-len(line)) % 4)
        data += line
    offset = 54 + len(palette)
    if o.get("palette_past_end") and bits == 8:
        palette, data, offset = palette[:100], b"", 54
    total = offset + len(data)
    height = -h if o.get("top_down") else h
    head = b"BM" + struct.pack("<IHHI", total, 0, 0, offset)
    head += struct.pack("<IiiHHIIiiII", 40, w, height, 1, bits, 0, len(data), 2835, 2835, 0, 0)
    return head + palette + bytes(data)


def pcx_rle(indexes):
    out, i, n = bytearray(), 0, len(indexes)
    while i < n:
        j = i + 1
        while j < n and j - i < 63 and indexes[j] == indexes[i]:
            j += 1
        count = j - i
        if count > 1 or indexes[i] >= 0xC0:
            out += bytes([0xC0 | count, indexes[i]])
        else:
            out.append(indexes[i])
        i = j
    return bytes(out)


def write_pcx(o, rows):
    w, h = o["size"]
    colors, idx = palette_of(rows, with_alpha=False)
    head = struct.pack("<BBBBHHHHHH", 0x0A, 5, 1, 8, 0, 0, (w - 1) & 0xFFFF, (h - 1) & 0xFFFF, 72, 72)
    head += bytes(48) + bytes([0, 1]) + struct.pack("<HH", w + (w & 1), 1)
    head += bytes(128 - len(head))
    body = pcx_rle([i for r in idx for i in r])
    if o.get("broken_run"):
        return head + body[:-1]  # the last run's value byte is cut off, and the palette
    pal = b"".join(bytes(c) for c in colors) + bytes(3 * (256 - len(colors)))
    if o.get("palette_past_end"):
        return head + body + bytes([12]) + pal[:200]
    return head + body + bytes([12]) + pal


def write_ppm(o, rows, grey):
    w, h = o["size"]
    if grey:
        return b"P5\n%d %d\n255\n" % (w, h) + bytes(p[0] for r in rows for p in r)
    return b"P6\n%d %d\n255\n" % (w, h) + bytes(c for r in rows for p in r for c in p[:3])


# ---- Damage and the command line --------------------------------------------------------------------


def damage(o, fmt, data):
    data = bytearray(data)
    if o.get("claim"):
        cw, ch = parse_size(o["claim"])
        if fmt == "png":
            struct.pack_into(">II", data, 16, cw, ch)
        elif fmt == "tga":
            struct.pack_into("<HH", data, 12, cw & 0xFFFF, ch & 0xFFFF)
        elif fmt == "bmp":
            struct.pack_into("<ii", data, 18, cw, ch)
        elif fmt == "pcx":
            struct.pack_into("<HH", data, 8, (cw - 1) & 0xFFFF, (ch - 1) & 0xFFFF)
    if o.get("chunk_len"):
        kind, n = o["chunk_len"].split("=")
        struct.pack_into(">I", data, png_chunk_offset(bytes(data), kind.encode()), int(n, 0) & 0xFFFFFFFF)
    if o.get("palette_past_end") and fmt == "png":
        struct.pack_into(">I", data, png_chunk_offset(bytes(data), b"PLTE"), len(data))
    for s in o.get("set", []):
        off, val = s.split("=")
        data[int(off, 0)] = int(val, 0)
    if o.get("truncate") is not None:
        n = o["truncate"]
        data = data[:n] if n >= 0 else data[:len(data) + n]
    return bytes(data)


FLAGS = {"--gradient", "--interlace", "--idat-gap", "--top-down", "--broken-run", "--palette-past-end"}
INTS = {"--color-type": "color_type", "--depth": "depth", "--plte-entries": "plte_entries",
        "--idat-split": "idat_split", "--type": "tga_type", "--bits": "bits", "--truncate": "truncate"}


def parse(args):
    if not args:
        die("usage: make_image.py OUT [options] | --batch FILE (see the file's header)")
    o = {"out": args[0], "size": (8, 8), "color_type": 6, "depth": 8, "filter": "cycle", "set": []}
    i = 1
    while i < len(args):
        a = args[i]
        if a in FLAGS:
            o[a[2:].replace("-", "_")] = True
            i += 1
            continue
        if i + 1 >= len(args):
            die("missing value for " + a)
        v = args[i + 1]
        if a == "--size":
            o["size"] = parse_size(v)
        elif a in INTS:
            o[INTS[a]] = int(v, 0)
        elif a == "--set":
            o["set"].append(v)
        elif a in ("--format", "--solid", "--checker", "--pixels", "--arena", "--samples", "--trns", "--filter", "--noise",
                   "--id", "--claim", "--chunk-len"):
            o[a[2:].replace("-", "_")] = v
        else:
            die("unknown option " + a)
        i += 2
    return o


def write_one(args):
    o = parse(args)
    fmt = o.get("format") or o["out"].rsplit(".", 1)[-1].lower()
    rows = make_pixels(o)
    writers = {"png": write_png, "tga": write_tga, "bmp": write_bmp, "pcx": write_pcx,
               "ppm": lambda o, r: write_ppm(o, r, False), "pgm": lambda o, r: write_ppm(o, r, True)}
    if fmt not in writers:
        die("unknown format " + fmt)
    data = damage(o, fmt, writers[fmt](o, rows))
    with open(o["out"], "wb") as f:
        f.write(data)


def main(argv):
    if len(argv) == 2 and argv[0] == "--batch":
        with open(argv[1]) as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    write_one(shlex.split(line))
        return
    write_one(argv)


if __name__ == "__main__":
    main(sys.argv[1:])
