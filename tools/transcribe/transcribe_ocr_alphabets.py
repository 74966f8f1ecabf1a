#!/usr/bin/env python3
"""Reads the OCR alphabet table of the documentation and writes src/reading/qzOcrAlphabetData.cpp.

usage: transcribe_ocr_alphabets.py <doc.md> <first-line> <last-line> <out>

Takes the table rows "| country | code | C | classes in order |" between the given lines and keeps
each class list as written (single characters, U+XXXX, and X..Y runs), so the rows are copied, not
retyped; the library expands the runs when it loads. The script expands them once itself to check
that every row holds exactly C distinct code points with "!" first.
"""
import re, sys

doc, first, last, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
lines = open(doc, encoding="utf-8").read().split("\n")[first - 1:last]


def item(tok):
    if re.fullmatch(r"U\+[0-9A-F]{4,6}", tok):
        return int(tok[2:], 16)
    assert len(tok) == 1 and 0x21 <= ord(tok) <= 0x7E, tok
    return ord(tok)


def expand(classes):
    points = []
    for tok in classes.split():
        if ".." in tok and tok != "..":
            lo, hi = tok.split("..")
            a, b = item(lo), item(hi)
            assert a <= b, tok
            points.extend(range(a, b + 1))
        else:
            points.append(item(tok))
    return points


rows = []
for ln in lines:
    m = re.match(r"^\| (\d+) \| ([A-Z]+) \| (\d+) \| (.*) \|\s*$", ln)
    if not m:
        continue
    country, code, count, classes = int(m.group(1)), m.group(2), int(m.group(3)), m.group(4).strip()
    points = expand(classes)
    assert len(points) == count, (country, len(points), count)
    assert points[0] == ord("!"), country
    assert len(set(points)) == len(points), country
    assert '"' not in classes and "\\" not in classes, country
    rows.append((country, code, count, classes))
assert len(rows) == 35, len(rows)
assert [r[0] for r in rows] == sorted(r[0] for r in rows)

with open(out, "w") as f:
    f.write("// OCR alphabets by country, class order, transcribed from the alphabet documentation.\n")
    f.write("// Generated once by tools/transcribe/transcribe_ocr_alphabets.py; edit only together with\n")
    f.write("// the documentation. Each list is written as documented: single printable characters,\n")
    f.write("// U+XXXX code points and X..Y ascending runs, separated by spaces (expandAlphabetRuns).\n\n")
    f.write('#include "reading/qzOcrAlphabets.h"\n\n')
    f.write("// clang-format off\n")
    f.write("const QzOcrAlphabetRow kOcrAlphabetRows[kOcrAlphabetRowCount] = {\n")
    for country, code, count, classes in rows:
        f.write('    {%d, "%s", %d,\n' % (country, code, count))
        # Split long lists into adjacent string literals of at most ~90 characters.
        toks, cur, parts = classes.split(), "", []
        for t in toks:
            if cur and len(cur) + len(t) + 1 > 88:
                parts.append(cur + " ")
                cur = t
            else:
                cur = (cur + " " + t) if cur else t
        parts.append(cur)
        for i, p in enumerate(parts):
            f.write('     "%s"%s\n' % (p, "}," if i == len(parts) - 1 else ""))
    f.write("};\n// clang-format on\n")
print(len(rows), "rows")
