#!/usr/bin/python3
"""The DLLs that a DLL imports, directly or delay-loaded (imports_of, also
used to make the Windows package). Run as a program, checks that every DLL
in a folder imports only DLLs of that folder and DLLs of the system folder
given, so that the folder runs on a machine that has nothing else installed.

    dll_imports.py <folder of DLLs> <system folder>
"""

import pathlib
import sys

import pefile


def imports_of(dll):
    pe = pefile.PE(str(dll), fast_load=True)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]])
    entries = getattr(pe, "DIRECTORY_ENTRY_IMPORT", []) + getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])
    return [entry.dll.decode() for entry in entries]


def main(folder, system_folder):
    folder, system_folder = pathlib.Path(folder), pathlib.Path(system_folder)
    beside = {dll.name.lower() for dll in folder.glob("*") if dll.suffix.lower() == ".dll"}
    system = {dll.name.lower() for dll in system_folder.iterdir()}
    failures, used_system = [], set()
    for dll in sorted(folder.glob("*")):
        if dll.suffix.lower() != ".dll":
            continue
        for name in imports_of(dll):
            if name.lower() in beside:
                continue
            if name.lower() in system:
                used_system.add(name.lower())
            else:
                failures.append(f"{dll.name} imports {name}, which is neither in {folder} nor a system DLL")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"{folder}: {len(beside)} DLLs, importing only each other and the system's "
              + ", ".join(sorted(used_system)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
