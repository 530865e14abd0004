//
// C_LibraryLifeWindows.cpp
//
// C_LibraryLife on Windows: which detach of the DLL is a real unload.
//

#include "C_LibraryLife.h"

#include <windows.h>

namespace
{
	// Written by DllMain() on the loader's thread, under the loader's lock,
	// before the DLL's exit-time functions run on that same thread.
	bool g_bUnloading = false;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID pReserved)
{
	// The C runtime calls DllMain() before it runs the DLL's atexit()
	// functions. A null pReserved at the detach means FreeLibrary(): the
	// process lives on. Otherwise the process exits, and the system has
	// already ended every other thread, whatever lock it held.
	if (reason == DLL_PROCESS_DETACH)
		g_bUnloading = pReserved == nullptr;
	return TRUE;
}

bool C_LibraryLife::Unloading()
{
	return g_bUnloading;
}

bool C_LibraryLife::OtherThreadsLiveAtExit()
{
	return false;
}
