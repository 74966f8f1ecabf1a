#!/usr/bin/env python3
"""Transcribes the category keyword rows and the UAE colour and code lists.

usage: transcribe_converter_lists.py <doc.md> <first-line> <last-line> <out>

Finds the keyword tables ("`kXxxCategoryKeywords` (N rows):" and their | "kw" | "cat" | rows),
the colour rows (- "COLOUR", N labels: ...) and the code rule lists (| `kUae...` | ... |), checks
counts and keyword order, and writes the arrays of src/labels/qzCategoryKeywordData.h and
qzUaePlateData.h (the code lists are renamed *Entries there).
"""
import re, sys
doc, first, last, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
lines = open(doc, encoding="utf-8").read().split("\n")[first - 1:last]

def wrap(prefix, items, indent="    "):
    res, line = [], indent
    for it in items:
        tok = '"%s",' % it
        if len(line) + len(tok) + 1 > 100:
            res.append(line.rstrip()); line = indent
        line += tok + " "
    res.append(line.rstrip())
    return "\n".join(res)

o = []
kw = None
for ln in lines:
    m = re.match(r"^`(k\w+CategoryKeywords)` \((\d+) rows\):", ln)
    if m:
        kw = [m.group(1), int(m.group(2)), []]; o.append(kw); continue
    m = re.match(r'^\| "([^"]+)" \| "([^"]+)" \|$', ln)
    if m and kw:
        kw[2].append((m.group(1), m.group(2))); continue
colors = []
for ln in lines:
    m = re.match(r'^- "([A-Z]+)", (\d+) labels: (.*)\.$', ln)
    if m:
        labels = re.findall(r'"([^"]+)"', m.group(3))
        assert len(labels) == int(m.group(2)), m.group(1)
        colors.append((m.group(1), labels))
codes = []
for ln in lines:
    m = re.match(r"^\| `(kUae\w+)` \| (.*?) \| (.*) \|$", ln)
    if m:
        codes.append((m.group(1), re.findall(r'"([^"]+)"', m.group(2))))
with open(out, "w") as f:
    for name, n, rows in o:
        assert len(rows) == n, name
        keys = [k for k, _ in rows]
        assert keys == sorted(keys, key=lambda s: s.encode()), name
        f.write("\n// %d rows.\nconstexpr QzKeywordCategory %sRows[] = {\n" % (n, name[:-len("Keywords")] + "Keyword"))
        for k, c in rows:
            f.write('    {"%s", "%s"},\n' % (k, c))
        f.write("};\n")
    for c, labels in colors:
        f.write("\n// %d labels.\nconstexpr const char* kUae%sPlateTypes[] = {\n%s\n};\n" % (len(labels), c.capitalize(), wrap("", labels)))
    for name, items in codes:
        f.write("\n// %d entries.\nconstexpr const char* %s[] = {\n%s\n};\n" % (len(items), name, wrap("", items)))
print([(n, c) for n, c, _ in o], [(c, len(l)) for c, l in colors], [(n, len(i)) for n, i in codes])
