//
// UnloadHost.cpp
//
// A host that loads a plugin using the hub, runs it, unloads it, and does it
// all again, the way a host with plugins does: dlopen()/dlclose() on POSIX
// systems, LoadLibrary()/FreeLibrary() on Windows. It checks that every
// unload returns at once and what stays loaded afterwards.
//
//   UnloadHost <mode> <plugin>
//
//   with-end      the plugin runs a worker of its own and calls End() before it
//                 is unloaded; on Windows the library is unloaded with it
//   without-end   the plugin only posts and observes and leaves the hub running;
//                 the library stays loaded
//
// On Linux the library stays loaded in both modes: it is never unloaded. The
// plugin most often stays too, since POCO binds the inline functions of its
// headers that the plugin defines; the host only reports whether it stayed. Exits with
// 0 when all went well.
//

#include "Watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace
{
	typedef int (*UsePlugin)(int bEnd);

	// No unload may cost more than this: a hang guard, far above what an
	// unload takes (a few milliseconds).
	const double kUnloadBoundSeconds = 5.0;

#ifdef _WIN32
	typedef HMODULE Module;

	std::string besideThisProgram(const char* pName)
	{
		char path[MAX_PATH];
		const DWORD size = GetModuleFileNameA(nullptr, path, MAX_PATH);
		std::string folder(path, size);
		return folder.substr(0, folder.find_last_of("\\/") + 1) + pName;
	}

	Module load(const char* pName)
	{
		return LoadLibraryA(besideThisProgram(pName).c_str());
	}

	UsePlugin entry(Module module)
	{
		return reinterpret_cast<UsePlugin>(reinterpret_cast<void*>(GetProcAddress(module, "UsePlugin")));
	}

	bool unload(Module module)
	{
		return FreeLibrary(module) != 0;
	}

	bool pluginLoaded(const char* pName)
	{
		return GetModuleHandleA(pName) != nullptr;
	}

	bool libraryLoaded()
	{
		return GetModuleHandleA("CorvNotif.dll") != nullptr;
	}

	bool libraryStaysAfter(bool bEnded)
	{
		// After End() no thread of the library is left and it goes with the
		// plugin; without, its pool's threads keep it loaded.
		return !bEnded;
	}

	const bool kPluginGoes = true;
#else
	typedef void* Module;

	Module load(const char* pPath)
	{
		return dlopen(pPath, RTLD_NOW | RTLD_LOCAL);
	}

	UsePlugin entry(Module module)
	{
		return reinterpret_cast<UsePlugin>(dlsym(module, "UsePlugin"));
	}

	bool unload(Module module)
	{
		return dlclose(module) == 0;
	}

	bool pluginLoaded(const char* pPath)
	{
		Module module = dlopen(pPath, RTLD_NOW | RTLD_NOLOAD);
		if (module)
			dlclose(module);
		return module != nullptr;
	}

	bool libraryLoaded()
	{
		Module module = dlopen("libCorvNotif.so.9", RTLD_NOW | RTLD_NOLOAD);
		if (module)
			dlclose(module);
		return module != nullptr;
	}

	bool libraryStaysAfter(bool)
	{
		return true;
	}

	const bool kPluginGoes = false;
#endif

	int fail(const char* pWhat, int round)
	{
		std::fprintf(stderr, "UnloadHost: %s (round %d)\n", pWhat, round);
		return 1;
	}
}

int main(int argc, char** argv)
{
	const std::string mode = argc > 2 ? argv[1] : "";
	if (mode != "with-end" && mode != "without-end")
	{
		std::fprintf(stderr, "usage: UnloadHost with-end|without-end <plugin>\n");
		return 2;
	}
	const bool bEnd = mode == "with-end";
	const char* const pPlugin = argv[2];

	for (int round = 1; round <= 2; ++round)
	{
		Module module = load(pPlugin);
		if (!module)
			return fail("the plugin did not load", round);
		UsePlugin use = entry(module);
		if (!use)
			return fail("the plugin has no UsePlugin", round);
		{
			// The plugin waits up to kShortWait for its worker, then for
			// End(), which takes milliseconds.
			const Watchdog watchdog("the plugin's use of the hub (round " + std::to_string(round) + ")", 2 * kShortWait);
			if (use(bEnd ? 1 : 0) != 0)
				return fail("the plugin's use of the hub failed", round);
		}

		const auto start = std::chrono::steady_clock::now();
		if (!unload(module))
			return fail("the unload failed", round);
		const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
		std::printf("round %d: unloaded in %.3f s\n", round, took.count());
		if (took.count() > kUnloadBoundSeconds)
			return fail("the unload did not return at once", round);

		const bool bPluginStayed = pluginLoaded(pPlugin);
		std::printf("round %d: the plugin %s\n", round, bPluginStayed ? "stayed loaded" : "was unloaded");
		if (bPluginStayed && kPluginGoes)
			return fail("the plugin stayed loaded", round);
		if (libraryLoaded() != libraryStaysAfter(bEnd))
			return fail(libraryLoaded() ? "the library stayed loaded" : "the library was unloaded", round);
	}
	return 0;
}
