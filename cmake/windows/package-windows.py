#!/usr/bin/python3
"""Makes the Windows package CorvNotif-<version>-win32.zip from the tree that
test-windows.sh cross-built in <work dir>, and writes it into <work dir>.

The package is the installed CorvNotif (DLLs, import libraries, headers, CMake
package) with the POCO Foundation it was built against (DLL, import library,
headers, CMake package), and every DLL that these need from the toolchain.
Those are found by following the import tables from our two DLLs: an imported
DLL that is in POCO's bin folder or that the compiler can name a file for is
copied and followed in its turn; any other is the system's own.

    package-windows.py <work dir>
"""

import pathlib
import re
import shutil
import subprocess
import sys
import zipfile

from dll_imports import imports_of


def cache_value(build, name):
    for line in (build / "CMakeCache.txt").read_text().splitlines():
        key, _, value = line.partition("=")
        if key.split(":")[0] == name:
            return value
    sys.exit(f"{name} is not in {build}/CMakeCache.txt: run make test-windows first")


def compiler_of(build):
    for found in (build / "CMakeFiles").glob("*/CMakeCXXCompiler.cmake"):
        match = re.search(r'^set\(CMAKE_CXX_COMPILER "([^"]+)"\)', found.read_text(), re.MULTILINE)
        if match:
            return match.group(1)
    sys.exit(f"{build} has no configured C++ compiler: run make test-windows first")


def find_dll(name, folders, compiler):
    """The file of an imported DLL outside the system: in one of folders, or
    where the compiler finds it (it echoes the bare name when it finds none)."""
    for folder in folders:
        for candidate in folder.iterdir():
            if candidate.name.lower() == name.lower():
                return candidate
    found = subprocess.run([compiler, f"-print-file-name={name}"], check=True,
                           capture_output=True, text=True).stdout.strip()
    return pathlib.Path(found).resolve() if found != name else None


def gather_dlls(bin_dir, folders, compiler):
    """Copies into bin_dir every DLL that the DLLs there need, transitively.
    Returns the copied DLLs and the system DLLs imported."""
    copied, system = [], set()
    pending = sorted(bin_dir.glob("*.dll"))
    while pending:
        for name in imports_of(pending.pop()):
            if any(dll.name.lower() == name.lower() for dll in bin_dir.iterdir()):
                continue
            found = find_dll(name, folders, compiler)
            if found is None:
                system.add(name.lower())
                continue
            target = bin_dir / found.name
            shutil.copy2(found, target)
            copied.append(found)
            pending.append(target)
    return copied, sorted(system)


def compiler_flavour(compiler, copied):
    """The compiler's first version line, its thread model, and its exception
    model as its runtime DLL's name tells it (libgcc_s_dw2-1, _sjlj-1, _seh-1)."""
    version = subprocess.run([compiler, "--version"], check=True, capture_output=True,
                             text=True).stdout.splitlines()[0]
    verbose = subprocess.run([compiler, "-v"], check=True, capture_output=True, text=True).stderr
    threads = next((line.split(":", 1)[1].strip() for line in verbose.splitlines()
                    if line.startswith("Thread model:")), "unknown")
    exceptions = next((dll.name[len("libgcc_s_"):-len("-1.dll")] for dll in copied
                       if dll.name.startswith("libgcc_s_")), "unknown")
    return f"{version}, {threads} threads, {exceptions} exceptions"


def read_me(version, flavour, poco_version, copied, system):
    runtime = ", ".join(sorted(dll.name for dll in copied if dll.name.lower() != "libpocofoundation.dll"))
    return f"""CorvNotif {version} for 32-bit Windows (x86)

Built with MinGW-w64 GCC: {flavour}.
The DLLs pass C++ types (std::string, classes with virtual tables) across
their interface, so a host must be built with a compatible MinGW-w64 GCC
(i686, same major version, same thread and exception models). A host built
with Visual C++ builds CorvNotif from its sources instead (see its README).

bin/                  CorvNotif.dll, DebugStream.dll,
                      libPocoFoundation.dll (POCO Foundation {poco_version}),
                      the MinGW-w64 runtime: {runtime}.
                      Put them beside the host's .exe or on its PATH. They
                      import nothing else but the system's own DLLs:
                      {", ".join(system)}
lib/                  the import libraries (lib*.dll.a)
lib/cmake/CorvNotif/  the CMake package: find_package(CorvNotif {version.rsplit(".", 2)[0]} CONFIG)
                      gives CorvNotif::CorvNotif
lib/cmake/Poco/       POCO Foundation's CMake package, which it finds
lib/pkgconfig/        corvnotif.pc
include/CorvNotif/    CorvNotif's headers
include/Poco/         POCO Foundation's headers

A host's build finds it all with this folder on its prefix path:
    cmake -G "MinGW Makefiles" -DCMAKE_PREFIX_PATH=<this folder> ...
"""


def main(work):
    work = pathlib.Path(work).resolve()
    build, poco = work / "corvnotif", work / "poco-install"
    version = cache_value(build, "CMAKE_PROJECT_VERSION")
    compiler = compiler_of(build)
    name = f"CorvNotif-{version}-win32"

    stage = work / "package" / name
    shutil.rmtree(stage, ignore_errors=True)
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(stage)], check=True,
                   stdout=subprocess.DEVNULL)
    shutil.copytree(poco / "include", stage / "include", dirs_exist_ok=True)
    shutil.copytree(poco / "lib", stage / "lib", dirs_exist_ok=True)
    copied, system = gather_dlls(stage / "bin", [poco / "bin"], compiler)

    # The runtime DLLs come with their debugging sections: a host needs none.
    strip = cache_value(build, "CMAKE_STRIP")
    subprocess.run([strip, "--strip-debug"] + [str(stage / "bin" / dll.name) for dll in copied], check=True)
    poco_version = re.search(r'set\(PACKAGE_VERSION "([^"]+)"\)',
                             (poco / "lib/cmake/Poco/PocoFoundationConfigVersion.cmake").read_text()).group(1)
    (stage / "README.txt").write_text(read_me(version, compiler_flavour(compiler, copied), poco_version,
                                              copied, system),
                                      newline="\r\n")

    for old in work.glob("CorvNotif-*-win32.zip"):
        old.unlink()
    archive = work / f"{name}.zip"
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as out:
        for path in sorted(stage.rglob("*")):
            if path.is_file():
                out.write(path, path.relative_to(stage).as_posix())
    print(f"{archive}: bin/ holds " + ", ".join(sorted(p.name for p in (stage / "bin").iterdir())))
    print("found from the import tables: " + ", ".join(dll.name for dll in copied))
    print("system DLLs imported: " + ", ".join(system))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
