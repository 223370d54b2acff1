# Adds string values to a settings file (KZRSETS1: count, then name, type,
# data per value, CRC-32 at the end).
import struct, sys, zlib, os
path = sys.argv[1]
pairs = sys.argv[2:]
entries = []
if os.path.exists(path):
    b = open(path, "rb").read()
    n = struct.unpack_from("<I", b, 8)[0]; o = 12
    for _ in range(n):
        ln = struct.unpack_from("<I", b, o)[0]; o += 4
        name = b[o:o+ln].decode("utf-16-le"); o += ln
        typ, dl = struct.unpack_from("<II", b, o); o += 8
        entries.append([name, typ, b[o:o+dl]]); o += dl
for i in range(0, len(pairs), 2):
    name, value = pairs[i], pairs[i+1]
    entries = [e for e in entries if e[0] != name]
    entries.append([name, 1, (value + "\0").encode("utf-16-le")])
out = b"KZRSETS1" + struct.pack("<I", len(entries))
for name, typ, data in entries:
    nb = name.encode("utf-16-le")
    out += struct.pack("<I", len(nb)) + nb + struct.pack("<II", typ, len(data)) + data
out += struct.pack("<I", zlib.crc32(out) & 0xffffffff)
os.makedirs(os.path.dirname(path), exist_ok=True)
open(path, "wb").write(out)
