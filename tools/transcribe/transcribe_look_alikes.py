#!/usr/bin/env python3
"""Reads the character look-alike table (| key | pair 1 | ... | pair 5 | rows) of a doc, writes qzCharLookAlikeData.cpp.

usage: transcribe_look_alikes.py <doc.md> <first-line> <last-line> <out.cpp>

Each row is "| K | K 3 | C w | ... |" with "–" for an empty pair. The script checks that there are
36 rows, one per upper-case Latin letter and digit, each opening with its own key at weight 3,
and writes them in the order of the doc.
"""
import re, string, sys

doc, first, last, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
lines = open(doc, encoding="utf-8").read().split("\n")[first - 1:last]

rows = []
for ln in lines:
    cells = [c.strip() for c in ln.strip().strip("|").split("|")]
    if len(cells) != 6 or len(cells[0]) != 1 or not re.match(r"^[A-Z0-9]$", cells[0]):
        continue
    pairs = []
    for c in cells[1:]:
        if c in ("–", "-", ""):
            pairs.append(None)
            continue
        m = re.match(r"^([A-Z0-9]) ([123])$", c)
        if not m:
            sys.exit("bad pair %r in row %s" % (c, cells[0]))
        pairs.append((m.group(1), int(m.group(2))))
    rows.append((cells[0], pairs))

keys = [k for k, _ in rows]
expected = set(string.ascii_uppercase + string.digits)
if len(rows) != 36 or set(keys) != expected:
    sys.exit("expected 36 rows, one per letter and digit; got %d" % len(rows))
for k, pairs in rows:
    if pairs[0] != (k, 3):
        sys.exit("row %s does not open with its key at weight 3" % k)

def cell(p):
    return "{0, 0}" if p is None else "{'%s', %d}" % p

body = []
for k, pairs in rows:
    body.append("    {'%s', {%s}}," % (k, ", ".join(cell(p) for p in pairs)))

text = """// The character look-alike rows of the plate-text vote, transcribed from the tracking
// documentation by tools/transcribe/transcribe_look_alikes.py; edit only together with it.
#include "tracking/qzCharLookAlikeTable.h"

// clang-format off
const std::array<QzLookAlikeRow, 36> kCharLookAlikeTable = {{
%s
}};
// clang-format on
""" % "\n".join(body)
open(out, "w", encoding="utf-8").write(text)
