#!/usr/bin/env python3
"""Doxygen input filter for headers documented the POCO way.

A member's comment stands under its declaration, a class's comment under the
class head. Doxygen expects it above, so this moves each block of /// lines
before the declaration it follows. The line count stays the same, so
Doxygen's line numbers still point into the real file.
"""

import sys


def is_code(stripped):
    if not stripped or stripped.startswith("//") or stripped.startswith("#"):
        return False
    return stripped not in ("{", "}", "};") and not stripped.endswith(":")


def main(path):
    with open(path, encoding="utf-8") as handle:
        lines = handle.read().split("\n")
    out = []
    declaration = None   # where the declaration the next comment documents starts in out
    i = 0
    while i < len(lines):
        stripped = lines[i].strip()
        if stripped.startswith("///") and not stripped.startswith("///<"):
            block = []
            while i < len(lines) and lines[i].strip().startswith("///"):
                block.append(lines[i])
                i += 1
            if declaration is not None:
                out[declaration:declaration] = block
            else:
                out.extend(block)
            declaration = None
            continue
        out.append(lines[i])
        if is_code(stripped):
            declaration = len(out) - 1
        elif stripped:
            declaration = None
        i += 1
    sys.stdout.write("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1])
