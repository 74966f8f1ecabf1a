#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

usage: check_include_layers.py <project root>

Reads every C/C++ file under the layered folders, resolves each quoted include the way the
build does (the file's own folder, then include/, src/ and the project root) and checks that
the header lies in the file's own folder tree or in a lower layer. Tests may include anything.
"""
import os
import re
import sys

# The layers from the bottom up; folders on one line are peers and may not include each other.
LAYERS = [
    ["include"],
    ["src/common"],
    ["platform"],
    ["src/countries"],
    ["src/labels"],
    ["src/detection"],
    ["src/reading"],
    ["src/tracking", "src/postprocess"],
    ["src/engine"],
    ["tools", "bench"],
]
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """(rank, folder) of a path relative to the root, or None outside the layers."""
    for rank, folders in enumerate(LAYERS):
        for folder in folders:
            if path == folder or path.startswith(folder + "/"):
                return rank, folder
    return None


def resolve(root, source, name):
    for base in (os.path.dirname(source), "include", "src", ""):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    faults = []
    for folders in LAYERS:
        for folder in folders:
            for dirpath, _, files in os.walk(os.path.join(root, folder)):
                for file in sorted(files):
                    if not file.endswith(SOURCE_SUFFIXES):
                        continue
                    source = os.path.relpath(os.path.join(dirpath, file), root)
                    own_rank, own_folder = layer_of(source)
                    with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
                        for number, line in enumerate(f, 1):
                            match = INCLUDE.match(line)
                            if not match:
                                continue
                            header = resolve(root, source, match.group(1))
                            target = layer_of(header) if header else None
                            if target is None:
                                continue  # a system or generated header, or a test helper
                            rank, folder = target
                            if folder == own_folder or rank < own_rank:
                                continue
                            faults.append(
                                f"{source}:{number}: includes \"{match.group(1)}\" ({header}): "
                                f"{own_folder}/ may include only its own folder and the layers "
                                f"below it, and {folder}/ is "
                                f"{'a peer' if rank == own_rank else 'above it'}")
    for fault in faults:
        print(fault)
    order = " <- ".join(", ".join(f + "/" for f in folders) for folders in LAYERS)
    if faults:
        print(f"{len(faults)} include(s) break the layer order: {order}")
        return 1
    print(f"every include follows the layer order: {order}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
