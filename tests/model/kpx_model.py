"""Reference model of the kpx converter.

An independent second implementation of what kpx does, in plain Python, used by
compare.py to check the real binary from outside: given the command line and the
files of a directory it tells what kpx must print, its exit status and every file
the directory holds afterwards, byte for byte.

Integer arithmetic follows the program's rules (truncating divisions, per-byte
averages); colour matching uses Python floats, which are IEEE doubles, evaluated
in the program's own order.
"""

import os

PALETTE_NAMES = [
    'Kegs32 RGB',
    'CiderPress RGB',
    'Old AppleWin NTSC',
    'New AppleWin NTSC',
    'Wikipedia NTSC',
    'tohgr NTSC DHGR',
    'Imported',
    'Legacy Canvas',
    'Legacy Win16',
    'Legacy Win32',
    'Legacy VGA BIOS',
    'Legacy VGA PCX',
    'Super Convert RGB',
    'Jace NTSC',
    'Quarnelixo-Belvar NTSC',
    'Pseudo Palette',
    'tohgr NTSC HGR',
]

PALETTE_HEX = [
    '000000 DD0033 000099 DD00DD 007700 555555 2222FF 66AAFF 885522 FF6600 AAAAAA FF9988 00DD00 FFFF00 00FF99 FFFFFF',
    '000000 DD0033 000099 DD22DD 007722 555555 2222FF 66AAFF 885500 FF6600 AAAAAA FF9988 11DD00 FFFF00 44FF99 FFFFFF',
    '000000 D00030 000080 FF00FF 008000 808080 0000FF 60A0FF 805000 FF8000 C0C0C0 FF9080 00FF00 FFFF00 40FF90 FFFFFF',
    '000000 9D0966 2A2AE5 C734FF 00761A 808080 0DA1FF AAAAFF 555500 F25E00 C0C0C0 FF89E5 38CB00 D5D51A 62F699 FFFFFF',
    '000000 722640 40337F E434FE 0E5940 808080 1B9AFE BFB3FF 404C00 E46501 808080 F1A6BF 1BCB01 BFCC80 8DD9BF FFFFFF',
    '000000 940C7D 2036D4 BC37FF 336F00 7E7E7E 07A8E1 9EACFF 634D00 F9561D 7E7E7E FF81EC 43C800 DDCE17 5DF885 FFFFFF',
    '000000 000000 000000 000000 000000 000000 000000 000000 000000 000000 000000 000000 000000 000000 000000 000000',
    '000000 D00030 000080 FF00FF 008000 808080 0000FF 60A0FF 805000 FF8000 C0C0C0 FF9080 00FF00 FFFF00 40FF90 FFFFFF',
    '000000 BF0000 0000BF BF00BF 00BF00 808080 00BFBF 0000FF BFBF00 FF0000 C0C0C0 FF00FF 00FF00 FFFF00 00FFFF FFFFFF',
    '000000 800000 000080 800080 008000 808080 008080 0000FF 808000 FF0000 C0C0C0 FF00FF 00FF00 FFFF00 00FFFF FFFFFF',
    '000000 FF0000 0000FF FF00FF 00FF00 555555 00FFFF 5555FF FFFF00 FF5555 C0C0C0 FF55FF 55FF55 FFFF55 55FFFF FFFFFF',
    '000000 AA0000 0000AA AA00AA 00AA00 555555 00AAAA 5555FF AAAA00 FF5555 AAAAAA FF55FF 55FF55 FFFF55 55FFFF FFFFFF',
    '000000 DD0033 000099 DD00DD 007700 555555 2222FF 66AAFF 885522 FF6600 AAAAAA FF9988 00DD00 FFFF00 00FF99 FFFFFF',
    '000000 B1005D 2029FF D229FF 007F22 7F7F7F 00A8FF A0A8FF 5E5600 FF5600 7F7F7F FF7FDC 2CD500 DED500 4DFFA1 FFFFFF',
    '000000 E31E60 604EBD FF44FD 00A360 9C9C9C 14CFFD D0C3FF 607203 FF6A3C 9C9C9C FFA0D0 14F53C D0DD8D 72FFD0 FFFFFF',
    '000000 B80658 101BB6 CC1BEE 197300 696969 1465F0 82ABFF 755111 FC5E0E 949494 FF8DBA 21D200 EEE60B 2EFB8F FFFFFF',
    '000000 AD1828 551BE1 E82CF8 017363 7E827F 3485FC D195FF 336F00 D08101 7F7E77 FE93A3 1DD609 AEEA22 5BEBD9 FFFFFF',
]

FONT_OCTAL = (
    '000000 222020 550000 575750 363620 412410 667530 220000 '
    '122210 422240 525000 027200 000240 007000 000020 112440 '
    '355560 262220 612470 612160 557110 746160 347570 712440 '
    '757570 757160 020200 020240 124210 070700 421240 712020 '
    '257430 257550 656560 344430 655560 747470 747440 347530 '
    '557550 722270 111520 556550 444470 577550 577750 255520 '
    '656440 255730 657650 342160 722220 555530 555220 557750 '
    '552550 552220 712470 744470 042100 711170 250000 000070 '
    '420000 063570 465560 034430 135530 035630 127220 035712 '
    '465550 202220 101152 456650 622270 077750 065550 025520 '
    '065564 035531 034440 036360 272230 055530 055520 057770 '
    '052250 055312 073670 324230 220220 621260 360000 707770 '
)

USAGE_LINES = [
    'Rastrel Version 1.0',
    'Usage: "kpx input.bmp options"',
    'Input format: mono, 16 color, 256 color, or 24-bit Version 3 uncompressed BMP',
    'Default DHGR Colored Output: Full Screen Apple II A2FC file',
    'Optional Usage: "kpx input.bmp hgr options"',
    '  For HGR Colored Output: Full Screen Apple II BIN file',
    'Optional Usage: "kpx input.bmp mono options"',
    '  For Mono Output: Full Screen Apple II DHGR A2FM or HGR BIN file',
    'Free Scaled Input Sizes: Full Screen (default) or DHGR Sprite (option F) output',
    '  Full Scale: from 1 x 1 to 140 x 192 (default) - HGR and DHGR',
    '  Half Scale: from 1 x 1 to 280 x 192 (scaling option S2) - HGR and DHGR',
    'HGR and DHGR Fixed Scaled Input Sizes: Full Screen Output (default)',
    '  140 x 192 - Full Scale (for LGR use 40 x 48, for DLGR use 80 x 48)',
    '  280 x 192 - Double Width Scale (for LGR and DLGR use 160 x 96)',
    '  320 x 200 - Classic Size (also used for LGR and DLGR windowboxed output)',
    '  560 x 384 - Quadruple Width, Double Height Scale (also for LGR and DLGR)',
    '  640 x 400 - Classic Size (also used for LGR and DLGR mixed screen output)',
    '  640 x 480 - Classic Size (also used for LGR and DLGR full screen output)',
    'Full Screen Dithered Output (optional): Option D (D1 to D9)',
    'Optional Usage: "kpx input.bmp L (or DL) options"',
    '  For Color LGR or DLGR Full Screen or Mixed Screen (option "TOP") Output',
    'See documentation for more information including additional input size info',
]


def _hex_palette(text):
    out = []
    for h in text.split():
        out.append((int(h[0:2], 16), int(h[2:4], 16), int(h[4:6], 16)))
    return out


def _font_glyphs():
    glyphs = []
    for word in FONT_OCTAL.split():
        rows = []
        for ch in word:
            v = int(ch)
            rows.append(((v >> 2) & 1, (v >> 1) & 1, v & 1))
        glyphs.append(rows)
    return glyphs


GLYPHS = _font_glyphs()

DITHER_NAMES = {
    1: "Floyd-Steinberg", 2: "Jarvis", 3: "Stucki", 4: "Atkinson", 5: "Burkes",
    6: "Sierra", 7: "Sierra Two", 8: "Sierra Lite", 9: "Vantrel", 10: "Custom",
}
DITHER_DIVISOR = {1: 16, 2: 48, 3: 42, 4: 8, 5: 32, 6: 32, 7: 16, 8: 4, 9: 8}
MIRRORED_KINDS = (1, 3, 4, 5, 6, 7, 8, 9)

# (row, column offset, weight); row 0 current, 1 next, 2 row after next.
KERNELS = {
    1: [(0, 1, 7), (1, -1, 3), (1, 0, 5), (1, 1, 1)],
    2: [(0, 1, 7), (0, 2, 5),
        (1, -2, 3), (1, -1, 5), (1, 0, 7), (1, 1, 5), (1, 2, 3),
        (2, -2, 1), (2, -1, 3), (2, 0, 5), (2, 1, 3), (2, 2, 1)],
    3: [(0, 1, 8), (0, 2, 4),
        (1, -2, 2), (1, -1, 4), (1, 0, 8), (1, 1, 4), (1, 2, 2),
        (2, -2, 1), (2, -1, 2), (2, 0, 4), (2, 1, 2), (2, 2, 1)],
    4: [(0, 1, 1), (0, 2, 1), (1, -1, 1), (1, 0, 1), (1, 1, 1), (2, 0, 1)],
    5: [(0, 1, 8), (0, 2, 4),
        (1, -2, 2), (1, -1, 4), (1, 0, 8), (1, 1, 4), (1, 2, 2)],
    6: [(0, 1, 5), (0, 2, 3),
        (1, -2, 2), (1, -1, 4), (1, 0, 5), (1, 1, 4), (1, 2, 2),
        (2, -1, 2), (2, 0, 3), (2, 1, 2)],
    7: [(0, 1, 4), (0, 2, 3),
        (1, -2, 1), (1, -1, 2), (1, 0, 3), (1, 1, 2), (1, 2, 1)],
    8: [(0, 1, 2), (1, -1, 1), (1, 0, 1)],
    9: [(0, 1, 2), (0, 2, 1), (1, -1, 1), (1, 0, 2), (1, 1, 1), (2, 0, 1)],
}


def _mirror(kind, taps):
    out = []
    for row, d, w in taps:
        if row == 0:
            d = -d
        elif row == 1 and kind in (1, 8):
            d = -d
        out.append((row, d, w))
    return out


DHGR_PATTERNS = [
    (0x00, 0x00, 0x00, 0x00), (0x08, 0x11, 0x22, 0x44), (0x11, 0x22, 0x44, 0x08),
    (0x19, 0x33, 0x66, 0x4C), (0x22, 0x44, 0x08, 0x11), (0x2A, 0x55, 0x2A, 0x55),
    (0x33, 0x66, 0x4C, 0x19), (0x3B, 0x77, 0x6E, 0x5D), (0x44, 0x08, 0x11, 0x22),
    (0x4C, 0x19, 0x33, 0x66), (0x55, 0x2A, 0x55, 0x2A), (0x5D, 0x3B, 0x77, 0x6E),
    (0x66, 0x4C, 0x19, 0x33), (0x6E, 0x5D, 0x3B, 0x77), (0x77, 0x6E, 0x5D, 0x3B),
    (0x7F, 0x7F, 0x7F, 0x7F),
]

# For pixel k of a group: (byte of the group 0 aux0 / 1 main0 / 2 aux1 / 3 main1, keep, take).
DHGR_PLOT = [
    [(0, 0x70, 0x0F)],
    [(0, 0x0F, 0x70), (1, 0x7E, 0x01)],
    [(1, 0x61, 0x1E)],
    [(1, 0x1F, 0x60), (2, 0x7C, 0x03)],
    [(2, 0x43, 0x3C)],
    [(2, 0x3F, 0x40), (3, 0x78, 0x07)],
    [(3, 0x07, 0x78)],
]

HIRES_ROW = [0x2000 + (y % 8) * 0x400 + ((y // 8) % 8) * 0x80 + (y // 64) * 0x28
             for y in range(192)]
LORES_ROW = [0x0400 + (r % 8) * 0x80 + (r // 8) * 0x28 for r in range(24)]
LORES_ROTATE = [0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15]
HIRES_CODE = [0, 0, 0, 2, 0, 0, 4, 0, 0, 3, 0, 0, 1, 0, 0, 5]
SCREEN_BIT_ORDER = [0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15]


def _read_tables():
    # For each k: map from the pixel's masked bytes to the first colour whose pattern matches.
    tables = []
    for k in range(7):
        t = {}
        for c in range(16):
            p = DHGR_PATTERNS[c]
            key = tuple(p[b] & take for b, keep, take in DHGR_PLOT[k])
            if key not in t:
                t[key] = c
        tables.append(t)
    return tables


DHGR_READ = _read_tables()

COLOUR_NAMES = [
    ("black", 0), ("red", 1), ("dblue", 2), ("purple", 3), ("dgreen", 4), ("dgray", 5),
    ("dgrey", 5), ("mblue", 6), ("lblue", 7), ("brown", 8), ("orange", 9), ("lgray", 10),
    ("lgrey", 10), ("pink", 11), ("lgreen", 12), ("yellow", 13), ("aqua", 14), ("white", 15),
]

# (keywords, palette number, both palettes)
PALETTE_KEYWORDS = [
    (("kegs32", "kegs"), 0, True), (("cider", "ciderpress"), 1, True), (("old",), 2, True),
    (("new", "applewin"), 3, True), (("wikipedia", "wiki"), 4, True),
    (("marlock", "todhr", "ntsc"), 5, True), (("rgb", "super", "gs"), 12, True),
    (("jace", "blurry"), 13, True), (("quarnelixo",), 14, True), (("canvas",), 7, False),
    (("bmp", "win16"), 8, False), (("xmp", "win32"), 9, False), (("vga",), 10, False),
    (("pcx",), 11, False),
]
PALETTE_LETTERS = {"K": 0, "C": 1, "O": 2, "N": 3, "W": 4, "S": 5, "E": 5, "R": 12,
                   "G": 12, "J": 13, "V": 14}


# ---------------------------------------------------------------- small helpers

def up(s):
    """Upper-cases ASCII letters only, like toupper in the C locale."""
    return "".join(chr(ord(c) - 32) if "a" <= c <= "z" else c for c in s)


def keq(a, b):
    return len(a) == len(b) and up(a) == up(b)


def strtol32(s):
    """Leading decimal number like strtol, saturated to 32-bit signed; no digits give 0."""
    i = 0
    n = len(s)
    while i < n and s[i] in " \t\n\v\f\r":
        i += 1
    neg = False
    if i < n and s[i] in "+-":
        neg = s[i] == "-"
        i += 1
    v = 0
    digits = False
    while i < n and "0" <= s[i] <= "9":
        v = v * 10 + (ord(s[i]) - 48)
        digits = True
        i += 1
        if v > 1 << 40:
            v = 1 << 40
    if not digits:
        return 0
    if neg:
        v = -v
    return max(-(1 << 31), min((1 << 31) - 1, v))


def cdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def row24(width):
    n = 3 * width
    while n % 4:
        n += 1
    return n


def pad4(n):
    return (n + 3) // 4 * 4


def u16(b, o):
    return b[o] | (b[o + 1] << 8)


def u32(b, o):
    return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (b[o + 3] << 24)


def le16(v):
    return bytes((v & 0xFF, (v >> 8) & 0xFF))


def le32(v):
    v &= 0xFFFFFFFF
    return bytes((v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF))


def bmp_header24(width, height):
    rl = row24(width)
    size = rl * height
    return (b"BM" + le32(54 + size) + le32(0) + le32(54) + le32(40) + le32(width)
            + le32(height) + le16(1) + le16(24) + le32(0) + le32(size) + bytes(16))


def text_pieces(data):
    """Lines as a 128-byte fgets buffer returns them: at most 127 characters each."""
    pieces = []
    i = 0
    n = len(data)
    while i < n:
        j = data.find(b"\n", i, i + 127)
        if j < 0:
            end = min(n, i + 127)
        else:
            end = j + 1
        piece = data[i:end]
        z = piece.find(b"\0")
        pieces.append(piece if z < 0 else piece[:z])
        i = end
    return pieces


def cut_at_line_end(t):
    for k, ch in enumerate(t):
        if ch in (10, 13, 35):
            return t[:k]
    return t


def is_digit_byte(ch):
    return 48 <= ch <= 57


def bytes_strtol(t):
    return strtol32(t.decode("latin-1"))


class Header:
    """The 54 header bytes of a bitmap, as the readers use them."""

    def __init__(self, data):
        # A file too short to hold both headers counts as no bitmap at all.
        b = bytes(data[:54]) if len(data) >= 54 else bytes(54)
        self.raw = b
        self.sig_ok = b[0] == 0x42 and b[1] == 0x4D
        self.offset = u32(b, 10)
        self.width = u16(b, 18)
        self.height = u16(b, 22)
        self.planes = u16(b, 26)
        self.bpp = u16(b, 28)
        self.compression = u32(b, 30)
        self.short = len(data) < 54

    def basic_ok(self):
        return self.sig_ok and self.compression == 0 and self.planes == 1


def stored_row_length(bpp, width):
    if bpp == 24:
        return row24(width)
    if bpp == 8:
        return pad4(width)
    if bpp == 4:
        return pad4((width + 1) // 2)
    if bpp == 1:
        return pad4((width + 7) // 8)
    return pad4(width * bpp // 8)


def pixel_bytes(bpp, width):
    if bpp == 24:
        return 3 * width
    if bpp == 8:
        return width
    if bpp == 4:
        return (width + 1) // 2
    if bpp == 1:
        return (width + 7) // 8
    return width * bpp // 8


def picture_complete(data, hdr):
    """Whether the file holds its colour table and every pixel row it will be read for."""
    if hdr.bpp in (1, 4, 8) and len(data) < 54 + 4 * (1 << hdr.bpp):
        return False
    if hdr.height == 0:
        return True
    need = (hdr.offset + (hdr.height - 1) * stored_row_length(hdr.bpp, hdr.width)
            + pixel_bytes(hdr.bpp, hdr.width))
    return len(data) >= need


class Reader:
    """A file read like fread into a persistent buffer: bytes past the end leave the buffer as it was."""

    def __init__(self, data, size):
        self.data = data
        self.buf = bytearray(size)
        self.pos = 0

    def read(self, n, pos=None):
        if pos is not None:
            self.pos = pos
        chunk = self.data[self.pos:self.pos + n] if self.pos < len(self.data) else b""
        self.buf[0:len(chunk)] = chunk
        self.pos += n if len(chunk) == n else len(chunk)
        return self.buf


# ---------------------------------------------------------------- run settings

class Settings:
    def __init__(self):
        self.outputHires = 0
        self.outputMono = 0
        self.reverseMono = 0
        self.outputLores = 0
        self.loresSingle = 0
        self.loresMixed = 0
        self.outputLayout = 1
        self.spriteMask = 0
        self.auxBinPair = 0
        self.backgroundColour = 0
        self.maskFileWanted = 0
        self.maskFileName = ""
        self.maskKeyColour = 5
        self.ditherKind = 0
        self.serpentine = 0
        self.errorSum = 0
        self.clampAll = 0
        self.bleed = 100
        self.crossHatch = 0
        self.crossHatchPattern = 0
        self.matchBrightness = 0
        self.smoothing = 0
        self.halfScale = 0
        self.mergePairs = 0
        self.justify = 0
        self.justifyLeft = -1
        self.justifyTop = -1
        self.preview = 0
        self.screenPreview = 0
        self.messages = 1
        self.keepWorkFiles = 0
        self.paletteBlackWhite = 0
        self.hiresDoublePixels = 1
        self.hiresWhitePairs = 0
        self.hiresBlackPairs = 0
        self.hiresGroupBit = 0xFF
        self.hiresPrecedence = ""
        self.hiresAltNearest = 0
        self.conversionPalette = 5
        self.previewPalette = 5
        self.pseudoPalettes = []
        self.plainNames = 0
        self.stripSizeSuffix = 0


def parse_colour(text):
    """Colour index 0-15 of a colour option's text, or -1."""
    if len(text) == 1 and "A" <= up(text) <= "P":
        return ord(up(text)) - ord("A")
    if ord(up(text[0])) <= ord("9"):
        if text == "0":
            return 0
        n = strtol32(text)
        return n if 0 <= n <= 15 else -1
    for name, idx in COLOUR_NAMES:
        if keq(text, name):
            return idx
    return -1


class Kpx:
    """Run state, the command line and the option files (palette and dither files)."""

    def __init__(self, argv, files):
        self.argv = list(argv)
        self.fs = {self._key(k): v for k, v in files.items()}
        self.out = []
        self.err = []  # the program's own notes on standard error
        self.help = False
        self.s = Settings()
        self.catalogue = [_hex_palette(h) for h in PALETTE_HEX]
        self.custom_weights = [[0] * 11 for _ in range(3)]
        self.custom_divisor = 1
        self.seen_h = False
        self.dither_started = False
        self.mask_table = None
        self.mask_data = None
        self.mask_hdr = None

    def p(self, text):
        self.out.append(text)

    def note(self, text):
        if "--quiet" not in self.argv[1:]:
            self.err.append(text)

    @staticmethod
    def _key(name):
        """Files are kept under normalised relative paths ("./a/../b" is "b")."""
        return os.path.normpath(name) if name else name

    # ------------------------------------------------------------ command line

    def parse_argument(self, arg):
        s = self.s
        text = arg[1:] if arg.startswith("-") else arg
        for kw in ("debug", "photo", "art", "both", "sprite", "BIN", "sum", "mono", "reverse"):
            if keq(text, kw):
                if kw == "debug":
                    s.keepWorkFiles = 1
                elif kw == "photo":
                    s.ditherKind = 1
                elif kw == "art":
                    s.crossHatch = 25
                    s.crossHatchPattern = 2
                elif kw == "both":
                    s.ditherKind = 1
                    s.crossHatch = 15
                    s.crossHatchPattern = 2
                elif kw == "sprite":
                    s.outputLayout = 2
                elif kw == "BIN":
                    s.auxBinPair = 1
                elif kw == "sum":
                    s.errorSum = 1
                else:
                    s.outputMono = 1
                    if s.ditherKind == 0:
                        s.ditherKind = 1
                    if kw == "reverse":
                        s.reverseMono = 1
                return
        if len(text) >= 3 and up(text[:3]) == "TGR":
            text = "H" + text[1:]
            s.conversionPalette = 16
            self.p("HGR Option TGR: tohgr HGR color conversion palette\n")
            self.option_h(text)
            return
        if text == "":
            return
        letter = up(text[0])
        rest = text[1:]
        c2 = up(text[1]) if len(text) > 1 else ""
        if letter == "A":
            s.auxBinPair = 1
        elif letter == "B":
            if keq(text, "base") or keq(text, "basename"):
                s.stripSizeSuffix = 1
            elif rest != "":
                c = parse_colour(rest)
                if c >= 0:
                    s.backgroundColour = c
        elif letter == "C":
            if c2 in ("P", "V"):
                s.paletteBlackWhite = 1
            else:
                s.clampAll = 1
        elif letter == "D":
            self.option_d(text)
        elif letter == "E":
            s.smoothing = 4 if strtol32(rest) == 4 else 2
        elif letter == "F":
            s.outputLayout = 2
            if c2 == "M":
                s.spriteMask = 1
        elif letter == "H":
            self.option_h(text)
        elif letter == "J":
            s.justify = 1
            if c2 == "L":
                s.justifyLeft = strtol32(text[2:])
            elif c2 == "T":
                s.justifyTop = strtol32(text[2:])
        elif letter == "L":
            s.outputLores = 1
            s.loresSingle = 1
        elif letter == "M":
            s.mergePairs = 1
        elif letter == "O":
            if rest == "":
                return
            if "/" not in rest and "." not in rest:
                c = parse_colour(rest)
                if c >= 0:
                    s.maskKeyColour = c
                    return
            s.maskFileWanted = 1
            last = rest[rest.rfind("/") + 1:]
            s.maskFileName = rest if "." in last else rest + ".bmp"
        elif letter == "P":
            self.option_pv(text, True)
        elif letter == "Q":
            s.messages = 0
        elif letter == "R":
            n = strtol32(rest)
            if 1 <= n <= 100 or -100 <= n <= -1:
                s.bleed = n + 100
        elif letter == "S":
            s.halfScale = 0 if strtol32(rest) == 1 else 1
        elif letter == "T":
            if keq(text, "TOP"):
                s.outputLores = 1
                s.loresMixed = 1
        elif letter == "V":
            s.preview = 1
            if len(text) == 1:
                return
            if keq(text, "vbmp"):
                s.screenPreview = 1
                return
            self.option_pv(text, False)
        elif letter == "X":
            n = strtol32(rest)
            s.crossHatchPattern = n if n in (1, 3) else 2
            if s.crossHatch == 0:
                s.crossHatch = 25
        elif letter == "Y":
            n = strtol32(rest)
            s.matchBrightness = n if n in (2, 3) else 1
        elif letter == "Z":
            n = strtol32(rest)
            s.crossHatch = n if 1 <= n <= 50 else 25
            if s.crossHatchPattern == 0:
                s.crossHatchPattern = 2

    def option_d(self, text):
        s = self.s
        if keq(text, "DL"):
            s.outputLores = 1
            return
        s.ditherKind = 1
        if self.read_dither_file(text[1:]) == 0:
            return
        t = text
        if len(t) > 1 and up(t[1]) == "X":
            s.serpentine = 1
            t = t[0] + t[2:]
        n = strtol32(t[1:])
        if 1 <= n <= 9:
            s.ditherKind = n
            return
        c = up(t[1]) if len(t) > 1 else ""
        if c == "F":
            s.ditherKind = 1
        elif c == "J":
            s.ditherKind = 2
        elif c == "S":
            s.ditherKind = 3
            c3 = up(t[2]) if len(t) > 2 else ""
            if c3 == "I":
                s.ditherKind = 6
            elif c3 == "2":
                s.ditherKind = 7
            elif c3 == "L":
                s.ditherKind = 8
        elif c == "A":
            s.ditherKind = 4
        elif c == "B":
            s.ditherKind = 5

    def option_h(self, text):
        s = self.s
        s.outputHires = 1
        if not self.seen_h:
            self.seen_h = True
            s.maskKeyColour = 3
        n = len(text)
        done = False
        if n in (8, 9) and keq(text[n - 5:], "clean"):
            self.p("HGR Option X: %s\n" % text[n - 5:])
            s.errorSum = 1
            s.clampAll = 1
            text = text[:n - 5]
            done = True
        if not done and n in (7, 8) and keq(text[n - 4:], "clip"):
            self.p("HGR Option Y: %s\n" % text[n - 4:])
            s.clampAll = 1
            text = text[:n - 4]
            done = True
        if not done and n in (6, 7) and keq(text[n - 3:], "sum"):
            self.p("HGR Option Z: %s\n" % text[n - 3:])
            s.errorSum = 1
            text = text[:n - 3]
        n = len(text)
        pal5 = self.catalogue[5]
        if n in (1, 2):
            c = up(text[1]) if n == 2 else ""
            if c == "":
                self.p("HGR Precedence Over-ride: Equal\n")
                s.hiresPrecedence = ""
            elif c in ("B", "V"):
                self.p("HGR Precedence Over-ride: Weak %s\n" % c)
                s.hiresPrecedence = c
            elif c in ("O", "G"):
                self.p("HGR Precedence Over-ride: Strong %s\n" % c)
                s.hiresPrecedence = c
        elif n == 3:
            if keq(text, "hgr") and s.hiresPrecedence == "":
                s.hiresPrecedence = "B"
        elif n == 4:
            if keq(text, "hgrs"):
                if s.hiresPrecedence == "":
                    s.hiresPrecedence = "B"
                s.hiresDoublePixels = 0
                self.p("HGR Option S: single color pixels\n")
            elif keq(text, "hgrw"):
                if s.hiresPrecedence == "":
                    s.hiresPrecedence = "B"
                self.p("HGR Option W: double color and white pixels\n")
                s.hiresDoublePixels = 1
                s.hiresWhitePairs = 1
            elif keq(text, "hgrb"):
                if s.hiresPrecedence == "":
                    s.hiresPrecedence = "B"
                self.p("HGR Option B: double color and black pixels\n")
                s.hiresDoublePixels = 1
                s.hiresBlackPairs = 1
            elif keq(text, "hgro"):
                self.p("HGR Option O: Orange and Blue Palette Only\n")
                pal5[3] = (0, 0, 0)
                pal5[12] = (0, 0, 0)
                s.hiresGroupBit = 0x80
                s.hiresAltNearest = 0
            elif keq(text, "hgrg"):
                s.maskKeyColour = 6
                self.p("HGR Option G: Green and Violet Palette Only\n")
                pal5[6] = (0, 0, 0)
                pal5[9] = (0, 0, 0)
                s.hiresGroupBit = 0
                s.hiresAltNearest = 0
            elif keq(text, "hgr2"):
                self.p("HGR alternate nearest color option\n")
                s.hiresAltNearest = 1
        for i in (1, 2, 4, 5, 7, 8, 10, 11, 13, 14):
            pal5[i] = (0, 0, 0)

    def option_pv(self, text, is_p):
        s = self.s

        def own(n):
            if is_p:
                s.conversionPalette = n
            else:
                s.previewPalette = n

        if is_p and (keq(text, "plainname") or keq(text, "plain")):
            s.plainNames = 1
            return
        rest = text[1:]
        c2 = text[1] if len(text) > 1 else "\0"
        if ord(up(c2)) > ord("9"):
            for kws, num, both in PALETTE_KEYWORDS:
                if any(keq(rest, k) for k in kws):
                    if both:
                        s.conversionPalette = num
                        s.previewPalette = num
                    else:
                        own(num)
                    return
        if self.load_palette_file(rest) == 0:
            own(6)
            return
        c = up(c2) if len(text) > 1 else ""
        if c == "P" and len(text) > 2 and "0" <= text[2] <= "9":
            n = strtol32(text[2:])
            if n < 0 or n > 16 or n == 15:
                return
            if len(s.pseudoPalettes) < 100:
                s.pseudoPalettes.append(n)
            return
        if c in PALETTE_LETTERS:
            own(PALETTE_LETTERS[c])
            return
        if c != "" and "0" <= c <= "9":
            n = strtol32(text[1:])
            if 0 <= n <= 16:
                own(n)

    # ------------------------------------------------------------ palette files

    def load_palette_file(self, name):
        data = self.fs.get(self._key(name))
        if data is None or name == "":
            return -1
        pieces = text_pieces(data)
        count = 16
        result = -1
        fmt = None
        if not pieces:
            pass
        else:
            first = cut_at_line_end(pieces[0])
            fmt = "generic"
            for magic, f in ((b"GIMP Palette", "gimp"), (b"JASC-PAL", "jasc"),
                             (b"NeoPaint Palette File", "neo"), (b"CWPAL", "cw"),
                             (b"CWCLR", "cw")):
                if first == magic:
                    fmt = f
                    break
            idx = 0 if fmt == "generic" else 1
            valid = True
            if fmt in ("jasc", "neo", "cw"):
                if idx >= len(pieces):
                    valid = False
                else:
                    line2 = normalise_number_line(cut_at_line_end(pieces[idx]))
                    idx += 1
                    if fmt == "jasc" and line2 != b"0100":
                        valid = False
                    if fmt == "cw" and line2 != b"100":
                        valid = False
                    if valid:
                        if idx >= len(pieces):
                            valid = False
                        else:
                            count = bytes_strtol(pieces[idx])
                            idx += 1
                            if count < 16:
                                valid = False
            if valid:
                pal = [(0, 0, 0)] * 16
                count = 0
                while idx < len(pieces) and count < 16:
                    line = pieces[idx]
                    idx += 1
                    if line[:1] == b"#" or len(line) < 5:
                        continue
                    t = normalise_number_line(cut_at_line_end(line))
                    e = parse_colour_line(t, fmt == "neo")
                    if e is not None:
                        pal[count] = e
                        count += 1
                self.catalogue[6] = pal
                result = 0
        if count < 15:
            self.p("%s contains only %d colors!" % (name, count))
        if result == -1:
            self.p("%s is not a valid palette file!" % name)
        return result

    # ------------------------------------------------------------ dither files

    def read_dither_file(self, name):
        self.custom_weights = [[0] * 11 for _ in range(3)]
        data = self.fs.get(self._key(name))
        if data is None or name == "":
            return -1
        pieces = text_pieces(data)
        idx = 0

        def next_digit_line():
            nonlocal idx
            while idx < len(pieces):
                line = pieces[idx]
                idx += 1
                if line[:1] and is_digit_byte(line[0]):
                    return line
            return None

        line = next_digit_line()
        if line is None:
            return -1
        divisor = bytes_strtol(line)
        if divisor < 1 or divisor > 32767:
            return -1
        self.custom_divisor = divisor
        for row in range(3):
            line = next_digit_line()
            if line is None:
                return -1
            k = 0
            while k < len(line) and (is_digit_byte(line[k]) or line[k] in (44, 42)):
                k += 1
            if self.parse_kernel_row(line[:k], row) < 0:
                return -1
        if self.s.messages:
            self.p("Imported Dither from %s\n" % name)
        self.s.ditherKind = 10
        return 0

    def parse_kernel_row(self, t, row):
        w = self.custom_weights[row]
        ok = True
        v = bytes_strtol(t) if t[:1] != b"*" else 0
        if v > 32767:
            ok = False
        w[0] = v
        commas = 0
        for i, ch in enumerate(t):
            if ch == 44:
                commas += 1
                if commas <= 10:
                    f = t[i + 1:]
                    v = bytes_strtol(f) if f[:1] and is_digit_byte(f[0]) else 0
                    if v > 32767:
                        ok = False
                    w[commas] = v
        if commas != 10 or not ok:
            return -1
        return 0


def normalise_number_line(t):
    i = 0
    while i < len(t) and t[i] == 32:
        i += 1
    out = bytearray()
    n = len(t)
    while i < n:
        ch = t[i]
        if ch in (9, 44):
            ch = 32
        if ch == 32:
            if i + 1 < n and t[i + 1] == 32:
                i += 1
                continue
            out.append(32)
        elif is_digit_byte(ch):
            out.append(ch)
        else:
            break
        i += 1
    while out and out[-1] == 32:
        out.pop()
    return bytes(out)


def parse_colour_line(t, neo):
    red = bytes_strtol(t)
    if red < 0 or red > 255:
        return None
    vals = []
    for i in range(len(t) - 1):
        if t[i] == 32 and is_digit_byte(t[i + 1]):
            v = bytes_strtol(t[i + 1:])
            if v < 0 or v > 255:
                return None
            vals.append(v)
            if len(vals) == 2:
                break
    if len(vals) < 2:
        return None
    g, b = vals
    if neo:
        return ((red * 4) & 0xFF, (g * 4) & 0xFF, (b * 4) & 0xFF)
    return (red, g, b)


def long_option_valid(arg):
    """Whether a "--" argument is one of the program's own options with a value it takes."""
    name, eq, value = arg[2:].partition("=")
    name, word = name.lower(), value.lower()
    if name in ("png", "quiet", "help", "version", "view"):
        return not eq
    if name == "quality":
        return not eq or word == "best"
    if name == "lookahead":
        return value.isdigit() and value[0] != "0" and 1 <= int(value) <= 12
    if name == "fit":
        return not eq or word in ("crop", "stretch")
    if name == "monitor":
        return word in ("ntsc", "rgb", "mono", "mono=white", "mono=green", "mono=amber")
    if name == "scale":
        return value in ("1", "2", "3")
    if name in ("kind", "out"):
        return value != ""
    return False


class KpxRun(Kpx):
    """The run sequence, the pipelines, the engine, the encoders and the writers."""

    # ------------------------------------------------------------ run sequence

    def run(self):
        argv = self.argv
        if len(argv) < 1:
            self.usage()
            return 1
        if any(a == "-h" or a.lower() == "--help" for a in argv):
            # A text of the program's own, which this model does not spell out.
            self.help = True
            return 0
        if any(a.lower() == "--version" for a in argv):
            self.p(USAGE_LINES[0] + "\n")
            return 0
        # The program's own options: a mistaken one, or one in the picture's place, is
        # refused before anything is read, with one line of its own on standard error.
        if argv[0].startswith("--") and len(argv[0]) > 2 and argv[0].lower() != "--view":
            return 2
        if any(a.startswith("--") and len(a) > 2 and not long_option_valid(a) for a in argv[1:]):
            return 2
        s = self.s
        for arg in argv[1:]:
            self.parse_argument(arg)
        # A later argument that names a picture file is still an option.
        for arg in argv[1:]:
            if (arg.lower().endswith((".bmp", ".png", ".jpg", ".jpeg", ".gif"))
                    and self.fs.get(self._key(arg)) is not None):
                self.note("kpx: '%s' was read as an option; kpx converts one picture a run "
                          "(for several: for f in *.bmp; do kpx \"$f\"; done)\n" % arg)
        if not s.outputHires:
            s.hiresAltNearest = 0
        if s.outputHires:
            if s.outputLores:
                s.outputLores = 0
                self.p("HGR output and Lo-Res output are mutually exclusive.\nLo-Res output cancelled!\n")
            if s.outputMono:
                s.outputMono = 0
                self.p("HGR output and Monochrome output are mutually exclusive.\nMonochrome output cancelled!\n")
        if s.outputMono:
            if s.outputLores:
                s.outputLores = 0
                self.p("Monochrome output and Lo-Res output are mutually exclusive.\nLo-Res output cancelled!\n")
            if s.outputLayout == 2:
                s.outputMono = 0
                self.p("Image Fragment output and Monochrome output are mutually exclusive.\nMonochrome output cancelled!\n")
        if s.outputLores:
            s.maskFileWanted = 0
            if s.outputLayout == 2:
                s.outputLayout = 1
                self.p("Lo-Res output and Image Fragment output are mutually exclusive.\nImage Fragment output cancelled!\n")
        if s.outputLayout != 2 and not s.pseudoPalettes:
            s.messages = 1
        self.build_names(argv[0])
        if s.outputMono:
            s.conversionPalette = 4
            s.previewPalette = 4
            for i in range(15):
                self.catalogue[4][i] = (0, 0, 0)
        elif s.pseudoPalettes:
            self.build_pseudo_palette(s.conversionPalette)
            s.conversionPalette = 15
        self.select_palettes(s.conversionPalette, s.previewPalette, 0)
        self.build_match_tables()
        if s.outputMono:
            r = self.convert_monochrome()
        else:
            r = self.convert_colour()
        return 1 if r == -1 else 0

    def usage(self):
        for line in USAGE_LINES:
            self.p(line + "\n")

    def build_names(self, arg):
        s = self.s
        slash = arg.rfind("/")
        dot = arg.rfind(".")
        base = arg[:dot] if dot > slash else arg
        self.baseName = base
        self.inputName = base + ".bmp"
        self.dibName = base + ".dib"
        self.pmpName = base + ".pmp"
        self.smpName = base + ".smp"
        self.rmpName = base + ".rmp"
        self.vmpName = base + ".vmp"
        self.txtName = base + ".txt"
        d = base[:slash + 1]
        last = up(base[slash + 1:])
        ident = "".join(c if ("A" <= c <= "Z" or "0" <= c <= "9" or c == "_") else "_" for c in last)
        if ident[:1] and "0" <= ident[0] <= "9":
            ident = "_" + ident
        self.identPrefix = ident
        if s.stripSizeSuffix and len(last) > 3 and last[-3:] in ("384", "280", "640", "400", "320", "140"):
            last = last[:-3]
        out = d + last
        self.outBase = out
        self.screenName = out + (".2FM" if s.outputMono and not s.plainNames else ".2FC")
        self.auxName = out + ".AUX"
        self.binName = out + ".BIN"
        self.hiresName = out
        self.spriteName = out + (".RAG" if s.outputHires else ".DHR")
        self.spriteMaskName = out + ".DHM"

    # ------------------------------------------------------------ palettes

    def select_palettes(self, c, p, quiet):
        s = self.s
        if not 0 <= c <= 16:
            c = 5
        if not 0 <= p <= 16:
            p = 5
        work = list(self.catalogue[c])
        prev = list(self.catalogue[p])
        if s.outputHires:
            for i in range(16):
                if self.catalogue[5][i] == (0, 0, 0):
                    work[i] = (0, 0, 0)
                    prev[i] = (0, 0, 0)
        self.exact = [(r >> 4, g >> 4, b >> 4) for (r, g, b) in work]
        self.bitmapColours = list(work)
        if s.paletteBlackWhite and not s.outputMono:
            work[0] = (1, 4, 8)
            work[15] = (248, 250, 244)
        self.work = work
        self.previewPal = prev
        if quiet != 1 and s.messages:
            if s.outputMono:
                self.p("Black and White Monochrome Palette\n")
            else:
                self.p("Palette %d: %s Colors\nPreview Palette %d: %s Colors\n"
                       % (c, PALETTE_NAMES[c], p, PALETTE_NAMES[p]))

    def build_pseudo_palette(self, b):
        s = self.s
        if b < 0 or b > 16 or b == 15:
            return
        self.select_palettes(b, b, 1)
        sums = [list(e) for e in self.work]
        for n in s.pseudoPalettes:
            self.select_palettes(n, n, 1)
            for i in range(16):
                for ch in range(3):
                    sums[i][ch] += self.work[i][ch]
        k = len(s.pseudoPalettes) + 1
        self.catalogue[15] = [tuple(v // k for v in e) for e in sums]
        if not s.messages and s.outputLayout != 2:
            for e in self.catalogue[15]:
                self.p("%d,%d,%d\n" % e)
        if s.messages:
            t = "Pseudo Palette: %d (%s)" % (b, PALETTE_NAMES[b])
            for n in s.pseudoPalettes:
                t += " + %d (%s)" % (n, PALETTE_NAMES[n])
            self.p(t + "\n")

    # ------------------------------------------------------------ matching

    def build_match_tables(self):
        s = self.s

        def luma(r, g, b):
            return (r * 299 + g * 587 + b * 114) / 255000

        normal = []
        for (r, g, b) in self.work:
            normal.append((float(r), float(g), float(b), luma(r, g, b)))
        if s.crossHatch == 0:
            d = 0.75
            u = 1.25
        else:
            f = float(s.crossHatch)
            if s.crossHatchPattern != 2:
                f = f * 0.5
            d = (100 - f) / 100
            u = (100 + f) / 100
        dim = []
        bright = []
        for (r, g, b) in self.work:
            rr, gg, bb = r * d, g * d, b * d
            dim.append((rr, gg, bb, luma(rr, gg, bb)))
            rr, gg, bb = r * u, g * u, b * u
            rr = 255.0 if rr > 255 else rr
            gg = 255.0 if gg > 255 else gg
            bb = 255.0 if bb > 255 else bb
            bright.append((rr, gg, bb, luma(rr, gg, bb)))
        self.tables = (normal, dim, bright)
        groups = {0: list(range(16)), "O": [0, 6, 9, 15], "G": [0, 3, 12, 15]}
        self.cands = {}
        for ti, table in enumerate(self.tables):
            for gk, idxs in groups.items():
                seen = set()
                lst = []
                for i in idxs:
                    e = table[i]
                    if e in seen:
                        continue
                    seen.add(e)
                    lst.append((i,) + e)
                self.cands[(ti, gk)] = lst
        self.exact_maps = {}
        for gk, idxs in groups.items():
            m = {}
            for i in idxs:
                m.setdefault(self.exact[i], i)
            self.exact_maps[gk] = m
        self.near_cache = {}

    def nearest_in(self, ti, r, g, b, group=0):
        key = (ti, group, r, g, b)
        v = self.near_cache.get(key)
        if v is not None:
            return v
        lin = (r * 299 + g * 587 + b * 114) / 255000
        best = -1
        bd = 0.0
        for (i, tr, tg, tb, tl) in self.cands[(ti, group)]:
            dr = (tr - r) / 255
            dg = (tg - g) / 255
            db = (tb - b) / 255
            dl = tl - lin
            dist = (dr * dr * 0.299 + dg * dg * 0.587 + db * db * 0.114) * 0.75 + dl * dl
            if best < 0 or dist < bd:
                best = i
                bd = dist
        self.near_cache[key] = best
        return best

    def nearest_colour(self, r, g, b):
        return self.nearest_in(0, r, g, b, 0)

    def match_at(self, r, g, b, x, y, group=0):
        e = self.exact_maps[group].get((r >> 4, g >> 4, b >> 4))
        if e is not None:
            return e
        s = self.s
        if s.crossHatch == 0 and s.matchBrightness == 0:
            return self.nearest_in(0, r, g, b, group)
        if s.matchBrightness:
            ti = 2 if s.matchBrightness == 1 else (1 if s.matchBrightness == 3 else 0)
        else:
            odd = (x + y) & 1
            pat = s.crossHatchPattern
            if pat == 1:
                ti = 0 if odd else 2
            elif pat == 3:
                ti = 0 if odd else 1
            else:
                ti = 2 if odd else 1
        return self.nearest_in(ti, r, g, b, group)

    # ------------------------------------------------------------ screen image

    def clear_screen(self):
        self.screen = bytearray(16384)
        bg = self.s.backgroundColour
        if bg:
            p = DHGR_PATTERNS[bg]
            for y in range(192):
                a = HIRES_ROW[y]
                for g in range(20):
                    self.screen[a - 0x2000 + 2 * g] = p[0]
                    self.screen[a + 2 * g] = p[1]
                    self.screen[a - 0x2000 + 2 * g + 1] = p[2]
                    self.screen[a + 2 * g + 1] = p[3]

    def plot_dhgr(self, x, y, c):
        scr = self.screen
        a = HIRES_ROW[y]
        g = x // 7
        base = (a - 0x2000 + 2 * g, a + 2 * g, a - 0x2000 + 2 * g + 1, a + 2 * g + 1)
        p = DHGR_PATTERNS[c]
        for which, keep, take in DHGR_PLOT[x % 7]:
            o = base[which]
            scr[o] = (scr[o] & keep) | (p[which] & take)

    def read_dhgr(self, x, y):
        scr = self.screen
        a = HIRES_ROW[y]
        g = x // 7
        base = (a - 0x2000 + 2 * g, a + 2 * g, a - 0x2000 + 2 * g + 1, a + 2 * g + 1)
        k = x % 7
        key = tuple(scr[base[which]] & take for which, keep, take in DHGR_PLOT[k])
        return DHGR_READ[k][key]

    def plot_mono560(self, x, y, on):
        if x >= 560:
            return
        b = x // 14
        i = x % 14
        if i < 7:
            o = HIRES_ROW[y] - 0x2000 + b
        else:
            o = HIRES_ROW[y] + b
            i -= 7
        if on:
            self.screen[o] |= 1 << i
        else:
            self.screen[o] &= 0x7F & ~(1 << i)

    def plot_mono280(self, x, y, on):
        if x >= 280:
            return
        o = HIRES_ROW[y] - 0x2000 + x // 7
        i = x % 7
        if on:
            self.screen[o] |= 1 << i
        else:
            self.screen[o] &= 0x7F & ~(1 << i)

    # ------------------------------------------------------------ work files

    def can_create(self, name):
        """A file cannot be created where a directory of that name stands."""
        k = self._key(name)
        return not (k in self.fs and self.fs[k] is None)

    def work_file_fails(self, name):
        """With "debug" the work files carry their names and may fail to be created."""
        if self.s.keepWorkFiles and not self.can_create(name):
            self.p("Error Opening %s for writing!\n" % name)
            return True
        return False

    def work_file(self, name, data):
        if self.s.keepWorkFiles:
            self.fs[self._key(name)] = bytes(data)

    def error_reading(self):
        self.p("Error Reading %s!\n" % self.inputName)

    # ------------------------------------------------------------ indexed expansion

    def expand_indexed(self, data, hdr, is_input=True):
        s = self.s
        w, h, bpp = hdr.width, hdr.height, hdr.bpp
        if bpp == 1:
            ok = w in (280, 560) and h == 192
        elif s.outputLores:
            ok = True
        else:
            ok = (w <= 280 and h <= 192) or (w, h) in ((320, 200), (560, 384), (640, 400), (640, 480))
        if not ok:
            self.p("%s is not a supported size!\n" % self.inputName)
            return None
        if is_input and not picture_complete(data, hdr):
            self.error_reading()
            return None
        if self.work_file_fails(self.rmpName):
            return data, hdr
        ncol = 1 << bpp
        table = data[54:54 + 4 * ncol]
        outh = 384 if (bpp == 1 and w == 560) else h
        out = bytearray(bmp_header24(w, outh))
        orl = row24(w)
        irl = stored_row_length(bpp, w)
        rd = Reader(data, 1920)
        rd.pos = hdr.offset
        for _ in range(h):
            row = rd.read(irl)
            o = bytearray(orl)
            if bpp == 1:
                nb = 35 if w == 280 else 70
                for bi in range(nb):
                    v = row[bi]
                    for bit in range(8):
                        on = (v >> (7 - bit)) & 1
                        if s.reverseMono:
                            on ^= 1
                        if on:
                            x = bi * 8 + bit
                            o[3 * x:3 * x + 3] = b"\xff\xff\xff"
            else:
                for x in range(w):
                    if bpp == 8:
                        ix = row[x]
                    else:
                        v = row[x >> 1]
                        ix = (v >> 4) if (x & 1) == 0 else (v & 15)
                    e = table[4 * ix:4 * ix + 3]
                    o[3 * x:3 * x + 3] = e
            out += o
            if bpp == 1 and w == 560:
                out += o
        self.work_file(self.rmpName, out)
        out = bytes(out)
        return out, Header(out)

    # ------------------------------------------------------------ lo-res preparation

    def prepare_lores(self, hdr):
        s = self.s
        if hdr.bpp == 1:
            return -1
        w, h = hdr.width, hdr.height
        J = s.justify
        JL, JT = s.justifyLeft, s.justifyTop
        mixed = s.loresMixed

        def jt_valid(mx):
            return J and 0 <= JT <= mx

        def jl_valid(mx):
            return 0 <= JL <= mx

        L = T = 0
        just = 0
        if (w, h) in ((40, 40), (80, 40)):
            mixed = 1
        elif (w, h) in ((40, 48), (80, 48)):
            if mixed:
                just = 1
                T = 8 - JT if jt_valid(8) else 8
        elif (w, h) == (88, 52):
            just = 1
            L = JL if jl_valid(8) else 4
            if not mixed:
                T = JT if 0 <= JT <= 4 else 2
            else:
                T = 12 - JT if jt_valid(12) else 10
        elif (w, h) == (160, 80):
            mixed = 1
        elif (w, h) == (160, 96):
            if mixed:
                just = 1
                T = 16 - JT if jt_valid(16) else 16
        elif (w, h) == (176, 104):
            just = 1
            L = JL if jl_valid(16) else 8
            if not mixed:
                T = JT if 0 <= JT <= 8 else 4
            else:
                T = 24 - JT if jt_valid(24) else 20
        elif (w, h) == (320, 160):
            mixed = 1
        elif (w, h) == (320, 192):
            if mixed:
                just = 1
                T = 32 - JT if jt_valid(32) else 32
        elif (w, h) == (320, 200):
            just = 1
            if not mixed:
                T = 8 - JT if jt_valid(8) else 4
            else:
                T = 40 - JT if jt_valid(40) else 36
        elif (w, h) == (560, 320):
            mixed = 1
        elif (w, h) == (560, 384):
            if mixed:
                just = 1
                T = 64 - JT if jt_valid(64) else 64
        elif (w, h) == (640, 400):
            mixed = 1
        elif (w, h) == (640, 480):
            if mixed:
                just = 1
                T = 80 - JT if jt_valid(80) else 64
        else:
            return -1
        if w == 40:
            s.loresSingle = 1
        s.loresMixed = mixed
        s.justify = just
        if not just:
            L = T = 0
        s.justifyLeft = L
        s.justifyTop = T
        return 0

    # ------------------------------------------------------------ classic sizes

    def rescale(self, data, hdr, is_input):
        s = self.s
        if is_input and not picture_complete(data, hdr):
            self.error_reading()
            return None
        if self.work_file_fails(self.smpName):
            return data, hdr
        w, h = hdr.width, hdr.height
        stride = row24(w)
        rd = Reader(data, 1920)
        rows = []
        if s.outputLores:
            outw, outh = 80, (40 if s.loresMixed else 48)
            T, L = (s.justifyTop, s.justifyLeft) if s.justify else (0, 0)
            rd.pos = hdr.offset + T * stride + L * 3
            C, _taken, run = {40: (1, 40, 1), 80: (1, 80, 1), 88: (1, 80, 1), 160: (2, 160, 2),
                            176: (2, 160, 2), 320: (4, 320, 4), 560: (8, 560, 7),
                            640: (10, 640, 8)}[w]
            for _ in range(outh):
                sums = [0] * 240
                for _ in range(C):
                    row = rd.read(stride)
                    if w == 40:
                        for k in range(80):
                            j = 3 * (k // 2)
                            sums[3 * k] += row[j]
                            sums[3 * k + 1] += row[j + 1]
                            sums[3 * k + 2] += row[j + 2]
                    else:
                        for k in range(80):
                            for ch in range(3):
                                t = 0
                                for q in range(run):
                                    t += row[3 * (k * run + q) + ch]
                                sums[3 * k + ch] += t // run
                rows.append(bytes(v // C for v in sums))
        elif s.justify:
            outw, outh = 280, 192
            JL, JT = s.justifyLeft, s.justifyTop
            if (w, h) == (320, 200):
                L = min(JL, 40) if JL >= 0 else 20
                T = ((8 - JT) if JT <= 8 else 0) if JT >= 0 else 4
            elif (w, h) == (640, 480):
                L = min(JL, 80) if JL >= 0 else 40
                T = ((96 - JT) if JT <= 96 else 0) if JT >= 0 else 48
            elif (w, h) == (640, 400):
                L = min(JL, 80) if JL >= 0 else 40
                T = ((16 - JT) if JT <= 16 else 0) if JT >= 0 else 8
            else:
                L = T = 0
            rd.pos = hdr.offset + L * 3 + T * stride
            for _ in range(192):
                if w == 320:
                    rows.append(bytes(rd.read(stride)[:840]))
                else:
                    a = bytes(rd.read(stride))
                    b = bytes(rd.read(stride))
                    o = bytearray(840)
                    for j in range(280):
                        for ch in range(3):
                            i0 = 6 * j + ch
                            if s.mergePairs:
                                o[3 * j + ch] = (a[i0] + b[i0] + a[i0 + 3] + b[i0 + 3]) // 4
                            else:
                                o[3 * j + ch] = (a[i0] + b[i0]) // 2
                    rows.append(bytes(o))
        else:
            outw, outh = 140, 192
            rd.pos = hdr.offset

            if w == 560:
                spans = [[(4 * k + q, 1) for q in range(4)] for k in range(140)]
                D = 4
            else:
                # Each pixel repeated 7 times, then runs of D samples averaged.
                D = w * 7 // 140
                spans = []
                for k in range(140):
                    counts = {}
                    for q in range(k * D, k * D + D):
                        counts[q // 7] = counts.get(q // 7, 0) + 1
                    spans.append(sorted(counts.items()))

            def reduced():
                row = rd.read(stride)
                o = [0] * 420
                chans = (row[0::3], row[1::3], row[2::3])
                for ch in range(3):
                    cv = chans[ch]
                    for k in range(140):
                        t = 0
                        for p, n in spans[k]:
                            t += cv[p] * n
                        o[3 * k + ch] = t // D
                return o

            if (w, h) in ((320, 200), (640, 400)):
                for _ in range(8):
                    units = []
                    for _ in range(25):
                        if w == 320:
                            units.append(reduced())
                        else:
                            a = reduced()
                            b = reduced()
                            units.append([(p + q) // 2 for p, q in zip(a, b)])
                    for i in range(24):
                        ua, ub = units[i], units[i + 1]
                        rows.append(bytes((ua[j] * (24 - i) + ub[j] * (i + 1)) // 25 for j in range(420)))
            elif (w, h) == (640, 480):
                for _ in range(96):
                    r = [reduced() for _ in range(5)]
                    rows.append(bytes((2 * (r[0][j] + r[1][j]) + r[2][j]) // 5 for j in range(420)))
                    rows.append(bytes((r[2][j] + 2 * (r[3][j] + r[4][j])) // 5 for j in range(420)))
            else:
                for _ in range(192):
                    a = reduced()
                    b = reduced()
                    rows.append(bytes((p + q) // 2 for p, q in zip(a, b)))
            s.halfScale = 0
        out = bytearray(bmp_header24(outw, outh))
        for r in rows:
            out += r
        self.work_file(self.smpName, out)
        out = bytes(out)
        return out, Header(out)

    # ------------------------------------------------------------ smoothing

    def smooth(self, data, hdr, L, is_input):
        s = self.s
        if is_input and not picture_complete(data, hdr):
            self.error_reading()
            return None
        if self.work_file_fails(self.dibName):
            return data, hdr
        w, h = hdr.width, hdr.height
        out = bytearray(bmp_header24(w, h))
        rd = Reader(data, 1920)
        rd.pos = hdr.offset
        ref = None
        for y in range(h):
            cur = bytes(rd.read(L)[:L])
            if ref is None:
                ref = cur
            work = bytearray(cur)
            for pos in range(L):
                c = cur[pos]
                if pos >= 3:
                    left = work[pos - 3]
                    al = ref[pos - 3]
                else:
                    left = c
                    al = ref[pos]
                v = 4 * c + 2 * left + al + ref[pos]
                work[pos] = (v + 7) // 8
            ref = cur if s.smoothing == 2 else bytes(work)
            out += work
        self.work_file(self.dibName, out)
        out = bytes(out)
        return out, Header(out)

    # ------------------------------------------------------------ mask file

    def load_mask(self):
        s = self.s
        if not s.maskFileWanted:
            return -1
        s.maskFileWanted = 0
        name = s.maskFileName
        data = self.fs.get(self._key(name))
        if data is None:
            self.p("Error opening maskfile %s\n" % name)
            return -1

        def fail():
            if s.messages:
                self.p("Error loading %s\n" % name)
            return -1

        if len(data) < 54:
            return fail()
        hdr = Header(data)
        if hdr.basic_ok() and hdr.bpp == 8:
            w, h = hdr.width, hdr.height
        else:
            w, h = 0, 0
        if s.outputMono and s.outputHires:
            ew, line = 280, "Mask file width must be 280 x 192\n"
        elif s.outputMono:
            ew, line = 560, "Mask file width must be 560 x 192\n"
        else:
            ew, line = 140, "Mask file width must be 140 x 192\n"
        if (w, h) != (ew, 192):
            self.p(line)
            return fail()
        if len(data) < 54 + 1024 or len(data) < hdr.offset + 192 * ew:
            return fail()
        table = []
        for i in range(256):
            bb, gg, rr = data[54 + 4 * i], data[55 + 4 * i], data[56 + 4 * i]
            if s.outputMono:
                if (rr, gg, bb) == (255, 255, 255):
                    table.append(15)
                elif (rr, gg, bb) == (0, 0, 0):
                    table.append(0)
                else:
                    table.append(1)
            else:
                table.append(self.nearest_colour(rr, gg, bb))
        self.mask_table = table
        self.mask_data = data
        self.mask_hdr = hdr
        self.mask_width = ew
        s.maskFileWanted = 1
        if s.messages:
            self.p("Loaded mask %s\n" % name)
        return 0

    def read_mask_row(self, y):
        n = self.mask_width
        o = self.mask_hdr.offset + (191 - y) * n
        t = self.mask_table
        return [t[v] for v in self.mask_data[o:o + n]]

    # ------------------------------------------------------------ colour pipeline

    def convert_colour(self):
        s = self.s
        if s.maskFileWanted:
            self.load_mask()
        data = self.fs.get(self._key(self.inputName))
        if data is None:
            self.p("Error Opening %s for reading!\n" % self.inputName)
            return -1
        hdr = Header(data)
        is_input = True
        accepted = False
        mode = 0
        if hdr.basic_ok():
            if s.outputLores:
                if self.prepare_lores(hdr) < 0:
                    self.p("%s is in the wrong format!\n" % self.inputName)
                    return -1
                accepted = True
            if hdr.bpp in (8, 4):
                r = self.expand_indexed(data, hdr)
                if r is None:
                    return -1
                data, hdr = r
                is_input = False
        if hdr.basic_ok() and hdr.bpp == 24:
            W, H = hdr.width, hdr.height
            if s.outputLores:
                mode = 5
            else:
                mode = {(320, 200): 1, (640, 400): 2, (640, 480): 3, (560, 384): 4}.get((W, H), 0)
            if mode:
                r = self.rescale(data, hdr, is_input)
                if r is None:
                    return -1
                data, hdr = r
                is_input = False
                W, H = hdr.width, hdr.height
            if not s.outputLores:
                if not s.halfScale and W > 140:
                    s.halfScale = 1
                if s.halfScale:
                    PW, N = W, (W + 1) // 2
                    accepted = 1 <= W <= 280 and 1 <= H <= 192
                else:
                    PW, N = 2 * W, W
                    accepted = 1 <= W <= 140 and 1 <= H <= 192
            else:
                PW = W
                if s.loresSingle:
                    s.halfScale = 1
                    N = 40
                else:
                    s.halfScale = 0
                    N = 80
        elif s.outputLores:
            accepted = False
        if not accepted:
            self.p("%s is in the wrong format!\n" % self.inputName)
            return -1
        L = row24(W)
        if s.smoothing:
            r = self.smooth(data, hdr, L, is_input)
            if r is None:
                return -1
            data, hdr = r
            is_input = False
        if is_input and not picture_complete(data, hdr):
            self.error_reading()
            return -1
        self.picW, self.picH = W, H
        preview = None
        if s.preview and not self.can_create(self.pmpName):
            self.p("Error opening %s for writing!\n" % self.pmpName)
            s.preview = 0
        if s.preview:
            PL = row24(PW)
            preview = bytearray(bmp_header24(PW, H)) + bytearray(PL * H)
            ppos = 54 + (H - 1) * PL
        rd = Reader(data, 1920)
        rowpos = hdr.offset + (H - 1) * L
        self.clear_screen()
        dither = s.ditherKind != 0
        if dither:
            self.init_dither_rows()
        masked = s.maskFileWanted
        key = s.maskKeyColour
        double_lores = s.outputLores and not s.loresSingle
        work = self.work
        pv = self.previewPal
        for y in range(H):
            row = rd.read(L, rowpos)
            mrow = self.read_mask_row(y) if masked else None
            prow = bytearray()
            if dither:
                cr, cg, cb = self.cur
            if not s.halfScale:
                for x in range(W):
                    B, G, R = row[3 * x], row[3 * x + 1], row[3 * x + 2]
                    if dither:
                        self.clamp_load(cr, x, R)
                        self.clamp_load(cg, x, G)
                        self.clamp_load(cb, x, B)
                    else:
                        if masked and mrow[x] != key:
                            c = mrow[x]
                        else:
                            c = self.match_at(R, G, B, x, y)
                        self.plot_dhgr(x, y, c)
                        if preview is not None:
                            pr, pg, pb = pv[c]
                            prow += bytes((pb, pg, pr))
                            if not double_lores:
                                prow += bytes((pb, pg, pr))
            else:
                k = 0
                while 2 * k < W:
                    i = 6 * k
                    B1, G1, R1 = row[i], row[i + 1], row[i + 2]
                    if 2 * k + 1 < W:
                        if s.mergePairs:
                            B2, G2, R2 = row[i + 3], row[i + 4], row[i + 5]
                        else:
                            B2, G2, R2 = B1, G1, R1
                    else:
                        if s.mergePairs:
                            R2, G2, B2 = work[s.backgroundColour]
                        else:
                            B2, G2, R2 = B1, G1, R1
                    B, G, R = (B1 + B2) // 2, (G1 + G2) // 2, (R1 + R2) // 2
                    if dither:
                        self.clamp_load(cr, k, R)
                        self.clamp_load(cg, k, G)
                        self.clamp_load(cb, k, B)
                    else:
                        if masked and mrow[k] != key:
                            c = mrow[k]
                        else:
                            c = self.match_at(R, G, B, k, y)
                        self.plot_dhgr(k, y, c)
                        if preview is not None:
                            pr, pg, pb = pv[c]
                            prow += bytes((pb, pg, pr, pb, pg, pr))
                    k += 1
            if dither:
                prow = self.dither_row(y, N, mrow)
                self.shift_dither_rows(320)
            if preview is not None:
                seg = bytes(prow[:PL]).ljust(PL, b"\0")
                preview[ppos:ppos + PL] = seg
                ppos -= PL
            rowpos -= L
        if preview is not None:
            self.fs[self._key(self.pmpName)] = bytes(preview)
            if s.messages:
                self.p("Preview file %s created!\n" % self.pmpName)
        if self.write_screen_file() == -1:
            return -1
        if self.write_sprite() == -1:
            return -1
        return 0

    # ------------------------------------------------------------ monochrome pipeline

    def convert_monochrome(self):
        s = self.s
        data = self.fs.get(self._key(self.inputName))
        if data is None:
            self.p("Error Opening %s for reading!\n" % self.inputName)
            return -1
        hdr = Header(data)
        w, h, bpp = hdr.width, hdr.height, hdr.bpp
        if (w, h) == (560, 192) and bpp == 1:
            s.outputHires = 0
            vf = 1
        elif (w, h) == (560, 384) and bpp != 1:
            s.outputHires = 0
            vf = 2
        elif (w, h) == (280, 192):
            s.outputHires = 1
            vf = 1
        else:
            self.p("Invalid size for Monochrome conversion!\n")
            return -1
        is_input = True
        if hdr.basic_ok() and bpp in (8, 4, 1):
            r = self.expand_indexed(data, hdr)
            if r is None:
                return -1
            data, hdr = r
            is_input = False
        if not (hdr.basic_ok() and hdr.bpp == 24):
            self.p("%s is in the wrong format!\n" % self.inputName)
            return -1
        W, H = hdr.width, hdr.height
        if is_input and not picture_complete(data, hdr):
            self.error_reading()
            return -1
        if s.maskFileWanted:
            self.load_mask()
        preview = None
        PL = row24(W)
        if s.preview and not self.can_create(self.pmpName):
            self.p("Error opening %s for writing!\n" % self.pmpName)
            s.preview = 0
        if s.preview:
            preview = bytearray(bmp_header24(W, H)) + bytearray(PL * H)
            ppos = 54 + (H - 1) * PL
        self.screen = bytearray(16384)
        self.init_dither_rows()
        L = row24(W)
        rd1 = Reader(data, 1920)
        rd2 = Reader(data, 1920)
        masked = s.maskFileWanted
        for i in range(192):
            if s.outputHires:
                r1 = rd1.read(L, hdr.offset + (H - 1 - i) * L)
                r2 = None
            else:
                r1 = rd1.read(L, hdr.offset + (H - 1 - 2 * i) * L)
                r2 = rd2.read(L, hdr.offset + (H - 2 - 2 * i) * L)
            cr, cg, cb = self.cur
            for x in range(W):
                j = 3 * x
                if vf == 2:
                    B = (r1[j] + r2[j]) // 2
                    G = (r1[j + 1] + r2[j + 1]) // 2
                    R = (r1[j + 2] + r2[j + 2]) // 2
                else:
                    B, G, R = r1[j], r1[j + 1], r1[j + 2]
                self.clamp_load(cr, x, R)
                self.clamp_load(cg, x, G)
                self.clamp_load(cb, x, B)
            mrow = self.read_mask_row(i) if masked else None
            prow = self.dither_row(i, W, mrow)
            self.shift_dither_rows(640)
            if preview is not None:
                seg = bytes(prow[:PL]).ljust(PL, b"\0")
                preview[ppos:ppos + PL] = seg
                ppos -= PL
                if not s.outputHires:
                    preview[ppos:ppos + PL] = seg
                    ppos -= PL
        if preview is not None:
            self.fs[self._key(self.pmpName)] = bytes(preview)
            if s.messages:
                self.p("Preview file %s created!\n" % self.pmpName)
        if self.write_screen_file() == -1:
            return -1
        return 0

    # ------------------------------------------------------------ dithering engine

    def init_dither_rows(self):
        self.cur = [[0] * 640 for _ in range(3)]
        self.nxt = [[0] * 640 for _ in range(3)]
        self.nn = [[0] * 640 for _ in range(3)]

    def shift_dither_rows(self, n):
        for ch in range(3):
            self.cur[ch][0:n] = self.nxt[ch][0:n]
            self.nxt[ch][0:n] = self.nn[ch][0:n]
            self.nn[ch][0:n] = [0] * n

    def clamp_load(self, arr, x, v):
        v += arr[x]
        arr[x] = 0 if v < 0 else (255 if v > 255 else v)

    def dither_start(self):
        s = self.s
        self.dither_started = True
        if s.hiresAltNearest:
            s.serpentine = 0
        n = s.ditherKind
        if s.messages:
            self.p("Monochrome Dithered Output:\n" if s.outputMono else "Color Dithered Output:\n")
            name = DITHER_NAMES.get(n, "")
            if s.bleed < 100:
                self.p("Dither = %d - %s, Color Bleed Increase: %d%%\n" % (n, name, 100 - s.bleed))
            elif s.bleed > 100:
                self.p("Dither = %d - %s, Color Bleed Reduction: %d%%\n" % (n, name, s.bleed - 100))
            else:
                self.p("Dither = %d - %s\n" % (n, name))
            if s.serpentine:
                self.p("Serpentine effect is on!\n")
        K = self.custom_divisor if n == 10 else DITHER_DIVISOR[n]
        bd = cdiv(K * s.bleed, 100)
        self.bleed_div = bd if bd >= 1 else 1
        if n == 10:
            taps = []
            for row in range(3):
                for j in range(11):
                    wgt = self.custom_weights[row][j]
                    if wgt > 0:
                        taps.append((row, j - 5, wgt))
            self.taps_even = taps
            self.taps_odd = taps
        else:
            self.taps_even = KERNELS[n]
            if s.serpentine and n in MIRRORED_KINDS:
                self.taps_odd = _mirror(n, KERNELS[n])
            else:
                self.taps_odd = KERNELS[n]
        self.sum_total = {1: 16, 9: 8}.get(n) if s.errorSum else None
        self.tap_cache = {}

    def tap_tables(self, taps):
        """Per tap (row, offset, amounts for errors -255..255, takes the correction)."""
        key = id(taps)
        t = self.tap_cache.get(key)
        if t is None:
            bd = self.bleed_div
            T = self.sum_total
            corr = None
            if T is not None:
                corr = [cdiv(e * T, bd) - sum(cdiv(e * w, bd) for (_, _, w) in taps)
                        for e in range(-255, 256)]
            t = []
            first = True
            for (row, d, w) in taps:
                amounts = [cdiv(e * w, bd) for e in range(-255, 256)]
                if row == 0 and first:
                    first = False
                    if corr is not None:
                        amounts = [a + c for a, c in zip(amounts, corr)]
                t.append((row, d, amounts))
            self.tap_cache[key] = t
        return t

    def pixel_step(self, x, y, taps, group, current_only, mags):
        cur, nxt, nn = self.cur, self.nxt, self.nn
        R, G, B = cur[0][x], cur[1][x], cur[2][x]
        c = self.match_at(R, G, B, x, y, group)
        P = self.work[c]
        cur[0][x], cur[1][x], cur[2][x] = P
        errs = (R - P[0], G - P[1], B - P[2])
        if mags is not None:
            mags[x] = abs(errs[0]) + abs(errs[1]) + abs(errs[2])
        clamp_lower = self.s.crossHatch != 0 or self.s.clampAll
        table = self.tap_tables(taps)
        for ch in range(3):
            e = errs[ch]
            if e == 0:
                continue
            e += 255
            rows = (cur[ch], nxt[ch], nn[ch])
            for (row, d, amounts) in table:
                if row != 0 and current_only:
                    continue
                xx = x + d
                if xx < 0:
                    continue
                arr = rows[row]
                v = arr[xx] + amounts[e]
                if row == 0 or clamp_lower:
                    v = 0 if v < 0 else (255 if v > 255 else v)
                arr[xx] = v

    def dither_row(self, y, width, mrow):
        s = self.s
        if not self.dither_started:
            self.dither_start()
        taps = self.taps_odd if (y & 1) else self.taps_even
        if s.hiresAltNearest:
            saved = [list(self.cur[ch][0:320]) for ch in range(3)]
            mag_o = [0] * 320
            mag_g = [0] * 320
            for x in range(width):
                self.pixel_step(x, y, taps, "O", True, mag_o)
            for ch in range(3):
                self.cur[ch][0:320] = saved[ch]
            for x in range(width):
                self.pixel_step(x, y, taps, "G", True, mag_g)
            for ch in range(3):
                self.cur[ch][0:320] = saved[ch]
            groups = [0] * 320
            for b0 in range(0, width, 7):
                so = sum(mag_o[b0:b0 + 7])
                sg = sum(mag_g[b0:b0 + 7])
                gr = "G" if sg < so else "O"
                for x in range(b0, b0 + 7):
                    groups[x] = gr
            for x in range(width):
                self.pixel_step(x, y, taps, groups[x], False, None)
        else:
            for x in range(width):
                self.pixel_step(x, y, taps, 0, False, None)
        prow = bytearray()
        mono = s.outputMono
        key = s.maskKeyColour
        twice = not (mono or (s.outputLores and not s.loresSingle))
        pv = self.previewPal
        cr, cg, cb = self.cur
        for x in range(width):
            c = None
            if mrow is not None:
                m = mrow[x]
                if mono:
                    if m in (0, 15):
                        c = m
                elif m != key:
                    c = m
            if c is None:
                c = self.nearest_colour(cr[x], cg[x], cb[x])
            if mono:
                if width == 280:
                    self.plot_mono280(x, y, c != 0)
                else:
                    self.plot_mono560(x, y, c != 0)
            else:
                self.plot_dhgr(x, y, c)
            if s.preview:
                pr, pg, pb = pv[c]
                prow += bytes((pb, pg, pr))
                if twice:
                    prow += bytes((pb, pg, pr))
        return prow

    # ------------------------------------------------------------ screen writer

    def write_screen_file(self):
        s = self.s
        if s.outputLayout != 1:
            return 0
        if s.outputLores:
            return self.write_lores()
        self.draw_overlay()
        if s.outputHires:
            if s.outputMono:
                data = bytes(self.screen[0:8192])
            else:
                self.hires = bytearray(8192)
                for y in range(192):
                    self.encode_hires_row(y)
                data = bytes(self.hires)
            if not self.can_create(self.hiresName):
                if s.messages:
                    self.p("Error Opening %s for writing!\n" % self.hiresName)
                return -1
            self.fs[self._key(self.hiresName)] = data
            if s.messages:
                self.p("%s created!\n" % self.hiresName)
            if s.screenPreview:
                if not s.outputMono:
                    self.screen[0:8192] = self.hires
                self.write_vmp()
            return 0
        if s.auxBinPair:
            for name in (self.auxName, self.binName):
                if not self.can_create(name):
                    self.fs.pop(self._key(self.auxName), None)
                    if s.messages:
                        self.p("Error Opening %s for writing!\n" % name)
                    return -1
                self.fs[self._key(name)] = bytes(self.screen[0:8192] if name == self.auxName
                                      else self.screen[8192:16384])
            if s.messages:
                self.p("%s created!\n" % self.auxName)
                self.p("%s created!\n" % self.binName)
        else:
            if not self.can_create(self.screenName):
                if s.messages:
                    self.p("Error Opening %s for writing!\n" % self.screenName)
                return -1
            self.fs[self._key(self.screenName)] = bytes(self.screen)
            if s.messages:
                self.p("%s created!\n" % self.screenName)
        if s.screenPreview:
            self.write_vmp()
        return 0

    # ------------------------------------------------------------ hi-res encoder

    def encode_hires_row(self, y):
        s = self.s
        code = [0] * 280
        for x in range(140):
            c = HIRES_CODE[self.read_dhgr(x, y)]
            code[2 * x] = c
            code[2 * x + 1] = c
        if not s.hiresDoublePixels:
            for p in range(279, 0, -1):
                code[p] = code[p - 1]
        bits = [0] * 280
        for p in range(0, 280, 2):
            a, b = code[p], code[p + 1]
            b0 = b1 = 0
            if s.hiresWhitePairs and (a == 5 or b == 5):
                b0 = b1 = 1
            else:
                b0 = 1 if a == 5 else 0
                b1 = 1 if b == 5 else 0
            if s.hiresDoublePixels:
                if a in (4, 2) or b in (4, 2):
                    b0, b1 = 1, 0
                if a in (3, 1) or b in (3, 1):
                    b0, b1 = 0, 1
            else:
                if a in (4, 2):
                    b0 = 1
                if b in (4, 2):
                    b1 = 0
                if a in (3, 1):
                    b0 = 0
                if b in (3, 1):
                    b1 = 1
            if s.hiresBlackPairs and (a == 0 or b == 0):
                b0 = b1 = 0
            bits[p] = b0
            bits[p + 1] = b1
        groups = [0] * 40
        if s.hiresGroupBit in (0x00, 0x80):
            groups = [s.hiresGroupBit] * 40
        else:
            prec = s.hiresPrecedence
            v = 0x00 if prec in ("G", "V") else 0x80
            for k in range(40):
                seg = code[7 * k:7 * k + 7]
                hi = sum(1 for c in seg if c in (3, 4))
                lo = sum(1 for c in seg if c in (1, 2))
                if prec == "O":
                    if hi > 0:
                        v = 0x80
                    elif lo > 0:
                        v = 0x00
                elif prec == "G":
                    if lo > 0:
                        v = 0x00
                    elif hi > 0:
                        v = 0x80
                else:
                    if lo > hi:
                        v = 0x00
                    elif hi > lo:
                        v = 0x80
                    else:
                        if prec == "V":
                            v = 0x00
                        elif prec == "B":
                            v = 0x80
                        elif hi > 0:
                            v = 0x80
                groups[k] = v
        o = HIRES_ROW[y] - 0x2000
        for k in range(40):
            byte = groups[k]
            for i in range(7):
                byte |= bits[7 * k + i] << i
            self.hires[o + k] = byte

    # ------------------------------------------------------------ lo-res writer

    def write_lores(self):
        s = self.s
        single = s.loresSingle
        out = self.outBase
        if not s.auxBinPair:
            if single:
                name = out + (".STO" if s.loresMixed else ".SLO")
            else:
                name = out + (".DTO" if s.loresMixed else ".DLO")
            work = bytearray(1920)

            def plot(colour, x, y):
                o = (y // 2) * 80 + x
                if y % 2 == 0:
                    work[o] = (work[o] & 0xF0) | (colour & 0x0F)
                else:
                    work[o] = (work[o] & 0x0F) | ((colour & 0x0F) << 4)

            last = 40 if s.loresMixed else 48
            for y in range(last):
                for c in range(40):
                    if single:
                        plot(self.read_dhgr(c, y), c + 40, y)
                    else:
                        plot(LORES_ROTATE[self.read_dhgr(2 * c, y)], c, y)
                        plot(self.read_dhgr(2 * c + 1, y), c + 40, y)
            data = bytearray((40 if single else 80, 20 if s.loresMixed else 24))
            for t in range(20 if s.loresMixed else 24):
                if single:
                    data += work[t * 80 + 40:t * 80 + 80]
                else:
                    data += work[t * 80:t * 80 + 80]
            if not self.can_create(name):
                return -1
            self.fs[self._key(name)] = bytes(data)
            if s.messages:
                self.p("%s Saved!" % name)
            return 0

        def page(src):
            work = bytearray(1016)
            for y in range(48):
                for c in range(40):
                    colour = src(c, y)
                    o = LORES_ROW[y // 2] - 0x0400 + c
                    if y % 2 == 0:
                        work[o] = (work[o] & 0xF0) | (colour & 0x0F)
                    else:
                        work[o] = (work[o] & 0x0F) | ((colour & 0x0F) << 4)
            return bytes(work)

        if not single:
            if not self.can_create(out + ".DL1"):
                return -1
            self.fs[self._key(out + ".DL1")] = page(lambda c, y: LORES_ROTATE[self.read_dhgr(2 * c, y)])
            if s.messages:
                self.p("%s Saved!" % (out + ".DL1"))
            name = out + ".DL2"
            if not self.can_create(name):
                return -1
            self.fs[self._key(name)] = page(lambda c, y: self.read_dhgr(2 * c + 1, y))
        else:
            name = out + ".SL2"
            if not self.can_create(name):
                return -1
            self.fs[self._key(name)] = page(lambda c, y: self.read_dhgr(c, y))
        if s.messages:
            self.p("%s Saved!" % name)
        return 0

    # ------------------------------------------------------------ sprites

    def write_sprite(self):
        s = self.s
        if s.outputLayout != 2:
            return 0
        if s.outputHires:
            return self.write_hires_sprite()
        W0 = self.picW
        P = W0 // 2 if s.halfScale else W0
        name = self.spriteMaskName if s.spriteMask else self.spriteName
        if P == 0:
            if s.messages:
                self.p("Width is too small for %s!\n" % self.spriteName)
            return -1
        while P % 7:
            P += 1
        W = (P // 7) * 4
        H = self.picH
        ident = self.identPrefix
        if s.spriteMask:
            bg = s.backgroundColour
            for y in range(H):
                for x in range(P):
                    c = self.read_dhgr(x, y)
                    self.plot_dhgr(x, y, 0 if c == bg else 15)
            if not s.messages:
                ident = ident + "M"
        if not self.can_create(name):
            if s.messages:
                self.p("Error Opening %s for writing!\n" % name)
            return -1
        data = bytearray((0x44, 0x48, 0x4D if s.spriteMask else 0x52, W & 0xFF, H & 0xFF))
        vals = bytearray()
        for y in range(H):
            o = HIRES_ROW[y] - 0x2000
            vals += self.screen[o:o + W // 2]
            vals += self.screen[8192 + o:8192 + o + W // 2]
        data += vals
        if not s.messages:
            t = "#define %sWIDTH  %d\n" % (ident, W)
            t += "#define %sHEIGHT %d\n" % (ident, H)
            t += "#define %sSIZE   %d\n\n" % (ident, H * W)
            if not s.spriteMask:
                t += "uchar %sBackgroundColor = %d;\n\n" % (ident, s.backgroundColour)
            t += "/* Embedded DHGR Image Fragment created from %s */\n\n" % self.inputName
            t += "uchar %sPixelData[] = {\n" % ident
            parts = []
            for i, v in enumerate(vals):
                if i > 0:
                    parts.append(",")
                    if i % 16 == 0:
                        parts.append("\n")
                parts.append("%3d" % v)
            t += "".join(parts)
            t += "};\n\n"
            self.p(t)
        self.fs[self._key(name)] = bytes(data)
        if s.messages:
            self.p("%s created!\n" % name)
        return 0

    def write_hires_sprite(self):
        s = self.s
        W0 = self.picW
        Q = W0 if s.halfScale else 2 * W0
        name = self.spriteName
        if Q == 0:
            self.p("Width is too small for %s!\n" % name)
            return -1
        self.hires = bytearray(8192)
        for y in range(192):
            self.encode_hires_row(y)
        if Q % 7 == 0:
            if (Q // 7) % 2 == 1:
                Q += 7
        else:
            while Q % 7:
                Q += 1
        W = min(Q // 7, 40)
        H = self.picH
        if W == 40 and H in (160, 192):
            d = name.rfind(".")
            if d >= 0:
                name = name[:d + 1] + ("TOP" if H == 160 else "BOT") + name[d + 4:]
        if not self.can_create(name):
            self.p("Error Opening %s for writing!\n" % name)
            return -1
        data = bytearray((W, H & 0xFF))
        for y in range(H):
            o = HIRES_ROW[y] - 0x2000
            data += self.hires[o:o + W]
        self.fs[self._key(name)] = bytes(data)
        self.p("%s created!\n" % name)
        return 0

    # ------------------------------------------------------------ previews

    def write_vmp(self):
        s = self.s
        if not self.can_create(self.vmpName):
            self.p("Error opening %s for writing!\n" % self.vmpName)
            return -1
        if s.outputHires:
            hdr = (b"BM" + le32(6974) + le32(0) + le32(62) + le32(40) + le32(280) + le32(192)
                   + le16(1) + le16(1) + le32(0) + le32(6912) + bytes(16)
                   + bytes((0, 0, 0, 0, 255, 255, 255, 0)))
            rl = 36
        elif s.outputMono:
            hdr = (b"BM" + le32(13886) + le32(0) + le32(62) + le32(40) + le32(560) + le32(192)
                   + le16(1) + le16(1) + le32(0) + le32(13824) + bytes(16)
                   + bytes((0, 0, 0, 0, 255, 255, 255, 0)))
            rl = 72
        else:
            hdr = (b"BM" + le32(13942) + le32(0) + le32(118) + le32(40) + le32(140) + le32(192)
                   + le16(1) + le16(4) + le32(0) + le32(13824) + bytes(16))
            for i in range(16):
                r, g, b = self.bitmapColours[SCREEN_BIT_ORDER[i]]
                hdr += bytes((b, g, r, 0))
            rl = 72
        out = bytearray(hdr)
        for y in range(191, -1, -1):
            row = bytearray(rl)
            if s.outputHires:
                bits = self.unpack_bits(y, False)
                for i in range(35):
                    v = 0
                    for j in range(8):
                        v = (v << 1) | bits[8 * i + j]
                    row[i] = v
            else:
                for x in range(140):
                    n = SCREEN_BIT_ORDER[self.read_dhgr(x, y)]
                    if x % 2 == 0:
                        row[x // 2] |= n << 4
                    else:
                        row[x // 2] |= n
            out += row
        self.fs[self._key(self.vmpName)] = bytes(out)
        if s.messages:
            self.p("%s created!\n" % self.vmpName)
        return 0

    def unpack_bits(self, y, main):
        o = HIRES_ROW[y] - 0x2000
        bits = []
        for k in range(40):
            v = self.screen[o + k]
            bits.extend((v >> i) & 1 for i in range(7))
            if main:
                v = self.screen[8192 + o + k]
                bits.extend((v >> i) & 1 for i in range(7))
        return bits

    def rewrite_overlay_preview(self):
        s = self.s
        if s.outputMono and not s.outputHires:
            w, h = 560, 384
        else:
            w, h = 280, 192
        out = bytearray(bmp_header24(w, h))
        for y in range(191, -1, -1):
            row = bytearray()
            if s.outputMono:
                for bit in self.unpack_bits(y, not s.outputHires):
                    row += b"\xff\xff\xff" if bit else b"\0\0\0"
            else:
                for x in range(140):
                    r, g, b = self.previewPal[self.read_dhgr(x, y)]
                    row += bytes((b, g, r, b, g, r))
            out += row
            if s.outputMono and not s.outputHires:
                out += row
        self.fs[self._key(self.pmpName)] = bytes(out)
        return 0

    # ------------------------------------------------------------ text overlay

    def draw_overlay(self):
        s = self.s
        data = self.fs.get(self._key(self.txtName))
        shared = data is None
        if shared:
            data = self.fs.get(self._key("kpx.txt"))
        if data is None:
            return -1
        pieces = text_pieces(data)
        drawn = 0
        if s.outputMono:
            colour = 15
        else:
            colour = s.backgroundColour if s.backgroundColour else 15
        for n in range(min(32, len(pieces))):
            t = cut_at_line_end(pieces[n])
            if not t:
                continue
            t = t[:35]
            y = 6 * n
            for c in range(3):
                for d in range(3):
                    if c == 1 and d == 1:
                        continue
                    self.draw_text(t, c, y + d, 0)
            self.draw_text(t, 1, y + 1, colour)
            drawn += 1
        if drawn and shared:
            if s.outputHires:
                onto = self.hiresName
            elif s.auxBinPair:
                onto = self.auxName + " and " + self.binName
            else:
                onto = self.screenName
            self.note("kpx: drawing the text of kpx.txt onto %s\n" % onto)
        if drawn and s.preview:
            self.rewrite_overlay_preview()
        return 0

    def draw_text(self, t, x, y, colour):
        for i, ch in enumerate(t):
            self.draw_glyph(ch, x + 4 * i, y, colour)

    def draw_glyph(self, ch, x, y, colour):
        k = ch - 32 if 33 <= ch <= 127 else 0
        if k == 0:
            return
        g = GLYPHS[k]
        s = self.s
        for r in range(6):
            yy = y + r
            if yy > 191:
                continue
            for c in range(3):
                if not g[r][c]:
                    continue
                j = x + c
                if j > 139:
                    continue
                if s.outputMono and s.outputHires:
                    self.plot_mono280(2 * j, yy, colour != 0)
                    self.plot_mono280(2 * j + 1, yy, colour != 0)
                else:
                    self.plot_dhgr(j, yy, colour)


def run(argv, files):
    """Runs the model: argv without the program name, files {relative path: bytes}.

    A value of None stands for a directory of that name, where no file can be created.

    Returns (stdout bytes, exit status, files after the run).
    """
    out, status, out_files, _, _ = run_all(argv, files)
    return out, status, out_files


def run_all(argv, files):
    """As run, and also the notes on standard error (bytes) and whether the run printed the
    help text, which the model leaves to the program.
    """
    k = KpxRun(argv, files)
    status = k.run()
    out_files = {n: v for n, v in k.fs.items() if v is not None}
    return ("".join(k.out).encode("latin-1"), status, out_files,
            "".join(k.err).encode("latin-1"), k.help)
