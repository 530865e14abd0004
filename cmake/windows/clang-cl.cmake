# Cross-compiling a C host for the Visual C++ ABI, standing in for Visual C++:
# clang-cl and lld-link of LLVM 14, with the Windows headers and import
# libraries of Wine's development files (Debian's libwine-dev) in place of a
# Windows SDK. No C runtime start-up code comes with them: the host brings its
# entry point (tests/capi/CHostEntry.c) and links ucrtbase.dll and kernel32.dll
# alone. CLANG_CL_ARCH is win32 or win64.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/windows/clang-cl.cmake -DCLANG_CL_ARCH=win64 ...
set(CMAKE_SYSTEM_NAME Windows)
if(CLANG_CL_ARCH STREQUAL "win32")
	set(CMAKE_SYSTEM_PROCESSOR X86)
	set(clang_cl_target i686-pc-windows-msvc)
	set(clang_cl_wine_libs /usr/lib/i386-linux-gnu/wine/i386-windows)
	# Wine's import libraries, made by GNU tools, carry no safe-exception-
	# handler mark, which lld-link asks of every 32-bit object unless told not to.
	set(clang_cl_link_flags "/safeseh:no")
elseif(CLANG_CL_ARCH STREQUAL "win64")
	set(CMAKE_SYSTEM_PROCESSOR AMD64)
	set(clang_cl_target x86_64-pc-windows-msvc)
	set(clang_cl_wine_libs /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
	set(clang_cl_link_flags "")
else()
	message(FATAL_ERROR "CLANG_CL_ARCH is '${CLANG_CL_ARCH}': win32 or win64")
endif()
# Read again by every try_compile, which gets only these cache entries.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CLANG_CL_ARCH)

set(CMAKE_C_COMPILER /usr/lib/llvm-14/bin/clang-cl)
set(CMAKE_C_COMPILER_TARGET ${clang_cl_target})
set(CMAKE_LINKER /usr/lib/llvm-14/bin/lld-link)
set(CMAKE_AR /usr/lib/llvm-14/bin/llvm-lib)
set(CMAKE_RC_COMPILER /usr/lib/llvm-14/bin/llvm-rc)
set(CMAKE_MT /usr/lib/llvm-14/bin/llvm-mt)

set(CMAKE_C_FLAGS_INIT "/Zl /GS- -D_UCRT -imsvc /usr/include/wine/wine/msvcrt -imsvc /usr/include/wine/wine/windows")
set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib /MANIFEST:NO ${clang_cl_link_flags}")
set(CMAKE_C_STANDARD_LIBRARIES "${clang_cl_wine_libs}/libucrtbase.a ${clang_cl_wine_libs}/libkernel32.a"
	CACHE STRING "")
# The compiler checks build no program: without the host's entry point there
# is none to link.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
