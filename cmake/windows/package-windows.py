#!/usr/bin/python3
"""Makes the Windows package CorvNotif-<version>-<arch>.zip (arch win32 or
win64) from the tree that test-windows.sh cross-built in <work dir>, and
writes it into <work dir>, with SHA256SUMS beside it. The tree is built
again first, so that the package holds what the sources say.

Everything lies under one folder, CorvNotif-<version>-<arch>/: the installed
CorvNotif (whatever its install rules put into bin/, lib/ and include/, with
its CMake package and pkg-config file) with the POCO Foundation it was built
against (DLL, import library, headers, CMake package), and every DLL that
these need from the toolchain. Those are found by following the import
tables from the installed DLLs: an imported DLL that is in POCO's bin folder
or that the compiler can name a file for is copied and followed in its turn;
any other is the system's own. The installed DLLs keep their debugging
information split off into bin/.debug/, which their debug links name. Each
copied DLL travels with its licence in share/licenses/, and the README with
the files that it links to, and those that they link to in turn (its guides
in docs/ and theirs), in share/doc/CorvNotif/.

    package-windows.py <work dir> win32|win64
"""

import hashlib
import pathlib
import re
import shutil
import subprocess
import sys
import zipfile

from dll_imports import imports_of

SOURCE = pathlib.Path(__file__).resolve().parents[2]
TITLES = {"win32": "32-bit Windows (x86)", "win64": "64-bit Windows (x64)"}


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


def split_debug(objcopy, dlls, debug_dir):
    """Moves the debugging information of each DLL into debug_dir/<dll>.debug
    and leaves a debug link to it, which gdb follows (it looks in a .debug
    folder beside the DLL)."""
    debug_dir.mkdir(parents=True, exist_ok=True)
    for dll in dlls:
        debug = debug_dir / (dll.name + ".debug")
        subprocess.run([objcopy, "--only-keep-debug", str(dll), str(debug)], check=True)
        subprocess.run([objcopy, "--strip-debug", f"--add-gnu-debuglink={debug}", str(dll)], check=True)


def licences(stage, installed, copied, poco_dir, poco_source):
    """Puts each licence beside the others in share/licenses/<component>/:
    CorvNotif's, which covers every DLL that its install put into bin/,
    POCO's (with the notices of what POCO compiles in), and for every DLL
    copied from the toolchain the copyright file of the Debian package that
    holds it. Returns, per licence folder, the DLLs it covers."""
    folders = {"CorvNotif": [dll.name for dll in installed]}
    root = stage / "share" / "licenses"
    (root / "CorvNotif").mkdir(parents=True)
    shutil.copy2(SOURCE / "cmake" / "debian" / "copyright", root / "CorvNotif" / "copyright")
    for dll in copied:
        if dll.parent == poco_dir:
            component, text = "POCO", poco_source / "LICENSE"
            # POCO Foundation compiles in PCRE, double-conversion and zlib,
            # whose licences ask for their notices in a binary's package too;
            # the Debian copyright file of POCO's sources lists them all.
            (root / component).mkdir(exist_ok=True)
            notices = poco_source / "debian" / "copyright"
            if not notices.is_file():
                sys.exit(f"no notices of the code that {dll.name} compiles in (looked for {notices})")
            shutil.copy2(notices, root / component / "copyright")
        else:
            owner = subprocess.run(["dpkg", "-S", str(dll)], check=True, capture_output=True,
                                   text=True).stdout.split(":", 1)[0]
            component, text = owner, pathlib.Path("/usr/share/doc") / owner / "copyright"
        if not text.is_file():
            sys.exit(f"no licence found for {dll.name} (looked for {text})")
        (root / component).mkdir(exist_ok=True)
        shutil.copy2(text, root / component / text.name)
        folders.setdefault(component, []).append(dll.name)
    return folders


def compiler_flavour(compiler, copied):
    """The compiler's first version line with its full version (which Debian's
    compiler gives only through its package: GCC 12.2.0 calls itself
    12-posix), its thread model, and its exception model as its runtime DLL's
    name tells it (libgcc_s_dw2-1, _sjlj-1, _seh-1)."""
    version = subprocess.run([compiler, "--version"], check=True, capture_output=True,
                             text=True).stdout.splitlines()[0]
    package = subprocess.run(["dpkg", "-S", str(pathlib.Path(compiler).resolve())], check=True,
                             capture_output=True, text=True).stdout.split(":", 1)[0]
    package_version = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], check=True,
                                     capture_output=True, text=True).stdout
    full = package_version.split("-", 1)[0]
    version = f"{version}: GCC {full}, Debian's {package} {package_version}"
    verbose = subprocess.run([compiler, "-v"], check=True, capture_output=True, text=True).stderr
    threads = next((line.split(":", 1)[1].strip() for line in verbose.splitlines()
                    if line.startswith("Thread model:")), "unknown")
    exceptions = next((dll.name[len("libgcc_s_"):-len("-1.dll")] for dll in copied
                       if dll.name.startswith("libgcc_s_")), "unknown")
    return f"{version}, {threads} threads, {exceptions} exceptions"


def read_me(version, arch, compiler, flavour, poco_version, installed, copied, system, licence_folders):
    debug_files = ", ".join(dll.name + ".debug" for dll in installed)
    if "msvcrt.dll" not in system:
        sys.exit(f"the DLLs import no msvcrt.dll ({', '.join(system)}): README.txt's C runtime needs its words again")
    triplet = pathlib.Path(compiler).name.split("-g++")[0]
    runtime = ", ".join(sorted(dll.name for dll in copied if dll.name.lower() != "libpocofoundation.dll"))
    name = f"CorvNotif-{version}-{arch}"
    other = "win64" if arch == "win32" else "win32"
    ours = ", ".join(dll.name for dll in installed)
    licence_lines = "\n".join(f"    share/licenses/{folder + '/':<36} {', '.join(dlls)}"
                              for folder, dlls in sorted(licence_folders.items()))
    return f"""CorvNotif {version} for {TITLES[arch]}
{"=" * len(f"CorvNotif {version} for {TITLES[arch]}")}

CorvNotif is a process-wide notification hub for C++ hosts: typed
notifications, a queue served by worker objects on a thread pool, and an
observer hub, on POCO Foundation.

Which hosts this zip serves
---------------------------
Built with MinGW-w64 GCC:
    {flavour}
The DLLs pass C++ types (std::string, classes with virtual tables) across
their interface, so a host must be built with a compatible MinGW-w64 GCC:
{triplet}, the same major version, the same thread and exception
models. A {"64" if arch == "win32" else "32"}-bit host takes CorvNotif-{version}-{other}.zip instead.

The DLLs use the C runtime msvcrt.dll, MinGW-w64's default, as do the
hosts of this compiler and of MSYS2's MINGW64 and MINGW32 environments.
MSYS2's default environment, UCRT64, builds against ucrtbase.dll instead,
and its libstdc++-6.dll, libgcc_s_*.dll and libwinpthread-1.dll are other
builds under the same names, of which a process loads only one: a UCRT64
C++ host cannot use the DLLs of this zip. A UCRT64 host written in C uses
the C interface (below), as long as it loads none of those three DLLs of
its own; a UCRT64 C++ host builds CorvNotif from its sources.

A host built with Visual C++, or with any other compiler, or written in
another language (C, Python, C#, Rust), uses the C interface instead: the
header include/CorvNotif/corvnotif.h and bin/CorvNotifC.dll, linked through
lib/CorvNotifC.lib (Visual C++), lib/libCorvNotifC.dll.a (MinGW-w64), the
CMake target CorvNotif::CorvNotifC or corvnotifc.pc (see "A C host" below
and share/doc/CorvNotif/docs/C_INTERFACE.md). A C++ host built with Visual
C++ that wants the C++ classes builds CorvNotif from its sources (see
share/doc/CorvNotif/docs/WINDOWS.md, "Visual C++ hosts").

What is inside
--------------
Everything lies in the folder {name}/:

bin/                  {ours},
                      libPocoFoundation.dll (POCO Foundation {poco_version}),
                      the MinGW-w64 runtime:
                      {runtime}.
                      They import nothing else but the system's own DLLs:
                      {", ".join(system)}
bin/.debug/           the debugging information of CorvNotif's DLLs:
                      {debug_files},
                      which gdb finds by itself
lib/                  the import libraries (lib*.dll.a), CorvNotifC.lib
                      for Visual C++ and CorvNotifC.def
lib/cmake/CorvNotif/  the CMake package, which gives CorvNotif::CorvNotif
                      and CorvNotif::CorvNotifC
lib/cmake/Poco/       POCO Foundation's CMake package, which it finds
lib/pkgconfig/        corvnotif.pc, corvnotifc.pc
include/CorvNotif/    CorvNotif's headers, corvnotif.h the C interface's
include/Poco/         POCO Foundation's headers
share/licenses/       the licences, one folder each, and the DLLs they cover:
{licence_lines}
share/doc/CorvNotif/  README.md and its guides in docs/, with the files
                      they link to (CHANGELOG.md, CONTRIBUTING.md, examples/)

Building a host with CMake (3.21 or later)
------------------------------------------
CMake 3.21 is the first with $<TARGET_RUNTIME_DLLS>, which the copy step
needs; the package itself is tested with CMake 3.25, and as a CMake before
3.23 reads it. A host's CMakeLists.txt; the copy step puts every DLL that the
host needs (all of bin/ above) beside its .exe after each build, and the
debugging information of CorvNotif's DLLs (CorvNotif_DEBUG_DIR, which is
bin/.debug) into .debug/ beside them, where gdb looks for it:

    cmake_minimum_required(VERSION 3.21)
    project(MyHost CXX)
    find_package(CorvNotif {version.rsplit(".", 2)[0]} CONFIG REQUIRED)
    add_executable(myhost main.cpp)
    target_compile_features(myhost PRIVATE cxx_std_17)
    target_link_libraries(myhost PRIVATE CorvNotif::CorvNotif)
    add_custom_command(TARGET myhost POST_BUILD
        COMMAND ${{CMAKE_COMMAND}} -E copy_if_different
                $<TARGET_RUNTIME_DLLS:myhost> $<TARGET_FILE_DIR:myhost>
        COMMAND ${{CMAKE_COMMAND}} -E copy_directory
                ${{CorvNotif_DEBUG_DIR}} $<TARGET_FILE_DIR:myhost>/.debug
        COMMAND_EXPAND_LISTS)

With this folder unpacked at C:\\{name}:

    cmake -S . -B build -G "MinGW Makefiles" -DCMAKE_PREFIX_PATH=C:/{name}
    cmake --build build

(-G Ninja, or -G "MSYS Makefiles" in an MSYS2 shell, works the same.)

Setting only CorvNotif_DIR works as well, since the package finds the POCO
of this zip by itself:

    -DCorvNotif_DIR=C:/{name}/lib/cmake/CorvNotif

With pkg-config instead (in an MSYS2 shell):

    export PKG_CONFIG_PATH=/c/{name}/lib/pkgconfig
    eval "g++ -std=c++17 main.cpp $(pkg-config --cflags --libs corvnotif) -o myhost.exe"

and copy the DLLs of bin/ beside myhost.exe, or put bin/ on PATH. The eval
is there for a folder whose path has a space or a non-ASCII character:
pkg-config writes those with a backslash before them, which only the shell's
own reading takes away.

The package takes only the POCO {poco_version.rsplit(".", 1)[0]}.x that the DLLs were built
against (their classes hold POCO's by value): a project that finds another
POCO first is refused with a message that names this zip's lib/cmake/Poco.

Do not link the host with -static, -static-libgcc or -static-libstdc++: the
host would have a C++ runtime of its own, which cannot catch an exception
thrown by the DLLs, and the process would end at the first one without a
message. The CMake package warns when the build's flags ask for it.

A C host, of any compiler
-------------------------
A host written in C, or built with Visual C++, clang-cl or any compiler
other than the one above, links the C interface alone. The CMake package
gives it the import library of its compiler (lib/CorvNotifC.lib for Visual
C++ and clang-cl, lib/libCorvNotifC.dll.a for MinGW-w64), and the copy step
puts every DLL that CorvNotifC.dll needs beside the .exe:

    cmake_minimum_required(VERSION 3.21)
    project(MyCHost C)
    find_package(CorvNotif {version.rsplit(".", 2)[0]} CONFIG REQUIRED)
    add_executable(mychost main.c)
    target_link_libraries(mychost PRIVATE CorvNotif::CorvNotifC)
    add_custom_command(TARGET mychost POST_BUILD
        COMMAND ${{CMAKE_COMMAND}} -E copy_if_different
                $<TARGET_RUNTIME_DLLS:mychost> $<TARGET_FILE_DIR:mychost>
        COMMAND_EXPAND_LISTS)

The full README's "A small C host" holds a complete main.c, which builds
as it is with Visual C++, clang-cl and MinGW-w64 GCC. With pkg-config
instead: corvnotifc.pc.

In the code
-----------
The headers are included by their names, POCO's with its folder:

    #include <C_FileNotification.h>
    #include <C_NotificationCenter.h>
    #include <C_WorkerThreadInterface.h>
    #include <Poco/Event.h>

    // myWorker: an object of a class of yours derived from
    // C_WorkerThreadInterface, whose ProcessNotification() handles what
    // is posted (see C_WorkerThreadInterface.h).
    C_NotificationCenter& hub = C_NotificationCenter::GetInstance();
    hub.AddQueueWorker(myWorker);               // controlling thread
    hub.PostQueueNotification(new C_FileNotification("C:/data/a.txt"));
    hub.End();                                  // before main returns

PostQueueNotification takes over the reference of a notification made with
new; a Poco::AutoPtr may be passed as it is. The full README's "A small host"
is a complete program.

POCO's CMake target and corvnotif.pc define UNICODE and _UNICODE for the
host, so windows.h gives the wide-character forms of its calls (MessageBox
is MessageBoxW): call the ...A forms by name where a host means narrow
strings. POCO's headers include windows.h with its macros (min, max, ERROR
and others): include windows.h, and winsock2.h before it, ahead of the
CorvNotif headers, or define NOMINMAX and WIN32_LEAN_AND_MEAN first.

The exit rule
-------------
Call End() from the controlling thread before the process exits. It stops
every worker, waits for them and writes its lines. On Windows a forgotten
End() is not made good at exit: the system ends the workers' threads before
it unloads the DLLs, so no worker finishes its run, no PostRun() is called
and no stop lines are written.

Seeing the diagnostic lines
---------------------------
The environment variable DEBUGSTREAM says where the lines go, read once at
the first line (the keywords in any case):

    unset, empty or stderr   standard error
    off                      nowhere
    debugger                 the debugger's output window (one
                             OutputDebugStringA call per line), which a
                             debugger or a debug-output viewer shows
    anything else            that file, appended to and created if missing

A process with no usable standard error (a GUI host without a console) gets
the lines in the debugger's output when DEBUGSTREAM is unset.

Debugging
---------
MinGW-w64's gdb loads the debugging information of CorvNotif's DLLs
from bin/.debug/ by itself when the DLLs are loaded from bin/, and then
shows CorvNotif's function names and source lines. Where the DLLs are
copied beside a host's .exe, the .debug folder must lie beside them too:
the CMakeLists.txt above copies it.

The debugging information names CorvNotif's sources as they lie in its
source tree, under /CorvNotif-{version}/ (src/C_NotificationCenter.cpp is
/CorvNotif-{version}/src/C_NotificationCenter.cpp). To see them, get the
sources of version {version} and give gdb their folder, say
C:/src/corvnotif, with one command:

    (gdb) set substitute-path /CorvNotif-{version} C:/src/corvnotif
"""


def linked_files(markdown):
    """The files of the source tree that a Markdown file links to, and those
    that its guides (the Markdown files of docs/ among them) link to in turn,
    each as a path from the folder of markdown. CONTRIBUTING.md's own links
    are for working on the sources and stay out."""
    top = markdown.parent.resolve()
    found, pending = set(), [markdown.resolve()]
    while pending:
        document = pending.pop()
        for link in re.findall(r"\]\(([^)#:]+)(?:#[^)]*)?\)", document.read_text()):
            target = (document.parent / link).resolve()
            if not target.is_file() or target == markdown.resolve():
                continue
            relative = target.relative_to(top).as_posix()
            if relative not in found:
                found.add(relative)
                if target.suffix == ".md" and target.parent == top / "docs":
                    pending.append(target)
    return sorted(found)


def write_checksums(work):
    """SHA256SUMS beside the zips of work, in the form that sha256sum -c reads."""
    lines = [f"{hashlib.sha256(archive.read_bytes()).hexdigest()}  {archive.name}\n"
             for archive in sorted(work.glob("CorvNotif-*.zip"))]
    (work / "SHA256SUMS").write_text("".join(lines))


def main(work, arch):
    work = pathlib.Path(work).resolve()
    build, poco = work / "corvnotif", work / "poco-install"
    # The package holds what the sources say now, never an earlier build.
    subprocess.run(["cmake", "--build", str(build)], check=True, stdout=subprocess.DEVNULL)
    version = cache_value(build, "CMAKE_PROJECT_VERSION")
    compiler = compiler_of(build)
    name = f"CorvNotif-{version}-{arch}"

    stage = work / "package" / name
    shutil.rmtree(stage, ignore_errors=True)
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(stage)], check=True,
                   stdout=subprocess.DEVNULL)
    installed = sorted(stage.glob("bin/*.dll"))
    shutil.copytree(poco / "include", stage / "include", dirs_exist_ok=True)
    shutil.copytree(poco / "lib", stage / "lib", dirs_exist_ok=True)
    copied, system = gather_dlls(stage / "bin", [poco / "bin"], compiler)

    # The runtime DLLs come with their debugging sections: a host needs none.
    strip = cache_value(build, "CMAKE_STRIP")
    subprocess.run([strip, "--strip-debug"] + [str(stage / "bin" / dll.name) for dll in copied], check=True)
    split_debug(cache_value(build, "CMAKE_OBJCOPY"), installed, stage / "bin" / ".debug")

    runtime = [dll.stem for dll in copied if dll.parent != poco / "bin"]
    (stage / "lib/cmake/CorvNotif/CorvNotifRuntime.cmake").write_text(
        (SOURCE / "cmake/windows/CorvNotifRuntime.cmake.in").read_text().replace("@RUNTIME_DLLS@",
                                                                                 " ".join(sorted(runtime))))
    licence_folders = licences(stage, installed, copied, poco / "bin", work / "src")
    (stage / "share/doc/CorvNotif").mkdir(parents=True)
    # The README with every file it links to, so that no link points nowhere.
    for document in ["README.md"] + linked_files(SOURCE / "README.md"):
        (stage / "share/doc/CorvNotif" / document).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(SOURCE / document, stage / "share/doc/CorvNotif" / document)
    poco_version = re.search(r'set\(PACKAGE_VERSION "([^"]+)"\)',
                             (poco / "lib/cmake/Poco/PocoFoundationConfigVersion.cmake").read_text()).group(1)
    (stage / "README.txt").write_text(read_me(version, arch, compiler, compiler_flavour(compiler, copied), poco_version,
                                              installed, copied, system, licence_folders),
                                      newline="\r\n")

    for old in work.glob(f"CorvNotif-*-{arch}.zip"):
        old.unlink()
    archive = work / f"{name}.zip"
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as out:
        for path in sorted(stage.rglob("*")):
            if path.is_file():
                out.write(path, path.relative_to(stage.parent).as_posix())
    write_checksums(work)
    print(f"{archive}: bin/ holds " + ", ".join(sorted(p.name for p in (stage / "bin").glob("*.dll"))))
    print("found from the import tables: " + ", ".join(dll.name for dll in copied))
    print("system DLLs imported: " + ", ".join(system))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
