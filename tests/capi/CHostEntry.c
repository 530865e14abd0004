/*
 * CHostEntry.c
 *
 * The entry point of the C host when it is built for the Visual C++ ABI
 * with /Zl and no C runtime's start-up code: the runtime (ucrtbase.dll)
 * needs none for what the host uses, so the entry point only runs main.
 */

int main(void);
void __cdecl exit(int status);

void __cdecl mainCRTStartup(void)
{
	exit(main());
}
