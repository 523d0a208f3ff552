#!/usr/bin/env python3
"""Draws the application icon, resources/AppIcon.png.

A rounded square with a teal-to-blue gradient carries a white "K" whose two arms end in round
nodes, like two devices joined to a third: the launcher connects this computer to an account.
Plain Python (zlib and struct only), so the picture can be made again anywhere:

    scripts/make_icon.py [OUTPUT.png] [SIZE]

Shapes are described by signed distance functions on a 512-unit canvas; a pixel's coverage of a
shape comes from its distance to the edge, which gives smooth edges without supersampling.
"""

import math
import os
import struct
import sys
import zlib

CANVAS = 512.0

# The card: a rounded square with room around it for its shadow.
CARD_CENTRE = 256.0
CARD_HALF = 224.0
CARD_RADIUS = 100.0
TOP_LEFT_COLOUR = (0x1F, 0xC2, 0xAE)
BOTTOM_RIGHT_COLOUR = (0x2E, 0x55, 0xE6)

# The "K": a stem and two arms, each arm ending in a node with a hole of the card's colour.
STEM = ((170.0, 140.0), (170.0, 372.0), 31.0)
UPPER_NODE = (330.0, 158.0)
LOWER_NODE = (334.0, 356.0)
UPPER_ARM = ((192.0, 272.0), UPPER_NODE, 27.0)
# The lower arm starts on the upper arm's centre line, so its rounded end stays hidden.
LOWER_ARM = ((238.0, 234.0), LOWER_NODE, 27.0)
NODE_RADIUS = 44.0
HOLE_RADIUS = 17.0


def clamp(value, low=0.0, high=1.0):
    return max(low, min(high, value))


def rounded_square(x, y):
    qx = abs(x - CARD_CENTRE) - (CARD_HALF - CARD_RADIUS)
    qy = abs(y - CARD_CENTRE) - (CARD_HALF - CARD_RADIUS)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - CARD_RADIUS


def capsule(x, y, segment):
    (ax, ay), (bx, by), radius = segment
    pax, pay = x - ax, y - ay
    bax, bay = bx - ax, by - ay
    along = clamp((pax * bax + pay * bay) / (bax * bax + bay * bay))
    return math.hypot(pax - bax * along, pay - bay * along) - radius


def circle(x, y, centre, radius):
    return math.hypot(x - centre[0], y - centre[1]) - radius


def letter(x, y):
    return min(
        capsule(x, y, STEM),
        capsule(x, y, UPPER_ARM),
        capsule(x, y, LOWER_ARM),
        circle(x, y, UPPER_NODE, NODE_RADIUS),
        circle(x, y, LOWER_NODE, NODE_RADIUS),
    )


def holes(x, y):
    return min(circle(x, y, UPPER_NODE, HOLE_RADIUS), circle(x, y, LOWER_NODE, HOLE_RADIUS))


def card_colour(x, y):
    t = clamp((x + y - 2 * (CARD_CENTRE - CARD_HALF)) / (4 * CARD_HALF))
    colour = [a + (b - a) * t for a, b in zip(TOP_LEFT_COLOUR, BOTTOM_RIGHT_COLOUR)]
    # A soft sheen towards the top edge.
    sheen = 0.14 * (1.0 - clamp(y / CARD_CENTRE)) ** 2
    return [c + (255 - c) * sheen for c in colour]


def coverage(distance, pixel):
    """The share of a pixel inside a shape, from the distance in canvas units."""
    return clamp(0.5 - distance / pixel)


def soft_shadow(distance, spread, strength):
    return strength * clamp(1.0 - distance / spread) ** 2


class Pixel:
    """Premultiplied colour, painted layer over layer."""

    def __init__(self):
        self.rgb = [0.0, 0.0, 0.0]
        self.alpha = 0.0

    def paint(self, colour, alpha):
        if alpha <= 0:
            return
        keep = 1.0 - alpha
        self.rgb = [c * alpha + r * keep for c, r in zip(colour, self.rgb)]
        self.alpha = alpha + self.alpha * keep

    def rgba(self):
        if self.alpha <= 0:
            return (0, 0, 0, 0)
        return tuple(round(clamp(c / self.alpha / 255.0) * 255) for c in self.rgb) + (
            round(self.alpha * 255),
        )


def shade(x, y, pixel):
    result = Pixel()
    result.paint((0, 0, 0), soft_shadow(rounded_square(x, y - 8), 20.0, 0.30))
    card = coverage(rounded_square(x, y), pixel)
    colour = card_colour(x, y)
    result.paint(colour, card)
    result.paint((8, 30, 70), card * soft_shadow(letter(x, y - 7), 14.0, 0.22))
    result.paint((255, 255, 255), card * coverage(letter(x, y), pixel))
    result.paint(colour, card * coverage(holes(x, y), pixel))
    return result.rgba()


def render(size):
    pixel = CANVAS / size
    rows = []
    for row in range(size):
        line = bytearray(b"\x00")  # no PNG filter
        y = (row + 0.5) * pixel
        for column in range(size):
            line.extend(shade((column + 0.5) * pixel, y, pixel))
        rows.append(bytes(line))
    return b"".join(rows)


def png(size, raw):
    def chunk(kind, data):
        checksum = zlib.crc32(kind + data) & 0xFFFFFFFF
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", checksum)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "AppIcon.png")
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 512
    with open(output, "wb") as file:
        file.write(png(size, render(size)))
    print(os.path.normpath(output))


if __name__ == "__main__":
    main()
