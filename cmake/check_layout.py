#!/usr/bin/env python3
"""Checks the layout of CorvNotif's C and C++ files.

Sources (.cpp, .c) must read exactly as clang-format writes them
(.clang-format). Headers keep the POCO documentation layout, which
clang-format cannot express (a member's /// comment one tab deeper than the
declaration above it, `operator = (`, aligned enumerators and trailing
comments, `enum Name: type`, `int (CALL *name)(...)`): they must read as
clang-format writes them once those alone are set aside, and every ///
comment sits one tab under what it documents. Every header also has an
include guard, tabs for indentation, no trailing blanks and a final newline.

    check_layout.py [--clang-format <program>] <file>...
"""
import argparse
import difflib
import os
import re
import subprocess
import sys
import tempfile


def indentation(line):
    return line[: len(line) - len(line.lstrip("\t "))]


def is_comment(line):
    return line.lstrip().startswith("//")


def formatted(path, clang_format, style="file"):
    return subprocess.run([clang_format, "--style=" + style, path], check=True,
        capture_output=True, text=True).stdout


def differences(path, lines, formatted_lines):
    if lines == formatted_lines:
        return []
    diff = difflib.unified_diff(lines, formatted_lines,
        path, path + " (as clang-format writes it)", lineterm="")
    return ["\n".join(diff)]


def source_faults(path, text, clang_format):
    return differences(path, text.splitlines(), formatted(path, clang_format).splitlines())


# The headers' style: the sources' own, but for the extern "C" block of a C
# header, which keeps its brace on its line and its declarations unindented.
HEADER_STYLE = {
    "IndentExternBlock": "NoIndent",
}


def header_style_file(directory):
    """Writes the headers' style, from .clang-format, into directory."""
    lines = []
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".clang-format"),
            encoding="utf-8") as file:
        for line in file:
            key = line.split(":")[0].strip()
            if line.startswith("#") or key in HEADER_STYLE:
                continue
            if key == "AfterExternBlock":
                line = line.replace("true", "false")
            lines.append(line.rstrip("\n"))
    lines += [f"{key}: {value}" for key, value in HEADER_STYLE.items()]
    path = os.path.join(directory, "headers.clang-format")
    with open(path, "w", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")
    return path


def documentation_layout_set_aside(text):
    """The lines of a header with what only the documentation layout writes
    made as clang-format writes it."""
    lines = []
    for line in text.splitlines():
        if line.lstrip().startswith("//"):
            line = line.strip()  # comments indented under what they document
        line = re.sub(r"operator\s*([^\s\w(][^\s(]*|\(\))\s*\(", r"operator\1(", line)  # operator = (
        line = re.sub(r"(\S)[ \t]+//", r"\1 //", line)  # aligned trailing comments
        line = re.sub(r"^(\s*enum(?: class)? \w+)\s*:\s*", r"\1 : ", line)  # enum Name: type
        if not line.rstrip().endswith(";"):
            line = re.sub(r"^(\s*\w+)\s+=\s+", r"\1 = ", line)  # aligned enumerators
        line = re.sub(r"(\w)\s*\(\s*(\w+_CALL)\s*\*\s*", r"\1 (\2 *", line)  # int (CALL *name)(...)
        lines.append(line)
    return lines


def header_code_faults(path, text, clang_format, style):
    return differences(path, documentation_layout_set_aside(text),
        documentation_layout_set_aside(formatted(path, clang_format, "file:" + style)))


def ends_declaration(line):
    """Whether the next code line starts a declaration of its own."""
    stripped = line.split("//")[0].rstrip()
    return (stripped.startswith("#") or stripped.endswith((";", "{", "}"))
        # a label, not the colon before a constructor's initializers
        or (stripped.endswith(":") and not stripped.endswith(("::", "):"))))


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
    with tempfile.TemporaryDirectory() as directory:
        style = header_style_file(directory)
        for path in arguments.files:
            with open(path, encoding="utf-8") as file:
                text = file.read()
            if path.endswith(".h"):
                faults += header_faults(path, text)
                faults += header_code_faults(path, text, arguments.clang_format, style)
            else:
                faults += source_faults(path, text, arguments.clang_format)
    for fault in faults:
        print(fault)
    print(f"layout: {len(arguments.files)} files checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
