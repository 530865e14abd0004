#!/usr/bin/python3
"""Checks the split debugging information of a Windows package's own DLLs:
each carries no debugging sections of its own and a debug link naming
bin/.debug/<dll>.debug, whose CRC matches that file; the file holds the
debugging sections; and gdb, given the DLL alone, finds a function of it
with its source file and line.

    check_debug_link.py <bin dir> <MinGW-w64 triplet> <dll>:<function> ...
"""

import pathlib
import subprocess
import sys
import tempfile
import zlib


def sections(objdump, path):
    listing = subprocess.run([objdump, "-h", str(path)], check=True, capture_output=True, text=True).stdout
    return {line.split()[1] for line in listing.splitlines() if line.strip()[:1].isdigit()}


def debug_link(objcopy, dll):
    """The file name and CRC that the DLL's .gnu_debuglink holds."""
    with tempfile.TemporaryDirectory() as scratch:
        out = pathlib.Path(scratch) / "link"
        subprocess.run([objcopy, "--dump-section", f".gnu_debuglink={out}", str(dll), str(out) + ".dll"],
                       check=True, capture_output=True)
        data = out.read_bytes()
    name = data[:data.index(b"\0")].decode()
    return name, int.from_bytes(data[-4:], "little")


def main(bin_dir, triplet, targets):
    bin_dir = pathlib.Path(bin_dir)
    objdump, objcopy, gdb = (f"{triplet}-{tool}" for tool in ("objdump", "objcopy", "gdb"))
    failures = []
    for target in targets:
        name, function = target.split(":", 1)
        dll = bin_dir / name
        if ".debug_info" in sections(objdump, dll):
            failures.append(f"{name} still holds its debugging sections")
        if ".gnu_debuglink" not in sections(objdump, dll):
            failures.append(f"{name} has no debug link")
            continue
        link, crc = debug_link(objcopy, dll)
        debug = bin_dir / ".debug" / link
        if link != name + ".debug" or not debug.is_file():
            failures.append(f"{name} links to {link!r}, which is not in {bin_dir / '.debug'}")
            continue
        if zlib.crc32(debug.read_bytes()) != crc:
            failures.append(f"the CRC of {debug} is not the one {name} links to")
        if not {".debug_info", ".debug_line"} <= sections(objdump, debug):
            failures.append(f"{debug} holds no debugging information")
        shown = subprocess.run([gdb, "-batch", "-nx", "-ex", f"info line {function}", str(dll)],
                               capture_output=True, text=True).stdout
        if not ("Line " in shown and '.cpp"' in shown):
            failures.append(f"gdb does not find {function} with its line in {name}: {shown.strip()!r}")
        else:
            print(f"{name}: debug link to .debug/{link}; gdb: {shown.strip().splitlines()[-1]}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
