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

	// The reference that the pool's threads hold; guarded by the counts'
	// lock, under which HoldWhilePoolHasThreads() is called.
	HMODULE g_OwnModule = nullptr;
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

void C_LibraryLife::HoldWhilePoolHasThreads(bool bThreads)
{
	// Threads of the pool run code of this module and of POCO's: while any
	// exists, a reference of the library's own keeps both loaded, so that
	// FreeLibrary() returns at once and leaves them mapped. The caller of
	// End(), which drops it, holds a reference of its own.
	if (bThreads && !g_OwnModule)
	{
		HMODULE module = nullptr;
		if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
				reinterpret_cast<LPCWSTR>(&C_LibraryLife::HoldWhilePoolHasThreads), &module))
			g_OwnModule = module;
	}
	else if (!bThreads && g_OwnModule)
	{
		FreeLibrary(g_OwnModule);
		g_OwnModule = nullptr;
	}
}

bool C_LibraryLife::OtherThreadsLiveAtExit()
{
	return false;
}
