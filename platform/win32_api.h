// The handful of Win32 types and functions the filter uses. On Windows this
// is <windows.h> itself; elsewhere our own small stand-in library
// (libpcxplatform) provides them with the Win32 semantics the filter relies on.
#ifndef PCXFLT_PLATFORM_WIN32_API_H
#define PCXFLT_PLATFORM_WIN32_API_H

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#else  // !_WIN32

#include <stdint.h>

#define PCXPLATFORM_API __attribute__((visibility("default")))

typedef int BOOL;
typedef uint32_t DWORD;
typedef void* LPVOID;
typedef void* HMODULE;
typedef void* HINSTANCE;
typedef struct PlatformDeviceContext* HDC;
typedef struct PlatformWindow* HWND;
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;

typedef struct tagRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} RECT;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// GetDeviceCaps indices.
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10

#define WINAPI

extern "C" {

// (a * b) / c with an exact 64-bit product, rounded to nearest, halves away
// from zero; -1 when c is 0 or the result does not fit in 32 bits.
PCXPLATFORM_API int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// Nonzero when the rectangle has no area: right <= left or bottom <= top.
PCXPLATFORM_API BOOL IsRectEmpty(const RECT* rect);

// Copies string resource `id` of `module` into `buffer` (at most
// `bufferChars` - 1 characters plus a terminator) and returns the number of
// characters copied, 0 when the module has no such string or it is empty.
PCXPLATFORM_API int LoadStringW(HMODULE module, uint32_t id, LPWSTR buffer, int bufferChars);

// Characters before the terminator; 0 for a null pointer.
PCXPLATFORM_API int lstrlenW(LPCWSTR text);

// Screen metrics: GetDC(nullptr) gives the screen's context.
PCXPLATFORM_API HDC GetDC(HWND window);
PCXPLATFORM_API int GetDeviceCaps(HDC dc, int index);
PCXPLATFORM_API int ReleaseDC(HWND window, HDC dc);

// Test control: the screen the stand-in reports (default 1920 x 1080 pixels
// on 508 x 286 millimetres).
PCXPLATFORM_API void PlatformSetScreenMetrics(int widthPixels, int heightPixels,
                                              int widthMillimetres, int heightMillimetres);

}  // extern "C"

#endif  // _WIN32

#endif  // PCXFLT_PLATFORM_WIN32_API_H
