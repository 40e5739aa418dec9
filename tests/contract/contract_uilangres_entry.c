/*
 * A library entry point that does nothing and reports success.
 */
#include <windows.h>

BOOL WINAPI ContractLangEntry(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
