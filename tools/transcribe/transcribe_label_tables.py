#!/usr/bin/env python3
"""Transcribes the class-label tables from the label documentation text.

usage: transcribe_label_tables.py <doc.md> <first-line> <last-line> <out> <header comment>

Reads the lines first..last of the document, finds each "`kName` (N labels):" heading with its
"- i-j: "label", ..." lines, checks the indices and the count, and writes one
`const char* const kName[N] = {...};` per table, labels in class order (the bodies of
src/labels/qzPlateTypeLabelData.cpp and qzRegionLabelData.cpp).
"""
import re, sys

doc, first, last, out, comment = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
lines = open(doc, encoding="utf-8").read().split("\n")[first - 1:last]
tables = []  # (name, declared count, labels)
cur = None
for ln in lines:
    m = re.match(r"^`(k\w+)` \((\d+) labels\):\s*$", ln)
    if m:
        cur = (m.group(1), int(m.group(2)), [])
        tables.append(cur)
        continue
    m = re.match(r"^- (\d+)(?:-(\d+))?: (.*)$", ln)
    if m and cur is not None:
        lo = int(m.group(1)); hi = int(m.group(2) or m.group(1))
        labels = re.findall(r'"([^"]*)"', m.group(3))
        assert len(labels) == hi - lo + 1, (cur[0], ln)
        assert len(cur[2]) == lo, (cur[0], ln)
        cur[2].extend(labels)
        continue
    if ln.strip() == "" or ln.startswith("**"):
        if ln.startswith("**"):
            cur = None
        continue
for name, count, labels in tables:
    assert len(labels) == count, (name, len(labels), count)
    for l in labels:
        assert re.fullmatch(r"[A-Za-z0-9_!]+", l), (name, l)

with open(out, "w") as f:
    f.write("// " + comment + "\n")
    f.write("// Generated once by a script; edit only together with the documentation.\n")
    for name, count, labels in tables:
        f.write("\n// %d labels; index = class of the network output.\n" % count)
        f.write("const char* const %s[%d] = {\n" % (name, count))
        i = 0
        while i < len(labels):
            line = "    /* %3d */" % i
            while i < len(labels) and len(line) + len(labels[i]) + 4 <= 100:
                line += ' "%s",' % labels[i]
                i += 1
            f.write(line + "\n")
        f.write("};\n")
print([(n, c) for n, c, _ in tables])
