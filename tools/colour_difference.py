#!/usr/bin/env python3
"""Mean CIE76 colour difference of two pictures of the same size.

  colour_difference.py A.ppm B.ppm

Both are binary PPM files (P6, 8-bit sRGB), as ImageMagick writes them. Each
pixel is taken to CIE L*a*b* (sRGB with its transfer curve, D65 white), and
the mean of the Euclidean distances is printed with two decimals.
"""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:pos + 1 + width * height * 3]


def linear(c):
    c /= 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def lab(r, g, b):
    r, g, b = linear(r), linear(g), linear(b)
    x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883

    def f(t):
        return t ** (1 / 3) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116

    fx, fy, fz = f(x), f(y), f(z)
    return 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    wa, ha, a = read_ppm(sys.argv[1])
    wb, hb, b = read_ppm(sys.argv[2])
    if (wa, ha) != (wb, hb):
        sys.exit("the pictures differ in size")
    cache = {}

    def lab_of(p, i):
        key = p[i:i + 3]
        if key not in cache:
            cache[key] = lab(*key)
        return cache[key]

    total = 0.0
    for i in range(0, len(a), 3):
        la, lb = lab_of(a, i), lab_of(b, i)
        total += sum((u - v) ** 2 for u, v in zip(la, lb)) ** 0.5
    print(f"{total / (wa * ha):.2f}")


main()
