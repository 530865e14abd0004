#!/usr/bin/env python3
"""Checks the layout of CorvNotif's C++ files.

Sources must read exactly as clang-format writes them (.clang-format).
Headers keep the POCO documentation layout, which clang-format cannot
express (a member's /// comment one tab deeper than the declaration above
it, `operator = (`, aligned enumerators), so they are checked against its
rules instead: an include guard, tabs for indentation, no trailing blanks,
a final newline, and every /// comment one tab under what it documents.

    check_layout.py [--clang-format <program>] <file>...
"""
import argparse
import difflib
import re
import subprocess
import sys


def indentation(line):
    return line[: len(line) - len(line.lstrip("\t "))]


def is_comment(line):
    return line.lstrip().startswith("//")


def source_faults(path, text, clang_format):
    formatted = subprocess.run([clang_format, "--style=file", path], check=True,
        capture_output=True, text=True).stdout
    if text == formatted:
        return []
    diff = difflib.unified_diff(text.splitlines(), formatted.splitlines(),
        path, path + " (as clang-format writes it)", lineterm="")
    return ["\n".join(diff)]


def ends_declaration(line):
    """Whether the next code line starts a declaration of its own."""
    stripped = line.split("//")[0].rstrip()
    return (stripped.startswith("#") or stripped.endswith((";", "{", "}"))
        or (stripped.endswith(":") and not stripped.endswith("::")))


def header_faults(path, text):
    faults = []
    lines = text.splitlines()
    guard = re.search(r"^#ifndef (\w+)\n#define \1\n", text, re.MULTILINE)
    if not guard:
        faults.append(f"{path}: no include guard (#ifndef NAME / #define NAME)")
    if not text.endswith("\n"):
        faults.append(f"{path}: no newline at the end")
    start = None  # indentation of the declaration that the next /// documents
    previous = None  # the last code line
    for number, line in enumerate(lines, 1):
        where = f"{path}:{number}:"
        if line != line.rstrip():
            faults.append(f"{where} trailing blanks")
        if indentation(line).replace("\t", "") and not line.lstrip().startswith("*"):
            faults.append(f"{where} indented with spaces, not tabs")
        if line.lstrip().startswith("///"):
            if start is not None and indentation(line) != start + "\t":
                faults.append(f"{where} /// comment not one tab under the declaration it documents")
        elif not line.strip() or is_comment(line):
            continue
        else:
            if previous is None or ends_declaration(previous):
                start = indentation(line)
            previous = line
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clang-format", default="clang-format")
    parser.add_argument("files", nargs="*")
    arguments = parser.parse_args()
    faults = []
    for path in arguments.files:
        with open(path, encoding="utf-8") as file:
            text = file.read()
        if path.endswith(".h"):
            faults += header_faults(path, text)
        else:
            faults += source_faults(path, text, arguments.clang_format)
    for fault in faults:
        print(fault)
    print(f"layout: {len(arguments.files)} files checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
