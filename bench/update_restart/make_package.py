# Makes a program package of another version from the built one (the
# version texts in the program patched in place, the manifest made anew) and
# the update list offering it, under <root>/upd/.
#   make_package.py <built package> <root> <built version> <new version>
import hashlib, io, os, re, struct, sys, tarfile, zlib
src, root, v_from, v_to = sys.argv[1:5]
files = {}
with tarfile.open(src, "r:gz") as t:
    members = t.getmembers()
    for m in members:
        if m.isfile():
            files[m.name] = (m, t.extractfile(m).read())
prog = files["bin/KZRQJ"][1]
pat = re.compile(rb"(?<![0-9.])" + re.escape(v_from.encode()) + rb"(?![0-9.])")
prog, n = pat.subn(v_to.encode(), prog)
print("patched", n, "version texts")
files["bin/KZRQJ"] = (files["bin/KZRQJ"][0], prog)
lines = ["KZRQJ package 1", "version " + v_to]
for name in sorted(files):
    if name == "kzrqj.manifest":
        continue
    data = files[name][1]
    lines.append("%s %d %s" % (hashlib.sha256(data).hexdigest(), len(data), name))
files["kzrqj.manifest"] = (files["kzrqj.manifest"][0], ("\n".join(lines) + "\n").encode())
buf = io.BytesIO()
with tarfile.open(fileobj=buf, mode="w:gz", format=tarfile.USTAR_FORMAT) as out:
    for m in members:
        if m.isfile():
            m.size = len(files[m.name][1])
            out.addfile(m, io.BytesIO(files[m.name][1]))
        else:
            out.addfile(m)
pkg = buf.getvalue()
os.makedirs(os.path.join(root, "upd"), exist_ok=True)
open(os.path.join(root, "upd", "setup.exe"), "wb").write(pkg)
a, b, c, d = v_to.split(".")
xml = ('<?xml version="1.0" encoding="UTF-8"?>\n<update><ver0>%s</ver0><ver1>%s</ver1><ver2>%s</ver2><ver3>%s</ver3>'
       '<item><type>1</type><filename>setup.exe</filename><md5>%s</md5><size>%d</size></item></update>\n'
       % (a, b, c, d, hashlib.md5(pkg).hexdigest(), len(pkg)))
open(os.path.join(root, "upd", "update.xml"), "w").write(xml)
print("package", len(pkg), "bytes")
