#!/usr/bin/env python3
"""Writes the sky's default pictures (resources/images/sky_*.png) and its two
models as packed meshes (resources/models/*.bin).

SKYTEX_SKY: a panorama 256 x 64, deep blue at the zenith (top row) to a pale
haze at the horizon. SKYTEX_CLOUD: 128 x 128 soft white clouds whose alpha
holds their shape.

SKYMODEL_DOME: a dome of radius 500 around the camera, from the zenith down
to 15 degrees below the horizon; u runs once round, v from the zenith (0)
to the lowest ring (1), so that a panoramic sky picture wraps it.
SKYMODEL_CLOUD: a disc of radius 900 at height 120 above the camera, facing
down, its picture spread once over the disc.

Packed mesh: int32 kind (1: 16-bit indices), uint32 attribute bits
(position 0x2, normal 0x10, texcoord 0x100), int32 vertex count, int32 index
count, the vertices (position and normal with z negated, texcoord with v
stored as 1 - v), then the indices. Little-endian.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

BITS = 0x2 | 0x10 | 0x100


def pack(vertices, indices):
    out = bytearray(struct.pack("<iIii", 1, BITS, len(vertices), len(indices)))
    for (x, y, z), (nx, ny, nz), (u, v) in vertices:
        out += struct.pack("<3f3f2f", x, y, -z, nx, ny, -nz, u, 1.0 - v)
    for i in indices:
        out += struct.pack("<H", i)
    return bytes(out)


def dome(radius=500.0, segments=32, rings=12, lowest=-15.0):
    vertices, indices = [], []
    for r in range(rings + 1):
        elevation = math.radians(90.0 - (90.0 - lowest) * r / rings)
        for s in range(segments + 1):
            azimuth = 2.0 * math.pi * s / segments
            d = (math.cos(elevation) * math.cos(azimuth), math.sin(elevation), math.cos(elevation) * math.sin(azimuth))
            # The inside is seen: normals point to the centre.
            vertices.append(((radius * d[0], radius * d[1], radius * d[2]), (-d[0], -d[1], -d[2]),
                             (s / segments, r / rings)))
    row = segments + 1
    for r in range(rings):
        for s in range(segments):
            a, b = r * row + s, r * row + s + 1
            c, d = a + row, b + row
            indices += [a, c, b, b, c, d]
    return pack(vertices, indices)


def cloud(radius=900.0, height=120.0, segments=32):
    vertices = [((0.0, height, 0.0), (0.0, -1.0, 0.0), (0.5, 0.5))]
    for s in range(segments + 1):
        a = 2.0 * math.pi * s / segments
        x, z = radius * math.cos(a), radius * math.sin(a)
        vertices.append(((x, height, z), (0.0, -1.0, 0.0), (0.5 + 0.5 * math.cos(a), 0.5 + 0.5 * math.sin(a))))
    indices = []
    for s in range(segments):
        indices += [0, s + 1, s + 2]
    return pack(vertices, indices)


def png(width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(pixel(x, y))
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + \
        chunk(b"IEND", b"")


def sky_picture(x, y):
    t = y / 63.0
    top, horizon = (40, 90, 170), (200, 220, 235)
    return [round(top[i] + (horizon[i] - top[i]) * t) for i in range(3)] + [255]


def cloud_picture(x, y):
    # A few soft round puffs, fixed so that the picture never changes.
    puffs = [(30, 40, 22), (70, 30, 26), (95, 80, 24), (45, 95, 20), (64, 64, 18)]
    a = 0.0
    for px, py, r in puffs:
        d = math.hypot(x - px, y - py) / r
        a = max(a, max(0.0, 1.0 - d * d))
    return [255, 255, 255, round(255 * a)]


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources"
    (folder / "models").mkdir(parents=True, exist_ok=True)
    (folder / "images").mkdir(parents=True, exist_ok=True)
    (folder / "models" / "sky_dome.bin").write_bytes(dome())
    (folder / "models" / "sky_cloud.bin").write_bytes(cloud())
    (folder / "images" / "sky_day.png").write_bytes(png(256, 64, sky_picture))
    (folder / "images" / "sky_cloud.png").write_bytes(png(128, 128, cloud_picture))


if __name__ == "__main__":
    main()
