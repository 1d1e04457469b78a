#!/usr/bin/env python3
"""Runs kpx on random pictures and option lists and compares it with the model.

Every case runs the real binary in a fresh temporary directory and the model on
the same files; standard output, standard error (the program's own notes), exit
status, the directory listing and every file's bytes must agree. The text that
--help prints is the program's own: the model checks only that it ends with the
line that names the manual.  The last line printed is "N passed, M failed".

  python3 compare.py --kpx PATH --cases N --seed S [--area AREA] [--save DIR]
"""

import sys

if sys.version_info < (3, 8):
    print("python3 3.8 or later is needed for the model comparison; skipped")
    sys.exit(0)

import argparse
import os
import random
import shutil
import subprocess
import tempfile

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kpx_model  # noqa: E402


# ---------------------------------------------------------------- BMP writer

def le16(v):
    return bytes((v & 0xFF, (v >> 8) & 0xFF))


def le32(v):
    v &= 0xFFFFFFFF
    return bytes((v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF))


def row_len(bpp, w):
    return (w * bpp + 31) // 32 * 4


def make_bmp(bpp, w, h, rows, table=None, gap=0, pad_byte=0, sig=b"BM", planes=1,
             compression=0, colours_used=0, width_field=None, height_field=None,
             truncate=None, bpp_field=None):
    """rows: packed pixel bytes of each row, top row first (without padding)."""
    ncol = (1 << bpp) if bpp in (1, 4, 8) else 0
    tbl = b""
    if ncol:
        tbl = bytearray()
        for i in range(ncol):
            r, g, b = table[i] if table and i < len(table) else (0, 0, 0)
            tbl += bytes((b, g, r, 0))
        tbl = bytes(tbl)
    rl = row_len(bpp, w)
    offset = 54 + len(tbl) + gap
    pix = bytearray()
    for r in reversed(rows):
        pix += r
        pix += bytes([pad_byte]) * (rl - len(r))
    size = len(pix)
    hdr = (sig + le32(offset + size) + le32(0) + le32(offset) + le32(40)
           + le32(w if width_field is None else width_field)
           + le32(h if height_field is None else height_field)
           + le16(planes) + le16(bpp if bpp_field is None else bpp_field)
           + le32(compression) + le32(size) + le32(2835) + le32(2835)
           + le32(colours_used) + le32(0))
    data = hdr + tbl + bytes([0x5A]) * gap + bytes(pix)
    if truncate is not None:
        data = data[:max(0, len(data) - truncate)]
    return data


def pack_indexed(bpp, idx_row):
    if bpp == 8:
        return bytes(idx_row)
    out = bytearray()
    if bpp == 4:
        for i in range(0, len(idx_row), 2):
            a = idx_row[i]
            b = idx_row[i + 1] if i + 1 < len(idx_row) else 0
            out.append((a << 4) | b)
        return bytes(out)
    for i in range(0, len(idx_row), 8):
        v = 0
        for j in range(8):
            v <<= 1
            if i + j < len(idx_row) and idx_row[i + j]:
                v |= 1
        out.append(v)
    return bytes(out)


# ---------------------------------------------------------------- picture content

PALETTES = [kpx_model._hex_palette(h) for h in kpx_model.PALETTE_HEX]


def colour_source(rng):
    """A function giving the colour of pixel (x, y) in one of several styles."""
    style = rng.choice(["noise", "palette", "near", "gradient", "blocks", "grey", "flat",
                        "palette", "near", "stripes", "midpoint", "midpoint"])
    pal = rng.choice(PALETTES[:6] + PALETTES[13:17])
    if style == "midpoint":
        # Halfway between two palette colours: equal distances to both in exact arithmetic.
        mids = []
        for a in pal:
            for b in pal:
                m = tuple((p + q) // 2 for p, q in zip(a, b))
                mids.append(m)
                mids.append(tuple(min(255, v + 1) for v in m))
        return style, lambda x, y: rng.choice(mids)
    if style == "noise":
        return style, lambda x, y: (rng.randrange(256), rng.randrange(256), rng.randrange(256))
    if style == "palette":
        return style, lambda x, y: rng.choice(pal)
    if style == "near":
        def f(x, y):
            r, g, b = rng.choice(pal)
            d = rng.randrange(-24, 25)
            return (max(0, min(255, r + d)), max(0, min(255, g + rng.randrange(-9, 10))),
                    max(0, min(255, b - d)))
        return style, f
    if style == "gradient":
        a = [rng.randrange(1, 9) for _ in range(6)]
        o = [rng.randrange(256) for _ in range(3)]
        return style, lambda x, y: ((o[0] + a[0] * x + a[1] * y) % 256,
                                    (o[1] + a[2] * x + a[3] * y) % 256,
                                    (o[2] + a[4] * x + a[5] * y) % 256)
    if style == "blocks":
        cols = [rng.choice(pal) if rng.random() < 0.5 else
                (rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(8)]
        bw, bh = rng.randrange(1, 20), rng.randrange(1, 20)
        return style, lambda x, y: cols[((x // bw) * 3 + (y // bh) * 5) % 8]
    if style == "grey":
        return style, lambda x, y: (lambda v: (v, v, v))(rng.randrange(256))
    if style == "stripes":
        c1, c2 = rng.choice(pal), (rng.randrange(256), rng.randrange(256), rng.randrange(256))
        return style, lambda x, y: c1 if (x + y // 3) % 2 else c2
    c = (rng.randrange(256), rng.randrange(256), rng.randrange(256))
    return style, lambda x, y: c


def picture24(rng, w, h, **kw):
    style, f = colour_source(rng)
    if style == "noise" and w * h > 20000:
        rows = [rng.getrandbits(24 * w).to_bytes(3 * w, "little") if w else b"" for _ in range(h)]
    elif style in ("near", "palette", "grey", "midpoint") and w * h > 20000:
        pool = [bytes(reversed(f(0, 0))) for _ in range(512)]
        rows = [b"".join(rng.choices(pool, k=w)) for _ in range(h)]
    else:
        rows = []
        for y in range(h):
            r = bytearray()
            for x in range(w):
                cr, cg, cb = f(x, y)
                r += bytes((cb, cg, cr))
            rows.append(bytes(r))
    return make_bmp(24, w, h, rows, **kw), "24-bit %dx%d %s" % (w, h, style)


def picture_indexed(rng, bpp, w, h, **kw):
    n = 1 << bpp
    kind = rng.choice(["random", "palette", "grey"])
    if kind == "palette":
        pal = rng.choice(PALETTES[:6])
        table = [pal[i % 16] for i in range(n)]
    elif kind == "grey":
        table = [(i * 255 // (n - 1),) * 3 for i in range(n)]
    else:
        table = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(n)]
    if bpp == 1 and rng.random() < 0.3:
        table = [(255, 255, 255), (0, 0, 0)]
    used = rng.randrange(1, n + 1)
    pat = rng.choice(["noise", "blocks", "bands"])
    rows = []
    for y in range(h):
        if pat == "noise":
            idx = [rng.randrange(used) for _ in range(w)]
        elif pat == "blocks":
            idx = [((x // 5) + (y // 7) * 3) % used for x in range(w)]
        else:
            idx = [((x + y) // 4) % used for x in range(w)]
        rows.append(pack_indexed(bpp, idx))
    return (make_bmp(bpp, w, h, rows, table=table, **kw),
            "%d-bit %dx%d %s/%s" % (bpp, w, h, kind, pat))


def picture_extras(rng, allow_truncate=True):
    """Random layout variations of a bitmap that every reader must handle."""
    kw = {}
    desc = []
    if rng.random() < 0.2:
        kw["gap"] = rng.choice([2, 4, 13, 100])
        desc.append("gap=%d" % kw["gap"])
    if rng.random() < 0.15:
        kw["pad_byte"] = rng.choice([0xFF, 0x33])
        desc.append("pad=%02x" % kw["pad_byte"])
    if rng.random() < 0.1:
        kw["colours_used"] = rng.choice([2, 16])
        desc.append("used=%d" % kw["colours_used"])
    if allow_truncate and rng.random() < 0.06:
        kw["truncate"] = rng.choice([1, 2, 3, 50])
        desc.append("truncated by %d" % kw["truncate"])
    return kw, desc


# ---------------------------------------------------------------- option pools

COLOUR_WORDS = ["black", "red", "dblue", "purple", "dgreen", "dgray", "dgrey", "mblue", "lblue",
                "brown", "orange", "lgray", "LGREY", "pink", "lgreen", "yellow", "aqua", "White"]
PALETTE_WORDS = ["kegs32", "kegs", "cider", "ciderpress", "old", "new", "applewin", "wikipedia",
                 "wiki", "marlock", "todhr", "ntsc", "rgb", "super", "gs", "jace", "blurry",
                 "quarnelixo", "canvas", "bmp", "win16", "xmp", "win32", "vga", "pcx", "NEW"]
JUNK = ["G", "I5", "K", "N", "U", "W2", "7", "--mono", "TOPS", "T", "Bfoo", "B16", "R0", "R101",
        "PP15", "PP17", "PP-1", "Pfoo", "O", "B", "-", "%", "Jx", "junk"]


def err_holds(got, want):
    """Whether standard error `got` is `want` with only lines of kpx's own added."""
    wanted = want.splitlines(keepends=True)
    i = 0
    for line in got.splitlines(keepends=True):
        if i < len(wanted) and line == wanted[i]:
            i += 1
        elif not (b": " in line and line.endswith(b"\n")):
            return False
    return i == len(wanted)


def colour_text(rng):
    k = rng.randrange(4)
    if k == 0:
        return str(rng.randrange(16))
    if k == 1:
        return rng.choice("ABCDEFGHIJKLMNOPabcdefghijklmnop")
    if k == 2:
        return rng.choice(COLOUR_WORDS)
    return rng.choice(["0", "00", "15", "+3", "-0", " 7", "16", "99", "-1"])


def palette_option(rng, letter):
    k = rng.randrange(4)
    if k == 0:
        return letter + rng.choice(PALETTE_WORDS)
    if k == 1:
        return letter + rng.choice("KCONWSERGJVkconwsergjv")
    if k == 2:
        return letter + str(rng.randrange(18))
    return letter + "P" + str(rng.choice([0, 1, 2, 3, 4, 5, 7, 12, 13, 14, 16]))


def common_option(rng):
    k = rng.randrange(14)
    if k == 0:
        return "B" + colour_text(rng)
    if k == 1:
        return palette_option(rng, "P")
    if k == 2:
        return palette_option(rng, "V") if rng.random() < 0.5 else "V"
    if k == 3:
        return rng.choice(["CP", "CV", "cp"])
    if k == 4:
        return rng.choice(["X", "X1", "X3", "X2", "x5"])
    if k == 5:
        return "Z" + rng.choice(["", "1", "10", "25", "50", "60", "33"])
    if k == 6:
        return "Y" + rng.choice(["", "1", "2", "3", "4"])
    if k == 7:
        return rng.choice(["art", "ART", "-art"])
    if k == 8:
        return rng.choice(["A", "BIN", "-bin"])
    if k == 9:
        return rng.choice(["vbmp", "VBMP"])
    if k == 10:
        return rng.choice(JUNK) if rng.random() < 0.4 else fuzz_option(rng)
    if k == 11:
        return rng.choice(["Q", "plain", "base", "debug"])
    if k == 12:
        return "O" + colour_text(rng)
    return rng.choice(["S", "S1", "S2", "M", "S0"])


def dither_option(rng):
    return rng.choice(["D", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8", "D9", "DX", "DX1",
                       "DX2", "DX3", "DX4", "DX5", "DX6", "DX7", "DX8", "DX9", "DF", "DJ", "DS",
                       "DA", "DB", "DSI", "DS2", "DSL", "DXS2", "DXSL", "photo", "both", "D0",
                       "D10", "DEBUGX", "dx9"])


def dither_extra(rng):
    k = rng.randrange(6)
    if k == 0:
        return "R" + str(rng.choice([-100, -80, -50, -1, 1, 20, 50, 100, 0, 101]))
    if k == 1:
        return rng.choice(["sum", "SUM"])
    if k == 2:
        return rng.choice(["C", "c"])
    if k == 3:
        return rng.choice(["art", "both", "X", "X3", "Z10", "Y1", "Y3", "Z50"])
    return common_option(rng)


NUMBER_TEXTS = ["", "0", "1", "2", "3", "4", "5", "7", "9", "10", "12", "15", "16", "17", "20",
                "25", "40", "50", "51", "99", "100", "101", "-1", "-3", "-50", "-100", "-101",
                "+5", " 3", "03", "0050", "4x", "99999999999", "-99999999999", "x", "-", "+"]


def fuzz_option(rng):
    """A letter option with a random tail, to exercise the parsing rules."""
    lead = "-" if rng.random() < 0.15 else ""
    letter = rng.choice("ABCDEFHJLMOPQRSTVXYZabcdefhjlmopqrstvxyz")
    k = rng.random()
    if k < 0.6:
        tail = rng.choice(NUMBER_TEXTS)
    elif k < 0.8:
        tail = rng.choice("LTXPMVSIBFJAGEKCNOWR*2") + rng.choice(NUMBER_TEXTS + ["L", "I", "2"])
    else:
        tail = "".join(rng.choice("abcLTXP09-+ .,") for _ in range(rng.randrange(0, 5)))
    if letter in "Hh":
        tail = tail.replace(".", "")
    return lead + letter + tail


def options(rng, gen, lo, hi):
    return [gen(rng) for _ in range(rng.randrange(lo, hi + 1))]


def small_size(rng, refused=True):
    k = rng.random()
    if k < 0.55:
        return rng.randrange(1, 40), rng.randrange(1, 30)
    if k < 0.75:
        return rng.randrange(141, 200), rng.randrange(1, 12)
    if k < 0.85:
        return rng.choice([(140, 192), (280, 192), (141, 60), (7, 192), (140, 5), (279, 3)])
    if refused:
        return rng.choice([(281, 10), (140, 193), (0, 10), (10, 0), (300, 5), (1, 1)])
    return 1, 1


# ---------------------------------------------------------------- areas

def case_default(rng, dither=False):
    w, h = small_size(rng)
    kw, d = picture_extras(rng)
    data, desc = picture24(rng, w, h, **kw)
    opts = options(rng, common_option, 0, 4)
    if dither:
        opts.insert(rng.randrange(len(opts) + 1), dither_option(rng))
        opts += options(rng, dither_extra, 0, 3)
    name = rng.choice(["pic", "scene", "Photo"])
    return [name] + opts, {name + ".bmp": data}, " ".join([desc] + d)


def case_dither(rng):
    return case_default(rng, dither=True)


H_FORMS = ["H", "HO", "HG", "HB", "HV", "hv", "Hx", "hgr", "HGR", "hgrs", "hgrw", "hgrb", "hgro",
           "hgrg", "hgr2", "hgrclean", "HGRCLEAN", "hgrsclip", "hgrwsum", "hgrsum", "hgrclip",
           "TGR", "tgrs", "TGRW", "Hxxclean", "hgrz"]


def case_hires(rng):
    w, h = small_size(rng)
    if rng.random() < 0.15:
        w, h = rng.choice([(140, 192), (280, 192), (280, 40), (140, 30)])
    kw, d = picture_extras(rng)
    data, desc = picture24(rng, w, h, **kw)
    opts = [rng.choice(H_FORMS) for _ in range(rng.randrange(1, 4))]
    if rng.random() < 0.5:
        opts.append(dither_option(rng))
        opts += options(rng, dither_extra, 0, 2)
    opts += options(rng, common_option, 0, 2)
    if rng.random() < 0.2:
        opts.append(rng.choice(["L", "mono", "DL"]))
    rng.shuffle(opts)
    return ["pic"] + opts, {"pic.bmp": data}, " ".join([desc] + d)


def case_mono(rng):
    k = rng.random()
    kw, d = picture_extras(rng)
    if k < 0.45:
        bpp = rng.choice([24, 24, 8, 4, 1])
        w, h = 280, 192
    elif k < 0.6:
        bpp, w, h = 1, 560, 192
    elif k < 0.8:
        bpp = rng.choice([24, 8, 4])
        w, h = 560, 384
    else:
        bpp, w, h = rng.choice([(24, 560, 192), (1, 560, 384), (1, 140, 192), (24, 281, 192),
                                (8, 100, 100), (16, 280, 192), (32, 560, 384)])
    if bpp in (24,):
        data, desc = picture24(rng, w, h, **kw)
    elif bpp in (1, 4, 8):
        data, desc = picture_indexed(rng, bpp, w, h, **kw)
    else:
        data = make_bmp(24, w, h, [bytes(3 * w)] * h, bpp_field=bpp)
        desc = "%d-bit %dx%d" % (bpp, w, h)
    opts = [rng.choice(["mono", "MONO", "-mono", "reverse", "Reverse"])]
    if rng.random() < 0.6:
        opts.append(dither_option(rng))
    opts += [rng.choice(["R-50", "R50", "sum", "C", "A", "BIN", "plain", "V", "vbmp", "art",
                         "X", "Y2", "Z20", "DX", "Q", "debug", "B6", "PP3", "S"])
             for _ in range(rng.randrange(0, 3))]
    rng.shuffle(opts)
    return ["pic"] + opts, {"pic.bmp": data}, " ".join([desc] + d)


def case_indexed(rng):
    bpp = rng.choice([4, 8, 8, 1])
    k = rng.random()
    if k < 0.7:
        w, h = rng.randrange(1, 60), rng.randrange(1, 40)
    elif k < 0.85:
        w, h = rng.choice([(140, 192), (280, 192), (281, 20), (141, 10), (5, 3), (20, 193),
                           (320, 240), (300, 100)])
    else:
        w, h = rng.choice([(320, 200), (560, 384), (640, 400), (640, 480)])
    kw, d = picture_extras(rng)
    data, desc = picture_indexed(rng, bpp, w, h, **kw)
    opts = options(rng, common_option, 0, 3)
    if rng.random() < 0.3:
        opts.append(dither_option(rng))
    if rng.random() < 0.3:
        opts.append("debug")
    return ["pic"] + opts, {"pic.bmp": data}, " ".join([desc] + d)


def case_classic(rng):
    w, h = rng.choice([(320, 200), (640, 400), (640, 480), (560, 384)])
    kw, d = picture_extras(rng)
    if rng.random() < 0.2:
        data, desc = picture_indexed(rng, 8, w, h, **kw)
    else:
        data, desc = picture24(rng, w, h, **kw)
    opts = []
    for _ in range(rng.randrange(0, 4)):
        opts.append(rng.choice(["J", "JL" + str(rng.choice([-3, 0, 5, 20, 39, 40, 41, 80, 100])),
                                "JT" + str(rng.choice([-1, 0, 3, 8, 9, 16, 50, 96, 97])),
                                "M", "S", "S1", "debug", "V", "D", "E", "H", "F", "vbmp", "A"]))
    return ["pic"] + opts, {"pic.bmp": data}, " ".join([desc] + d)


LORES_SIZES = [(40, 40), (80, 40), (40, 48), (80, 48), (88, 52), (160, 80), (160, 96), (176, 104),
               (320, 160), (320, 192), (320, 200), (560, 320), (560, 384), (640, 400), (640, 480)]


def case_lores(rng):
    if rng.random() < 0.85:
        w, h = rng.choice(LORES_SIZES[:9] * 3 + LORES_SIZES[9:])
    else:
        w, h = rng.choice([(320, 240), (100, 48), (80, 47), (41, 48)])
    bpp = rng.choice([24, 24, 24, 8, 4, 1, 16])
    kw, d = picture_extras(rng)
    if bpp == 24:
        data, desc = picture24(rng, w, h, **kw)
    elif bpp == 16:
        data = make_bmp(24, w, h, [bytes(3 * w)] * h, bpp_field=16)
        desc = "16-bit %dx%d" % (w, h)
    else:
        data, desc = picture_indexed(rng, bpp, w, h, **kw)
    opts = [rng.choice(["L", "DL", "TOP", "dl", "l", "top"])]
    if rng.random() < 0.15:
        opts += ["Q", "PP%d" % rng.randrange(5)]
    for _ in range(rng.randrange(0, 4)):
        opts.append(rng.choice(["L", "TOP", "A", "BIN", "J", "JT" + str(rng.randrange(-2, 30)),
                                "JL" + str(rng.randrange(-2, 20)), "V", "D", "DX3", "B9", "M",
                                "S1", "Q", "PP3", "F", "Omask", "debug", "CP", "E", "E4"]))
    return ["pic"] + opts, {"pic.bmp": data}, " ".join([desc] + d)


def case_sprite(rng):
    k = rng.random()
    if k < 0.7:
        w, h = rng.randrange(1, 60), rng.randrange(1, 30)
    elif k < 0.85:
        w, h = rng.randrange(100, 281), rng.randrange(1, 8)
    else:
        w, h = rng.choice([(140, 192), (140, 160), (280, 160), (280, 192), (1, 1), (2, 3), (7, 2),
                           (8, 2), (273, 4), (272, 4)])
    kw, d = picture_extras(rng)
    data, desc = picture24(rng, w, h, **kw)
    opts = [rng.choice(["F", "FM", "sprite", "f", "fm"])]
    for _ in range(rng.randrange(0, 4)):
        opts.append(rng.choice(["Q", "Q", "H", "S", "S1", "M", "B" + colour_text(rng), "D", "DX2",
                                "FM", "V", "hgrs", "mono", "L", "PP12", "base", "A"]))
    arg, fname = rng.choice([("pic", "pic.bmp"), ("Sprite640", "Sprite640.bmp"),
                             ("640pic", "640pic.bmp"), ("pic.old.bmp", "pic.old.bmp"),
                             ("a-b", "a-b.bmp"), ("d.x/s p", "d.x/s p.bmp")])
    return [arg] + opts, {fname: data}, " ".join([desc] + d)


def random_text_lines(rng):
    lines = []
    for _ in range(rng.randrange(0, 40)):
        k = rng.random()
        if k < 0.15:
            lines.append(b"")
        elif k < 0.25:
            lines.append(b"# comment " + bytes(rng.randrange(33, 127) for _ in range(5)))
        elif k < 0.3:
            lines.append(bytes(rng.randrange(32, 256) for _ in range(rng.randrange(1, 200))))
        elif k < 0.35:
            lines.append(b"Title #comment")
        elif k < 0.4:
            lines.append(b"tab\there\r")
        else:
            lines.append(bytes(rng.randrange(32, 127) for _ in range(rng.randrange(1, 45))))
    sep = rng.choice([b"\n", b"\r\n", b"\n"])
    data = sep.join(lines)
    if rng.random() < 0.5:
        data += sep
    return data


def case_overlay(rng):
    kind = rng.choice(["colour", "colour", "hires", "mono560", "mono280", "lores", "sprite"])
    if kind in ("mono560", "mono280"):
        w, h = (560, 384) if kind == "mono560" else (280, 192)
        if kind == "mono560" and rng.random() < 0.5:
            data, desc = picture_indexed(rng, 1, 560, 192)
        else:
            data, desc = picture24(rng, w, h)
        opts = ["mono"]
    else:
        w, h = rng.choice([(20, 10), (140, 192), (70, 30), (280, 192)])
        if kind == "lores":
            w, h = 80, 48
        data, desc = picture24(rng, w, h)
        opts = {"colour": [], "hires": ["H"], "lores": ["DL"], "sprite": ["F"]}[kind]
    for _ in range(rng.randrange(0, 3)):
        opts.append(rng.choice(["V", "vbmp", "B" + colour_text(rng), "A", "D", "plain", "Vnew"]))
    files = {"pic.bmp": data}
    where = rng.random()
    text = random_text_lines(rng)
    if where < 0.6:
        files["pic.txt"] = text
    elif where < 0.9:
        files["kpx.txt"] = text
    else:
        files["pic.txt"] = text
        files["kpx.txt"] = b"OTHER\n"
    return ["pic"] + opts, files, desc + " text %d bytes" % len(text)


def colour_line(rng, c):
    """A colour line in one of many spellings, sometimes broken."""
    seps = [b" ", b",", b"\t", b", ", b",\t", b"  ", b" ,", b"\t\t"]
    r, g, b = c
    k = rng.random()
    if k < 0.08:
        r = rng.choice([256, 300, 99999999999])
    elif k < 0.12:
        b = rng.choice([256, 1000])
    vals = [b"%d" % r, b"%d" % g, b"%d" % b]
    if rng.random() < 0.2:
        vals.append(b"%d" % rng.randrange(300))
    line = rng.choice([b"", b"", b" ", b"   "]) + vals[0]
    for v in vals[1:]:
        line += rng.choice(seps) + v
    if rng.random() < 0.3:
        line += rng.choice([b"\tName", b" # note", b"  Untitled", b" x 5 6", b"-3", b"\r"])
    if rng.random() < 0.05:
        line += b" " * 130 + b"1 2 3"
    return line


def palette_file(rng):
    fmt = rng.choice(["gimp", "jasc", "neo", "cw", "generic", "generic", "broken", "empty"])
    n = rng.choice([16, 16, 16, 20, 15, 14, 3, 0])
    cols = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(n)]
    lines = []
    if fmt == "gimp":
        lines += [rng.choice([b"GIMP Palette", b"GIMP Palette", b"GIMP palette", b"GIMP Palette\r"]),
                  b"Name: test", b"Columns: 4", b"#"]
        lines += [b"%3d %3d %3d\tcolour %d" % (c + (i,)) for i, c in enumerate(cols)]
    elif fmt == "jasc":
        lines += [b"JASC-PAL", rng.choice([b"0100", b"0100", b"0101", b"0100 x", b" 0100"]),
                  str(rng.choice([16, 16, 8, 15, 256, -3])).encode()]
        lines += [b"%d %d %d" % c for c in cols]
    elif fmt == "neo":
        lines += [b"NeoPaint Palette File", b"anything", rng.choice([b"16", b"256", b"12"])]
        big = rng.random() < 0.3
        lines += [b"%d, %d, %d" % tuple(v if big else v // 4 for v in c) for c in cols]
    elif fmt == "cw":
        lines += [rng.choice([b"CWPAL", b"CWCLR"]), rng.choice([b"100", b"100", b"101", b"1,0,0"]),
                  b"16"]
        lines += [b"%d,%d,%d" % c for c in cols]
    elif fmt == "generic":
        for c in cols:
            lines.append(colour_line(rng, c))
            if rng.random() < 0.2:
                lines.append(rng.choice([b"300 0 0", b"10 20", b"# skip", b"1 2", b"x 1 2 3", b"",
                                         b"#1 2 3", b"  7 8 9"]))
    elif fmt == "broken":
        lines += [b"GIMP palette", b"1 2 3 4", b"255,128,64"]
    if rng.random() < 0.3 and lines:
        lines.insert(rng.randrange(len(lines)), rng.choice([b"#comment", b"", b"abc", b"1 2 3 "]))
    sep = rng.choice([b"\n", b"\r\n"])
    data = sep.join(lines) + (sep if lines and rng.random() < 0.8 else b"")
    return data, "%s/%d" % (fmt, n)


def case_palette(rng):
    w, h = rng.randrange(1, 30), rng.randrange(1, 20)
    data, desc = picture24(rng, w, h)
    files = {"pic.bmp": data}
    opts = []
    pdesc = []
    for i in range(rng.randrange(1, 3)):
        pd, d = palette_file(rng)
        name = rng.choice(["pal%d.txt" % i, "my.pal", "p%d.gpl" % i, "3.pal", "-x.pal", "P%d" % i])
        files[name] = pd
        opts.append(rng.choice(["P", "V"]) + name)
        pdesc.append(d)
    opts += options(rng, common_option, 0, 2)
    if rng.random() < 0.3:
        opts.append("D")
    rng.shuffle(opts)
    return ["pic"] + opts, files, desc + " palettes " + ",".join(pdesc)


def case_smooth(rng):
    w, h = small_size(rng, refused=False)
    if rng.random() < 0.1:
        w, h = rng.choice([(320, 200), (140, 192)])
    kw, d = picture_extras(rng, allow_truncate=rng.random() < 0.3)
    if rng.random() < 0.2:
        data, desc = picture_indexed(rng, 8, w, h, **kw)
    else:
        data, desc = picture24(rng, w, h, **kw)
    opts = [rng.choice(["E", "E4", "E2", "E3", "e4"])]
    for _ in range(rng.randrange(0, 3)):
        opts.append(rng.choice(["debug", "debug", "V", "D", "S", "M", "H", "E4", "E"]))
    return ["pic"] + opts, {"pic.bmp": data}, " ".join([desc] + d)


def mask_file(rng, w, h, mono, good=True):
    if mono:
        table = [(0, 0, 0), (255, 255, 255), (128, 128, 128), (255, 255, 254)] * 64
    else:
        pal = rng.choice(PALETTES[:6])
        table = [pal[i % 16] if i < 32 else (rng.randrange(256), rng.randrange(256),
                                               rng.randrange(256)) for i in range(256)]
    kind = rng.choice(["flat", "blocks", "noise"])
    rows = []
    for y in range(h):
        if kind == "flat":
            rows.append(bytes([rng.randrange(4)]) * w if y == 0 else rows[0])
        elif kind == "blocks":
            rows.append(bytes(((x // 9) + (y // 11)) % 40 for x in range(w)))
        else:
            rows.append(bytes(rng.randrange(256) for _ in range(w)))
    if not good:
        if rng.random() < 0.5:
            return make_bmp(24, w, h, [bytes(3 * w)] * h), "mask 24-bit"
        return make_bmp(8, w, h, rows, table=table, truncate=rng.choice([1, 100])), "mask truncated"
    gap = rng.choice([0, 0, 0, 6, 100])
    return make_bmp(8, w, h, rows, table=table, gap=gap), "mask %s gap %d" % (kind, gap)


def case_mask(rng):
    kind = rng.choice(["colour", "colour", "half", "hires", "mono560", "mono280", "sprite"])
    mono = kind.startswith("mono")
    if kind == "mono560":
        data, desc = picture24(rng, 560, 384)
        mw = 560
        opts = ["mono"]
    elif kind == "mono280":
        data, desc = picture24(rng, 280, 192)
        mw = 280
        opts = ["mono"]
    else:
        w, h = rng.choice([(140, 192), (30, 20), (7, 50)])
        if kind == "half":
            w, h = rng.choice([(280, 192), (51, 20)])
        data, desc = picture24(rng, w, h)
        mw = 140
        opts = {"hires": ["H"], "sprite": ["F"]}.get(kind, [])
    good = rng.random() < 0.8
    if rng.random() < 0.1:
        mw = rng.choice([140, 280, 560])
    mdata, mdesc = mask_file(rng, mw, 192, mono, good)
    name = rng.choice(["mask", "mask.bmp", "shape.msk"])
    fname = name if "." in name else name + ".bmp"
    files = {"pic.bmp": data, fname: mdata}
    if rng.random() < 0.05:
        del files["pic.bmp"]
    opts.append("O" + name)
    for _ in range(rng.randrange(0, 3)):
        opts.append(rng.choice(["O" + colour_text(rng), "D", "DX2", "V", "Q", "H", "art", "Omissing",
                                "S", "M", "B3"]))
    rng.shuffle(opts)
    return ["pic"] + opts, files, desc + " " + mdesc


def kernel_file(rng):
    lines = []
    for _ in range(rng.randrange(0, 3)):
        lines.append(rng.choice([b"# custom kernel", b"; weights", b"", b" 16 leading space",
                                 b"x" * 200]))
    div = rng.choice([1, 4, 8, 16, 16, 42, 100, 0, 40000, 32767])
    lines.append(rng.choice([b"%d", b"%d divisor", b"%dabc", b"%d,1,2"]) % div)
    for r in range(3):
        if rng.random() < 0.3:
            lines.append(rng.choice([b"* comment", b"; row", b"", b"-1,2", b" 1,2,3"]))
        n = rng.choice([11] * 8 + [10, 12])
        fields = []
        for j in range(n):
            v = rng.random()
            if r == 0 and j <= 5:
                fields.append(rng.choice([b"*", b"", b"0", b"0", b"0", b"1", b"3"]) if j == 5 or
                              rng.random() < 0.2 else b"0")
            elif v < 0.5:
                fields.append(b"0")
            elif v < 0.93:
                fields.append(b"%d" % rng.randrange(1, 9))
            else:
                fields.append(rng.choice([b"", b"*", b"40000", b"12", b"007"]))
        line = b",".join(fields)
        if rng.random() < 0.2:
            line += rng.choice([b" trailing comment", b"-5", b"x", b"\t1,2"])
        if rng.random() < 0.05:
            line = line + b"," * 0 + b" " * 140
        lines.append(line)
    if rng.random() < 0.07:
        lines = lines[:-1]
    if rng.random() < 0.2:
        lines.append(b"1,2,3,4,5,6,7,8,9,10,11")
    return b"\n".join(lines) + b"\n"


def case_kernel(rng):
    w, h = small_size(rng, refused=False)
    data, desc = picture24(rng, w, h)
    files = {"pic.bmp": data}
    name = rng.choice(["k.txt", "kern.dit", "X3"])
    files[name] = kernel_file(rng)
    opts = ["D" + name]
    for _ in range(rng.randrange(0, 3)):
        opts.append(rng.choice(["Q", "R50", "R-50", "DX", "sum", "C", "art", "V", "R100"]))
    rng.shuffle(opts)
    return ["pic"] + opts, files, desc + " kernel"


def case_cmdline(rng):
    k = rng.randrange(8)
    data, desc = picture24(rng, rng.randrange(1, 12), rng.randrange(1, 8))
    if k == 0:
        return rng.choice([[], ["--help"], ["-h"], ["--version"], ["--help", "x"]]), {}, "no picture"
    if k == 1:
        name = rng.choice(["pics/scene", "pics/scene.bmp", "dir.v2/pic", "../pic", "pic.old.bmp",
                           "pics/Mixed.Case", "a/b/c640", "./pic", "pic.BMP", "pic.", "p.q/r.s"])
        opts = options(rng, common_option, 0, 2) + rng.choice([[], ["base"], ["H"], ["mono"], ["F", "Q"]])
        path = name
        slash = path.rfind("/")
        dot = path.rfind(".")
        base = path[:dot] if dot > slash else path
        if name.startswith("../"):
            return [name] + opts, {"pic.bmp": data, "sub/keep.txt": b"x"}, desc
        return [name] + opts, {base + ".bmp": data}, desc
    if k == 2:
        name = rng.choice(["scene640", "scene6400", "384", "pic140", "pic280x", "PIC320", "s400",
                           "a384"])
        return [name, rng.choice(["base", "basename", "Base", "BASENAME"])] + \
            options(rng, common_option, 0, 2), {name + ".bmp": data}, desc
    if k == 3:
        if rng.random() < 0.3:
            return ["missing"] + options(rng, common_option, 0, 2), {}, "no picture"
        # Long names, and names that would be format directives if printed carelessly.
        name = rng.choice(["p" * rng.randrange(120, 240), "50%s%d%n pic", "my pic", "x%%y",
                           "d" * 130 + "/" + "q" * 130])
        files = {name + ".bmp": data}
        opts = options(rng, common_option, 0, 2) + rng.choice([[], ["F", "Q"], ["V"], ["H"]])
        if rng.random() < 0.4:
            pname = rng.choice(["%s.pal", "n" * 140 + ".pal"])
            files[pname] = b"1 2 3\n4 5 6\n"
            opts.append("P" + pname)
        if rng.random() < 0.3:
            mname = rng.choice(["%d.bmp", "m" * 150 + ".bmp"])
            files[mname] = mask_file(rng, 140, 192, False)[0]
            opts.append("O" + mname)
        return [name] + opts, files, desc
    if k == 4:
        opts = [rng.choice(["H", "mono", "L", "DL", "TOP", "F", "FM", "sprite", "O3", "Omask",
                            "PP1", "Q", "hgr", "reverse"]) for _ in range(rng.randrange(2, 5))]
        return ["pic"] + opts, {"pic.bmp": data}, desc
    if k == 5:
        opts = [rng.choice(H_FORMS + ["O7", "O12", "Opink", "PP0", "PP16", "VP3"]) for _ in
                range(rng.randrange(1, 5))]
        return ["pic"] + opts, {"pic.bmp": data}, desc
    if k == 6:
        opts = ["PP%d" % rng.choice([0, 1, 2, 3, 4, 5, 7, 12, 13, 14, 16]) for _ in
                range(rng.randrange(1, 6))]
        opts += rng.choice([[], ["Q"], ["P15"], ["P3"], ["CP"], ["H"], ["F"], ["F", "Q"], ["Q", "P15"]])
        rng.shuffle(opts)
        return ["pic"] + opts, {"pic.bmp": data}, desc
    opts = options(rng, common_option, 1, 6)
    return ["pic"] + opts, {"pic.bmp": data}, desc


def case_options(rng):
    """Many random options at once over a small picture."""
    w, h = small_size(rng, refused=False)
    data, desc = picture24(rng, w, h)
    gens = [fuzz_option, fuzz_option, common_option, dither_option, dither_extra,
            lambda r: r.choice(H_FORMS)]
    opts = [rng.choice(gens)(rng) for _ in range(rng.randrange(3, 12))]
    if rng.random() < 0.1:
        opts += ["PP%d" % rng.choice([0, 1, 3, 16]) for _ in range(rng.randrange(95, 106))]
    return ["pic"] + opts, {"pic.bmp": data}, desc


def case_writefail(rng):
    """An output or work file that cannot be created: a directory stands in its place."""
    kind = rng.choice(["2FC", "2FM", "pair", "hires", "hiresmono", "pmp", "vmp", "sprite",
                       "spritemask", "hiressprite", "lores", "lorespage", "rmp", "smp", "dib"])
    w, h = rng.randrange(1, 30), rng.randrange(1, 20)
    opts = []
    block = []
    if kind == "2FC":
        block = ["PIC.2FC"]
    elif kind == "2FM":
        w, h = 280, 192
        opts = ["mono", "vbmp"]
        w = 560 if rng.random() < 0.5 else 280
        block = ["PIC.2FM"] if w == 560 else ["PIC"]
        h = 384 if w == 560 else 192
    elif kind == "pair":
        opts = [rng.choice(["A", "BIN"])]
        block = [rng.choice(["PIC.AUX", "PIC.BIN"])]
    elif kind == "hires":
        opts = ["H"]
        block = ["PIC"]
    elif kind == "hiresmono":
        w, h = 280, 192
        opts = ["mono", "V"]
        block = [rng.choice(["PIC", "pic.pmp"])]
    elif kind == "pmp":
        opts = ["V"] + rng.choice([[], ["D"], ["mono"]])
        if "mono" in opts:
            w, h = 280, 192
        block = ["pic.pmp"]
    elif kind == "vmp":
        opts = ["vbmp"] + rng.choice([[], ["H"], ["A"]])
        block = ["pic.vmp"]
    elif kind == "sprite":
        opts = ["F"] + rng.choice([[], ["Q"]])
        block = ["PIC.DHR"]
    elif kind == "spritemask":
        opts = ["FM"] + rng.choice([[], ["Q"]])
        block = ["PIC.DHM"]
    elif kind == "hiressprite":
        opts = ["F", "H"]
        if rng.random() < 0.5:
            w, h = 140, 192
            block = ["PIC.BOT"]
        else:
            block = ["PIC.RAG"]
    elif kind == "lores":
        w, h = 80, 48
        opts = [rng.choice(["L", "DL"])] + rng.choice([[], ["TOP"]])
        block = ["PIC." + ("S" if opts[0] == "L" else "D") + ("TO" if "TOP" in opts else "LO")]
    elif kind == "lorespage":
        w, h = 80, 48
        opts = [rng.choice(["L", "DL"]), "A"]
        block = [rng.choice(["PIC.DL1", "PIC.DL2"]) if opts[0] == "DL" else "PIC.SL2"]
    elif kind == "rmp":
        opts = ["debug"] + rng.choice([[], ["mono"]])
        block = ["pic.rmp"]
        if "mono" in opts:
            w, h = 280, 192
    elif kind == "smp":
        w, h = rng.choice([(320, 200), (560, 384)])
        opts = ["debug"] + rng.choice([[], ["J"], ["F"]])
        block = ["pic.smp"]
    else:
        opts = ["debug", rng.choice(["E", "E4"])] + rng.choice([[], ["V"], ["D"]])
        block = ["pic.dib"]
    if kind in ("rmp",) or rng.random() < 0.2 and kind not in ("2FM", "hiresmono", "smp", "lores",
                                                                 "lorespage"):
        data, desc = picture_indexed(rng, rng.choice([4, 8]), w, h)
    else:
        data, desc = picture24(rng, w, h)
    files = {"pic.bmp": data}
    for b in block:
        files[b] = None
    if rng.random() < 0.3:
        files["pic.txt"] = b"HELLO\n"
    if rng.random() < 0.2:
        opts.append(rng.choice(["Q", "PP3", "V"]))
    return ["pic"] + opts, files, desc + " blocked " + ",".join(block)


def case_broken(rng):
    k = rng.randrange(11)
    w, h = rng.randrange(1, 30), rng.randrange(1, 20)
    out = rng.choice([[], ["mono"], ["L"], ["F"], ["H"], ["E"], ["D"], ["DL", "J"], ["F", "Q"]])
    if out == ["mono"]:
        w, h = 280, 192
    if out == ["L"]:
        w, h = 80, 48
    rows = [bytes(rng.randrange(256) for _ in range(3 * w)) for _ in range(h)]
    if k == 0:
        data = make_bmp(24, w, h, rows, sig=b"BA")
        d = "bad signature"
    elif k == 1:
        data = make_bmp(24, w, h, rows, compression=1)
        d = "compressed"
    elif k == 2:
        data = make_bmp(24, w, h, rows, planes=2)
        d = "two planes"
    elif k == 3:
        data = make_bmp(24, w, h, rows, bpp_field=rng.choice([16, 32, 2]))
        d = "odd depth"
    elif k == 4:
        padding = row_len(24, w) - 3 * w
        cut = rng.choice([1, 2, 3 * w, 3 * w + 8, 100, padding, padding, padding + 1])
        data = make_bmp(24, w, h, rows, truncate=cut)
        d = "truncated by %d (padding %d)" % (cut, padding)
    elif k == 5:
        data = make_bmp(24, w, h, rows, height_field=(-h) & 0xFFFFFFFF)
        d = "top-down"
    elif k == 6:
        bpp = rng.choice([4, 8])
        data, d = picture_indexed(rng, bpp, w, h, truncate=rng.choice([1, 10, 2000]))
        d += " truncated"
    elif k == 7:
        data = make_bmp(24, w, h, rows, width_field=w + 65536 * rng.randrange(1, 3))
        d = "width above 16 bits"
    elif k == 8:
        data = make_bmp(24, w, h, rows, gap=rng.choice([0, 10]))
        data = data[:10] + le32(rng.choice([len(data) + rng.randrange(0, 9), 0xFFFFFFFF,
                                            0x7FFFFFFF, 0])) + data[14:]
        d = "offset past the end"
    elif k == 9:
        bpp = rng.choice([24, 8, 4, 1])
        ws, hs = rng.choice([(65535, 65535), (65535, 1), (1, 65535), (0, 0), (640, 480),
                             (560, 384), (320, 200), (280, 192), (560, 192), (80, 48)])
        data = make_bmp(bpp, 1, 1, [b"\0\0\0"], table=[(0, 0, 0)] * 256, width_field=ws,
                        height_field=hs)
        d = "%d-bit header of %dx%d on one pixel" % (bpp, ws, hs)
    else:
        bpp = rng.choice([8, 4, 1])
        data, d = picture_indexed(rng, bpp, w, h)
        cut = rng.choice([54, 60, 54 + 4 * (1 << bpp) - 1, 54 + 4 * (1 << bpp)])
        data = data[:cut]
        d += " cut to %d bytes" % cut
    files = {"pic.bmp": data}
    extra = [rng.choice(["V", "vbmp", "debug", "A", "Omask"]) for _ in range(rng.randrange(0, 3))]
    if "Omask" in extra:
        mono = out == ["mono"]
        files["mask.bmp"] = mask_file(rng, 560 if mono else 140, 192, mono)[0]
    return ["pic"] + out + extra, files, "24-bit %dx%d %s" % (w, h, d)


def case_notes(rng):
    """Later arguments that name picture files, kpx.txt, and --quiet."""
    data, desc = picture24(rng, rng.choice([20, 140, 280]), rng.choice([10, 192]))
    files = {"pic.bmp": data}
    later = []
    for _ in range(rng.randrange(0, 4)):
        name = rng.choice(["b.bmp", "c.PNG", "hgrtitle.bmp", "d.jpeg", "e.gif", "f.jpg",
                           "dir/g.bmp", "notes.txt", "h.bmpx"])
        if rng.random() < 0.7:
            files[name] = data
        later.append(name)
    if rng.random() < 0.6:
        files["kpx.txt"] = rng.choice([b"HI\n", b"# only a comment\n", b"", b"\nA\n"])
    if rng.random() < 0.3:
        files["pic.txt"] = b"OWN\n"
    opts = options(rng, common_option, 0, 2) + rng.choice([[], ["H"], ["mono"], ["A"], ["F"]])
    args = later + opts
    rng.shuffle(args)
    if rng.random() < 0.3:
        args.insert(rng.randrange(len(args) + 1), "--quiet")
    return ["pic"] + args, files, desc + " notes"


AREAS = {
    "notes": case_notes,
    "default": case_default,
    "dither": case_dither,
    "hires": case_hires,
    "mono": case_mono,
    "indexed": case_indexed,
    "classic": case_classic,
    "lores": case_lores,
    "sprite": case_sprite,
    "overlay": case_overlay,
    "palette": case_palette,
    "smooth": case_smooth,
    "mask": case_mask,
    "kernel": case_kernel,
    "cmdline": case_cmdline,
    "options": case_options,
    "broken": case_broken,
    "writefail": case_writefail,
}


# ---------------------------------------------------------------- running

def write_files(root, files):
    """Writes the case's files; a value of None makes a directory of that name."""
    for rel, data in files.items():
        path = os.path.join(root, rel)
        if data is None:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def read_files(root):
    out = {}
    for d, _, names in os.walk(root):
        for n in names:
            path = os.path.join(d, n)
            with open(path, "rb") as f:
                out[os.path.relpath(path, root)] = f.read()
    return out


def first_difference(a, b):
    for i in range(min(len(a), len(b))):
        if a[i] != b[i]:
            return i
    return min(len(a), len(b))


def decoded_by_kpx(data):
    """Whether kpx decodes this BMP itself rather than reading it as the model does."""
    if not data or len(data) < 54 or data[:2] != b"BM":
        return False
    info = int.from_bytes(data[14:18], "little")
    planes = int.from_bytes(data[26:28], "little")
    bpp = int.from_bytes(data[28:30], "little")
    comp = int.from_bytes(data[30:34], "little")
    top_down = data[25] & 0x80
    return not (comp == 0 and planes == 1 and bpp in (4, 8, 24) and info != 12 and not top_down)


def compare(argv, files, kpx, workdir):
    """Returns a list of difference descriptions (empty when kpx agrees with the model).

    Files are given relative to the case's root directory.  kpx runs in the root, or in
    its subdirectory "sub" when the input name starts with "../".
    """
    root = os.path.join(workdir, "run")
    os.makedirs(root)
    in_sub = bool(argv) and argv[0].startswith("../")
    run_in = os.path.join(root, "sub") if in_sub else root
    os.makedirs(run_in, exist_ok=True)
    write_files(root, files)
    try:
        proc = subprocess.run([kpx] + argv, cwd=run_in, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=120)
        got_out, got_status, got_err = proc.stdout, proc.returncode, proc.stderr
    except subprocess.TimeoutExpired:
        got_out, got_status, got_err = b"", "timeout", b""
    got_files = read_files(root)

    def to_cwd(k):
        return k[4:] if k.startswith("sub/") else "../" + k

    def from_cwd(k):
        return k[3:] if k.startswith("../") else "sub/" + k

    model_files = {to_cwd(k): v for k, v in files.items()} if in_sub else dict(files)
    want_out, want_status, want_files, want_err, help_text = kpx_model.run_all(list(argv),
                                                                              model_files)
    if help_text and b"\nManual: man kpx " in got_out and got_out.endswith(b" README.md there\n"):
        got_out = want_out  # the program's own text

    if in_sub:
        want_files = {from_cwd(k): v for k, v in want_files.items()}
    # kpx decodes BMPs the model refuses (other depths, compression, top-down rows, the
    # OS/2 header, 1-bit colour pictures): such a case is outside the model.
    if want_status == 1 and got_status == 0:
        name = argv[0] if argv else ""
        dot = name.rfind(".")
        base = name[:dot] if dot > name.rfind("/") else name
        key = from_cwd(base + ".bmp") if in_sub else base + ".bmp"
        if decoded_by_kpx(files.get(key)):
            return None
    diffs = []
    if got_status != want_status:
        diffs.append("exit status: kpx %r, expected %r" % (got_status, want_status))
    if got_out != want_out:
        i = first_difference(got_out, want_out)
        diffs.append("stdout differs at byte %d:\n    kpx:      %r\n    expected: %r"
                     % (i, got_out[max(0, i - 40):i + 80], want_out[max(0, i - 40):i + 80]))
    # Standard error holds the model's notes in their order; kpx may add lines of its own
    # between them (why a file could not be opened, why a picture was refused, what an
    # option was read as), each one line: "kpx: " or a file's name, then ": " and the
    # reason. A refused "--" option is one such line alone.
    if not err_holds(got_err, want_err) or (want_status == 2 and got_err.count(b"\n") != 1):
        diffs.append("stderr: kpx %r, expected %r" % (got_err[:300], want_err[:300]))
    gk, wk = sorted(got_files), sorted(want_files)
    if gk != wk:
        diffs.append("files: kpx %s, expected %s" % (gk, wk))
    for name in wk:
        if name in got_files and got_files[name] != want_files[name]:
            a, b = got_files[name], want_files[name]
            i = first_difference(a, b)
            diffs.append("%s differs at offset %d (kpx %d bytes, expected %d): kpx %s expected %s"
                         % (name, i, len(a), len(b), a[i:i + 12].hex(), b[i:i + 12].hex()))
            break
    return diffs


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--kpx", required=True)
    ap.add_argument("--cases", type=int, default=20)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--area", default="default", choices=sorted(AREAS) + ["all"])
    ap.add_argument("--save", help="directory to keep the files of failing cases in")
    ap.add_argument("--stop", action="store_true", help="stop at the first failing case")
    a = ap.parse_args()
    kpx = os.path.abspath(a.kpx)
    areas = sorted(AREAS) if a.area == "all" else [a.area]
    passed = failed = decoded = 0
    for area in areas:
        for i in range(a.cases):
            rng = random.Random("%s/%d/%d" % (area, a.seed, i))
            argv, files, desc = AREAS[area](rng)
            workdir = tempfile.mkdtemp(prefix="kpx_model_")
            try:
                diffs = compare(argv, files, kpx, workdir)
            finally:
                shutil.rmtree(workdir, ignore_errors=True)
            if diffs is None:
                decoded += 1
            elif diffs:
                failed += 1
                print("FAIL %s case %d (seed %d): kpx %s" % (area, i, a.seed, " ".join(argv)))
                print("  picture: %s; files: %s" % (desc, ", ".join(
                    "%s (%s)" % (k, "directory" if v is None else "%d bytes" % len(v))
                    for k, v in sorted(files.items()))))
                for d in diffs:
                    print("  " + d)
                if a.save:
                    dest = os.path.join(a.save, "%s_%d_%d" % (area, a.seed, i))
                    os.makedirs(dest, exist_ok=True)
                    write_files(dest, files)
                    with open(os.path.join(dest, "ARGS"), "w") as f:
                        f.write(" ".join(argv) + "\n")
                sys.stdout.flush()
                if a.stop:
                    break
            else:
                passed += 1
    if decoded:
        print("%d decoded by kpx's own readers, outside the model" % decoded)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
