#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/.

Every seed is made here: atlas descriptions written out as text, PNGs assembled chunk by chunk with
zlib, a tiny TrueType font assembled table by table, and the first bytes of the shipped font. Run it
again after changing a seed; the files it writes are kept in the repository.
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def out_dir(target):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    for f in os.listdir(d):
        os.remove(os.path.join(d, f))
    return d


def write(d, name, data):
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# --- atlas descriptions ------------------------------------------------------------------------

def zel_seeds():
    d = out_dir("fuzz_zel_load")  # the shipped zelone.zel is replayed from assets/
    hdr = "#name, x, y, w, h, charW, parent, frame\n"
    write(d, "small.zel", "#frames: 3\n" + hdr + "a, 0, 0, 8, 8, 8, font, 0\n"
          "b, 8, 0, 8.5, 8, 9, font, 1\nicon, 0, 8, 16, 12, 0, icons, 0\n")
    write(d, "crlf.zel", "#c\r\n#frames: 2\r\na, 1, 2, 3, 4, 5, g, 0\r\nb, 4, 3, 2, 1, 0, g, 1\r\n")
    write(d, "no_count.zel", "a, 0, 0, 8, 8, 8, font, 0\nb, 8, 0, 8, 8, 8, font, 1\n")
    write(d, "count_last.zel", "a, 0, 0, 4, 4, 4, g, 1\nb, 4, 0, 4, 4, 4, g, 0\n#frames: 2\n#frames: 9\n")
    write(d, "too_many_lines.zel", "#frames: 1\na, 0, 0, 8, 8, 8, font, 0\nb, 0, 0, 8, 8, 8, font, 1\n"
          "c, 0, 0, 8, 8, 8, font, 2\n")
    write(d, "positions.zel", "#frames: 6\na, 0, 0, 1, 1, 1, g, 2\nb, 0, 0, 1, 1, 1, g, 0\n"
          "c, 0, 0, 1, 1, 1, g, 5\nd, 0, 0, 1, 1, 1, g, -1\ne, 0, 0, 1, 1, 1, g, 2147483647\n"
          "f, 0, 0, 1, 1, 1, g, -2147483648\n")
    write(d, "numbers.zel", "#frames: $4\na, 1e39, -1e39, 1e30, -3.7, -2147483648, font, 0\n"
          "b, 3px, .5, 8.9, 1e-50, $7FFFFFFF, font, %1\nc, -0, +2, 0x10, 99999999999, 2147483648, font, $2\n"
          "d, , , , , , , \n")
    write(d, "odd_lines.zel", "#frames:  4 words\n #not a comment\na,1,2,3\nx, 1, 2, 3, 4\n\n"
          "f, 0, 0, 8, 8, 8, font , 0, extra, fields\n")
    write(d, "zero_bytes.zel", b"#frames: 3\x00a, 0, 0, 8, 8, 8, g, 0\x00b, 8\r, 0, 8, 8, 8, g, 1")
    write(d, "bom.zel", b"\xef\xbb\xbf#frames: 1\n#Frames: 5\n#frames:7\n\xff, 0, 0, 2, 2, 2, \xe9, 0\n")
    write(d, "count_zero.zel", "#frames: 0\na, 0, 0, 8, 8, 8, font, 0\n")
    write(d, "count_negative.zel", "#frames: -5\na, 0, 0, 8, 8, 8, font, 0\n")
    write(d, "empty.zel", "")
    write(d, "cr_only.zel", "#frames: 2\ra, 0, 0, 8, 8, 8, g, 0\rb, 0, 0, 8, 8, 8, g, 1\r")


# --- PNG pictures ------------------------------------------------------------------------------

PNG_SIG = b"\x89PNG\r\n\x1a\n"


def chunk(kind, body, crc=None):
    c = zlib.crc32(kind + body) & 0xFFFFFFFF if crc is None else crc
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", c)


def ihdr(w, h, depth, ctype, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, interlace))


def png(w, h, depth, ctype, rows, extra=b"", interlace=0):
    """rows: the filtered scanline bytes (filter byte first), already laid out for the interlace."""
    return PNG_SIG + ihdr(w, h, depth, ctype, interlace) + extra + \
        chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def adam7(w, h, bpp, rows):
    """Filter-0 scanlines of an Adam7 picture, from its rows of whole-byte pixels of bpp bytes."""
    out = b""
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
                           (0, 1, 1, 2)):
        xs = range(x0, w, dx)
        if not xs:
            continue
        for y in range(y0, h, dy):
            out += b"\0" + b"".join(rows[y][x * bpp:(x + 1) * bpp] for x in xs)
    return out


def png_seeds():
    d = out_dir("fuzz_png")
    # 2 x 2 RGBA, filter types 0 and 1.
    write(d, "rgba_2x2.png", png(2, 2, 8, 6, bytes([0, 255, 0, 0, 255, 0, 255, 0, 128,
                                                   1, 0, 0, 255, 64, 10, 10, 10, 10])))
    # 3 x 1 RGB with every filter type over three rows (Sub, Up, Average, Paeth).
    rows = b"".join(bytes([f]) + bytes(range(f * 9, f * 9 + 9)) for f in (1, 2, 3, 4))
    write(d, "rgb_filters.png", png(3, 4, 8, 2, rows))
    # 1-bit grey, 10 wide.
    write(d, "grey_1bit.png", png(10, 2, 1, 0, bytes([0, 0b10110011, 0b11000000, 0, 0b01010101, 0b01000000])))
    # Palette with tRNS, 4-bit indices.
    pal = chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255])) + chunk(b"tRNS", bytes([0, 128]))
    write(d, "palette_4bit.png", png(3, 2, 4, 3, bytes([0, 0x01, 0x20, 0, 0x21, 0x00]), pal))
    # 16-bit grey + alpha.
    write(d, "greyalpha_16.png", png(1, 2, 16, 4, bytes([0, 0x12, 0x34, 0xff, 0xff, 0, 0xab, 0xcd, 0, 0])))
    # Adam7-interlaced 8-bit grey, 3 x 3: passes 1, 4, 5, 6 (two rows) and 7 hold its pixels.
    inter = bytes([0, 10, 0, 20, 0, 30, 40, 0, 50, 0, 60, 0, 70, 80, 90])
    write(d, "interlaced.png", png(3, 3, 8, 0, inter, interlace=1))
    # Adam7-interlaced 16-bit RGBA, 5 x 3, with a gAMA of 1.0 that the decoder must not apply.
    px = [bytes((x * 50 + y * 7 + k * 31) % 256 for x in range(5) for k in range(8)) for y in range(3)]
    write(d, "interlaced_rgba16_gamma.png",
          png(5, 3, 16, 6, adam7(5, 3, 8, px), chunk(b"gAMA", struct.pack(">I", 100000)), interlace=1))
    # tRNS on RGB, gAMA and a text chunk.
    anc = chunk(b"gAMA", struct.pack(">I", 45455)) + chunk(b"tRNS", struct.pack(">HHH", 1, 2, 3)) + \
        chunk(b"tEXt", b"Comment\x00seed")
    write(d, "rgb_trns_text.png", png(2, 1, 8, 2, bytes([0, 1, 2, 3, 9, 9, 9]), anc))
    good = png(2, 2, 8, 6, bytes(18))
    write(d, "truncated.png", good[:len(good) - 20])
    bad = bytearray(good)
    bad[29] ^= 0xFF  # the IHDR CRC
    write(d, "bad_crc.png", bytes(bad))
    # The shipped picture's first chunks only.
    with open(os.path.join(ROOT, "assets", "zelone.png"), "rb") as f:
        write(d, "zelone_head.png", f.read()[:600])


# --- TrueType fonts ----------------------------------------------------------------------------

def table_dir(tables):
    """An sfnt file from {tag: bytes}, tables 4-byte aligned, checksums filled in."""
    tags = sorted(tables)
    n = len(tags)
    es = 1
    while es * 2 <= n:
        es *= 2
    head = struct.pack(">IHHHH", 0x00010000, n, es * 16, es.bit_length() - 1, n * 16 - es * 16)
    offset = 12 + 16 * n
    dirs, body = b"", b""
    for t in tags:
        data = tables[t]
        padded = data + b"\0" * (-len(data) % 4)
        s = sum(struct.unpack(">%dI" % (len(padded) // 4), padded)) & 0xFFFFFFFF
        dirs += struct.pack(">4sIII", t.encode(), s, offset + len(body), len(data))
        body += padded
    return head + dirs + body


def simple_glyph(points):
    """One closed contour of on-curve points, coordinates as 16-bit deltas."""
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    g = struct.pack(">hhhhh", 1, min(xs), min(ys), max(xs), max(ys))
    g += struct.pack(">H", len(points) - 1) + struct.pack(">H", 0)
    g += bytes([0x01] * len(points))
    px = py = 0
    dx, dy = b"", b""
    for x, y in points:
        dx += struct.pack(">h", x - px)
        dy += struct.pack(">h", y - py)
        px, py = x, y
    return g + dx + dy


def composite_glyph(parts):
    g = struct.pack(">hhhhh", -1, 0, 0, 600, 700)
    for i, (gid, dx, dy) in enumerate(parts):
        flags = 0x0001 | 0x0002 | (0x0020 if i + 1 < len(parts) else 0)  # word args, xy values, more
        g += struct.pack(">HHhh", flags, gid, dx, dy)
    return g


def mini_font(cmap_format=4):
    glyphs = [
        b"",  # .notdef, no outline
        simple_glyph([(50, 0), (50, 700), (550, 700), (550, 0)]),
        simple_glyph([(0, 0), (300, 700), (600, 0)]),
        composite_glyph([(1, 0, 0), (2, 100, -100)]),
    ]
    loca, glyf = [], b""
    for g in glyphs:
        loca.append(len(glyf) // 2)
        glyf += g + b"\0" * (len(g) % 2)
    loca.append(len(glyf) // 2)
    n = len(glyphs)
    t = {}
    t["head"] = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000,
                            0, 0, -100, -100, 700, 800, 0, 8, 2, 0, 0)
    t["hhea"] = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 600, 0, 0, 600, 1, 0, 0,
                            0, 0, 0, 0, 0, n)
    t["maxp"] = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, n, 8, 1, 7, 2, 1, 0, 0, 0, 0, 0, 0, 2, 1)
    t["hmtx"] = b"".join(struct.pack(">Hh", 600, 0) for _ in range(n))
    t["loca"] = b"".join(struct.pack(">H", o) for o in loca)
    t["glyf"] = glyf
    t["post"] = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 1, 0, 0, 0, 0)
    t["name"] = struct.pack(">HHH", 0, 0, 6)
    ids = [1 + (c % 3) for c in range(95)]  # codes 32 to 126 cycle through the three outlines
    if cmap_format == 4:
        # Two segments: 32 to 126 read through glyphIdArray (idRangeOffset counts from its own
        # slot, so 4 skips both offsets), and the closing 0xFFFF segment.
        body = struct.pack(">HH", 126, 0xFFFF) + b"\0\0" + struct.pack(">HH", 32, 0xFFFF)
        body += struct.pack(">hh", 0, 1) + struct.pack(">HH", 4, 0)
        body += struct.pack(">%dH" % len(ids), *ids)
        sub = struct.pack(">HHHHHHH", 4, 14 + len(body), 0, 4, 4, 1, 0) + body
        t["cmap"] = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    else:  # format 12 groups, one per code
        groups = b"".join(struct.pack(">III", 32 + i, 32 + i, g) for i, g in enumerate(ids))
        sub = struct.pack(">HHIII", 12, 0, 16 + len(groups), 0, len(ids)) + groups
        t["cmap"] = struct.pack(">HHHHI", 0, 1, 3, 10, 12) + sub
    return table_dir(t)


def font_seeds():
    d = out_dir("fuzz_font")
    write(d, "mini4.ttf", mini_font(4))
    write(d, "mini12.ttf", mini_font(12))
    f = bytearray(mini_font(4))
    f[4:6] = struct.pack(">H", 40)  # more tables than the directory holds
    write(d, "mini_numtables.ttf", bytes(f))
    with open(os.path.join(ROOT, "assets", "consolab.ttf"), "rb") as fh:
        real = fh.read()
    # The shipped font's table directory and first tables; the whole font is replayed from assets/.
    for n in (300, 1100, 4096):
        write(d, "consolab_%d.ttf" % n, real[:n])
    write(d, "not_a_font.ttf", b"OTTO\0\1\0\0" + b"\xff" * 24)


if __name__ == "__main__":
    zel_seeds()
    png_seeds()
    font_seeds()
    sys.exit(0)
