/* The language module holds only resources; its entry point does nothing. */
#include <windows.h>

BOOL WINAPI UiLangResEntry(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
