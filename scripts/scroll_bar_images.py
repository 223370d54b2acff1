#!/usr/bin/env python3
"""Draws the editor view's scroll-bar images (arrow buttons and thumbs of
both bars, each in its normal "D", pressed "F" and held "L" state) as 16 x 16
PNG files into resources/images/scrollbar/ and writes their atlas
description resources/scroll_bar_atlas.json.

    python3 scripts/scroll_bar_images.py

The images are checked in; run this again only to change their look.
"""
import json
import os
import struct
import zlib

SIZE = 16
PADDING = 2
CELL = SIZE + 2 * PADDING
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")

# Face, light edge, dark edge, arrow/grip colour of each state.
STATES = {
    "D": ((72, 74, 80), (110, 112, 120), (40, 41, 45), (200, 200, 205)),
    "F": ((96, 100, 112), (140, 146, 160), (52, 54, 60), (235, 235, 240)),
    "L": ((60, 96, 150), (100, 140, 200), (30, 50, 90), (255, 255, 255)),
}
# Name stem, kind (arrow direction or thumb orientation).
ELEMENTS = [
    ("scrv_up", "up"),
    ("scrv_down", "down"),
    ("scrv_tum", "vthumb"),
    ("scrh_left", "left"),
    ("scrh_right", "right"),
    ("scrh_tum", "hthumb"),
]


def png_bytes(pixels):
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def inside_arrow(kind, x, y):
    # A triangle 8 pixels wide, 4 deep, centred in the square.
    cx, cy = x - 7.5, y - 7.5
    if kind == "up":
        along, across = -cy, cx
    elif kind == "down":
        along, across = cy, cx
    elif kind == "left":
        along, across = -cx, cy
    else:
        along, across = cx, cy
    # Tip at along = 2.5, base at along = -1.5.
    return -1.5 <= along <= 2.5 and abs(across) <= (2.5 - along) + 0.5


def draw(kind, state):
    face, light, dark, mark = STATES[state]
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            colour = face
            if kind in ("vthumb", "hthumb"):
                # The thumb is stretched along the bar to its length, so
                # every line across it is the same: edges and a groove only
                # along the bar. Anything drawn across it would be stretched
                # into wide bands.
                across = y if kind == "hthumb" else x
                if across == 0:
                    colour = light
                elif across == SIZE - 1:
                    colour = dark
                elif across in (7, 8):
                    colour = mark
            else:
                if x == 0 or y == 0:
                    colour = light
                if x == SIZE - 1 or y == SIZE - 1:
                    colour = dark
                if inside_arrow(kind, x, y):
                    colour = mark
            row.append(colour + (255,))
        pixels.append(row)
    return pixels


def main():
    folder = os.path.join(ROOT, "images", "scrollbar")
    os.makedirs(folder, exist_ok=True)
    cells = []
    for column, (stem, kind) in enumerate(ELEMENTS):
        for row, state in enumerate("DFL"):
            name = stem + state
            with open(os.path.join(folder, name + ".png"), "wb") as out:
                out.write(png_bytes(draw(kind, state)))
            cells.append({"pngname": name, "x": PADDING + column * CELL, "y": PADDING + row * CELL, "dx": SIZE,
                          "dy": SIZE, "type": 1})
    atlas = {"PNG": {"pagedx": 128, "pagedy": 64, "padding": PADDING, "data": cells}}
    with open(os.path.join(ROOT, "scroll_bar_atlas.json"), "w") as out:
        json.dump(atlas, out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
