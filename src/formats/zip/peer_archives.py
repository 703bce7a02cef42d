# Writes valid ZIP archives of the shapes other readers take and a strict
# reader may misjudge, byte by byte, into OUT_DIR: the ZIP64 locator's
# signature inside the last directory entry, every disk number 1 in a single
# file, ZIP64 sizes in local headers the directory does not need, stored
# members with data descriptors, and a Unicode Path field beside a local name
# in another code page. The reader's test and the fuzz seeds use them.
#
# usage: python3 peer_archives.py TEXT_FILE OUT_DIR
import os, struct, sys, zlib

def crc(b): return zlib.crc32(b) & 0xFFFFFFFF

def build(members, disk=0):
    """members: dicts of name, data, method (0/8), flags, local_name, local_extra,
    central_extra, comment, local_sizes (override), descriptor."""
    body, directory = b"", b""
    for m in members:
        data = m["data"]
        packed = data if m.get("method", 0) == 0 else zlib.compress(data, 9)[2:-4]
        c, flags = crc(data), m.get("flags", 0)
        descriptor = m.get("descriptor", False)
        if descriptor: flags |= 8
        offset = len(body)
        lname = m.get("local_name", m["name"])
        lextra = m.get("local_extra", b"")
        lc, ls, lu = (0, 0, 0) if descriptor else (c, len(packed), len(data))
        if "local_sizes" in m: ls, lu = m["local_sizes"]
        body += struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, flags, m.get("method", 0), 0x6000,
                            0x2821, lc, ls, lu, len(lname), len(lextra)) + lname + lextra + packed
        if descriptor: body += struct.pack("<IIII", 0x08074b50, c, len(packed), len(data))
        cextra, comment = m.get("central_extra", b""), m.get("comment", b"")
        directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, m.get("made_by", 0x031e), 20,
                                 flags, m.get("method", 0), 0x6000, 0x2821, c, len(packed),
                                 len(data), len(m["name"]), len(cextra), len(comment), disk, 0,
                                 0o100644 << 16, offset) + m["name"] + cextra + comment
    end = struct.pack("<IHHHHIIH", 0x06054b50, disk, disk, len(members), len(members),
                      len(directory), len(body), 0)
    return body + directory + end

def upath(stored, text):
    field = b"\x01" + struct.pack("<I", crc(stored)) + text
    return struct.pack("<HH", 0x7075, len(field)) + field

text_file, out_dir = sys.argv[1:]
text = open(text_file, "rb").read()
sig = b"PK\x06\x07" + b"0123456789abcdef"
cases = {
    # The ZIP64 locator's signature in the last entry's name, and in its comment.
    "SIGNAME": [dict(name=b"first.txt", data=text, method=8), dict(name=b"n" + sig, data=b"sig")],
    "SIGCMT": [dict(name=b"a.txt", data=text, method=8, comment=b"note " + sig)],
    # Every disk number 1, the one file holding all of it.
    "DISK1": [dict(name=b"a.txt", data=text, method=8), dict(name=b"b.txt", data=b"bee")],
    # ZIP64 sizes in a local header the central directory does not need: both
    # sizes, only the one marked, or a field too short ahead of a descriptor.
    "L64BOTH": [dict(name=b"a.txt", data=text, method=8, local_sizes=(0xFFFFFFFF, 0xFFFFFFFF),
                     local_extra=None)],
    "L64ONE": [dict(name=b"a.txt", data=text, local_sizes=(len(text), 0xFFFFFFFF),
                    local_extra=struct.pack("<HHQ", 1, 8, len(text)))],
    "L64SHORT": [dict(name=b"a.txt", data=text, method=8, descriptor=True,
                      local_sizes=(0xFFFFFFFF, 0xFFFFFFFF), local_extra=struct.pack("<HH", 1, 0))],
    # Stored members with data descriptors.
    "STOREDDD": [dict(name=b"a.txt", data=text, descriptor=True),
                 dict(name=b"b.txt", data=b"bee", descriptor=True)],
    # A Unicode Path field; the local header holds the name in another code page.
    "UPATH": [dict(name=b"r\xe9sum\xe9.txt", local_name=b"r\x82sum\x82.txt", data=b"cv",
                   made_by=0x0014, central_extra=upath(b"r\xe9sum\xe9.txt", "résumé.txt".encode()))],
}
for name, members in cases.items():
    for m in members:
        if m.get("local_extra", b"") is None:
            packed = zlib.compress(m["data"], 9)[2:-4]
            m["local_extra"] = struct.pack("<HHQQ", 1, 16, len(m["data"]), len(packed))
    open(os.path.join(out_dir, name + ".ZIP"), "wb").write(build(members, 1 if name == "DISK1" else 0))
