#!/usr/bin/python3
"""Checks CorvNotif.dll itself: a PE32 (i386) or PE32+ (AMD64) DLL, as its
architecture asks, whose fixed and string
FileVersion and ProductVersion are 9.11.0.0 (those of DebugStream.dll and
CorvNotifC.dll beside it: their own file versions, the same product version
and copyright), whose export table holds every
exported class (with its vtable and typeinfo where it has them) and
s_NotifCenterMutex, and nothing of C_QuitNotification nor of what the
headers define inline (the const payload getters).

    check_dll.py <CorvNotif.dll> win32|win64
"""

import pathlib
import sys

import pefile

VERSION = "9.11.0.0"
DEBUGSTREAM_VERSION = "1.0.0.0"
CORVNOTIFC_VERSION = "1.0.0.0"
POLYMORPHIC = ["C_NotificationCenter", "C_WorkerThreadInterface", "C_ContainerNotification",
               "C_FileNotification", "C_NavigationNotification", "C_SessionNotification"]
PLAIN = ["C_ContainerNotificationData"]
IMAGES = {"win32": ("IMAGE_FILE_MACHINE_I386", pefile.OPTIONAL_HEADER_MAGIC_PE, "PE32 i386"),
          "win64": ("IMAGE_FILE_MACHINE_AMD64", pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS, "PE32+ AMD64")}


def mangled(name):
    return f"{len(name)}{name}"


def version_failures(pe, file_version):
    """What is wrong with the version resource of pe: its fixed and string
    FileVersion (file_version) and ProductVersion (VERSION), and its
    LegalCopyright."""
    failures = []
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return ["no version resource"]
    fixed = pe.VS_FIXEDFILEINFO[0]
    for what, expected in (("FileVersion", file_version), ("ProductVersion", VERSION)):
        major, minor, patch, tweak = (int(part) for part in expected.split("."))
        high, low = getattr(fixed, what + "MS"), getattr(fixed, what + "LS")
        if (high, low) != ((major << 16) | minor, (patch << 16) | tweak):
            failures.append(f"fixed {what} is {high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}")
    strings = {}
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for what, expected in (("FileVersion", file_version), ("ProductVersion", VERSION)):
        if strings.get(what) != expected:
            failures.append(f"string {what} is {strings.get(what)!r}")
    if not strings.get("LegalCopyright", "").startswith("Copyright"):
        failures.append(f"LegalCopyright is {strings.get('LegalCopyright')!r}")
    return failures


def image_failures(pe, machine, magic, image):
    failures = []
    if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE[machine]:
        failures.append(f"machine is {hex(pe.FILE_HEADER.Machine)}, not {machine}")
    if pe.OPTIONAL_HEADER.Magic != magic:
        failures.append(f"not a {image} image")
    if not pe.is_dll():
        failures.append("not a DLL")
    return failures


def main(path, arch):
    pe = pefile.PE(path)
    machine, magic, image = IMAGES[arch]
    failures = image_failures(pe, machine, magic, image) + version_failures(pe, VERSION)
    for name, file_version in (("DebugStream.dll", DEBUGSTREAM_VERSION), ("CorvNotifC.dll", CORVNOTIFC_VERSION)):
        beside = pefile.PE(str(pathlib.Path(path).with_name(name)))
        failures += [f"{name}: {failure}" for failure in
                     image_failures(beside, machine, magic, image) + version_failures(beside, file_version)]

    exports = {symbol.name.decode() for symbol in pe.DIRECTORY_ENTRY_EXPORT.symbols if symbol.name}
    for name in POLYMORPHIC + PLAIN:
        if not any(mangled(name) in symbol for symbol in exports if symbol.startswith("_ZN")):
            failures.append(f"no member of {name} exported")
    for name in POLYMORPHIC:
        for prefix in ("_ZTV", "_ZTI"):
            if prefix + mangled(name) not in exports:
                failures.append(f"missing export {prefix}{mangled(name)}")
    if "_ZN" + mangled("C_NotificationCenter") + mangled("s_NotifCenterMutex") + "E" not in exports:
        failures.append("s_NotifCenterMutex is not exported")
    # What the headers define inline over the exported members adds no export:
    # the const payload getters and the constructor from a const record.
    inline_only = sorted(symbol for symbol in exports
                         if symbol.startswith(("_ZNK18C_FileNotification", "_ZNK23C_ContainerNotification",
                                               "_ZNK21C_SessionNotification"))
                         or "C_ContainerNotificationC1ERK" in symbol or "C_ContainerNotificationC2ERK" in symbol)
    if inline_only:
        failures.append(f"inline members are exported: {inline_only}")
    quit_symbols = sorted(symbol for symbol in exports if "C_QuitNotification" in symbol)
    if quit_symbols:
        failures.append(f"C_QuitNotification is exported: {quit_symbols}")

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"{path}: {image} DLL, version {VERSION}, {len(exports)} exports as expected;"
              f" DebugStream.dll beside it, version {DEBUGSTREAM_VERSION}, and CorvNotifC.dll, version"
              f" {CORVNOTIFC_VERSION}; all with their copyright")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
