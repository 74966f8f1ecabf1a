#!/usr/bin/env python3
"""Transcribes the YOLO-FastestV2 anchor table (markdown rows "| index | w, h | ... |") into C++.

usage: transcribe_anchor_table.py <doc.md> <first-line> <last-line> <out.cpp>

Reads the rows between the two line numbers (1-based, inclusive) whose first cell is an
integer index and whose six further cells each hold one "width, height" pair, and writes
the anchor map of detection/qzLPDYF.h.
"""
import sys


def main():
    doc, first, last, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    with open(doc, encoding="utf-8") as f:
        lines = f.read().splitlines()[first - 1:last]
    rows = []
    for line in lines:
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 7 or not cells[0].isdigit():
            continue
        values = []
        for pair in cells[1:]:
            w, h = (v.strip() for v in pair.split(","))
            values += [w, h]
        rows.append((int(cells[0]), values))
    if not rows:
        sys.exit("no anchor rows found")
    body = []
    for index, values in rows:
        floats = ", ".join(v + ("f" if "." in v else ".0f") for v in values)
        body.append("      {%d, {{%s}}}," % (index, floats))
    text = """// The YOLO-FastestV2 anchor pairs (width, height in network-input pixels) by input-size
// index (data, written by tools/transcribe/transcribe_anchor_table.py from the anchor table).
#include "detection/qzLPDYF.h"

const std::map<int32_t, std::array<float, 12>>& yoloAnchorsBySize() {
  static const std::map<int32_t, std::array<float, 12>> anchors = {
%s
  };
  return anchors;
}
""" % "\n".join(body)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
