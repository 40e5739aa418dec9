// Stand-ins for the Win32 functions the filter calls, for non-Windows builds.
#include "win32_api.h"

#include <dlfcn.h>
#include <stdint.h>

#include "string_resources.h"

extern "C" {

// Gives non-Windows builds rounded scaling, string lookup and screen measurements without a window
// system. String lookup walks a table that the module exports, found through its dlopen handle.
// The screen calls share one set of metrics and one fixed context: GetDC returns its address, and
// GetDeviceCaps and ReleaseDC recognise that address alone.
int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0) {
        return -1;
    }
    const int64_t product = static_cast<int64_t>(a) * b;
    // The sign is settled first so that rounding works on magnitudes: -7 * 1 / 2 gives 7 / 2 = 3
    // remainder 1, twice 1 reaches the divisor 2, and the 4 becomes -4.
    const bool negative = (product < 0) != (c < 0);
    const uint64_t magnitude = product < 0 ? 0 - static_cast<uint64_t>(product)
                                           : static_cast<uint64_t>(product);
    const uint64_t divisor = c < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(c))
                                   : static_cast<uint64_t>(c);
    // Round half away from zero: floor(magnitude / divisor + 1/2). The
    // magnitude is below 2^63, so neither sum can wrap.
    const uint64_t quotient = magnitude / divisor + ((magnitude % divisor) * 2 >= divisor ? 1 : 0);
    if (negative) {
        // A negative result may have magnitude 2^31, one more than a positive one, since INT32_MIN
        // fits; negating in 64 bits keeps that case from overflowing.
        if (quotient > static_cast<uint64_t>(INT32_MAX) + 1) {
            return -1;
        }
        return static_cast<int32_t>(0 - static_cast<int64_t>(quotient));
    }
    if (quotient > static_cast<uint64_t>(INT32_MAX)) {
        return -1;
    }
    return static_cast<int32_t>(quotient);
}

BOOL IsRectEmpty(const RECT* rect)
{
    if (rect == nullptr) {
        return TRUE;
    }
    return rect->right <= rect->left || rect->bottom <= rect->top ? TRUE : FALSE;
}

int lstrlenW(LPCWSTR text)
{
    if (text == nullptr) {
        return 0;
    }
    int length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

int LoadStringW(HMODULE module, uint32_t id, LPWSTR buffer, int bufferChars)
{
    // These cases leave the buffer untouched, while a missing table or id stores an empty string.
    if (module == nullptr || buffer == nullptr || bufferChars <= 0) {
        return 0;
    }
    const auto* table = static_cast<const PlatformStringResource*>(
        dlsym(module, PLATFORM_STRING_TABLE_SYMBOL));
    if (table == nullptr) {
        buffer[0] = 0;
        return 0;
    }
    for (; table->text != nullptr; ++table) {
        if (table->id != id) {
            continue;
        }
        int copied = 0;
        // One place is kept for the terminator: with bufferChars 5, "Uncompressed" is cut to
        // "Unco" and 4 is returned.
        while (copied < bufferChars - 1 && table->text[copied] != 0) {
            buffer[copied] = table->text[copied];
            ++copied;
        }
        buffer[copied] = 0;
        return copied;
    }
    buffer[0] = 0;
    return 0;
}

namespace {

// The defaults work out at about 96 dots per inch both ways: 1920 * 25.4 / 508 is 96, and 1080 *
// 25.4 / 286 is 95.9.
struct ScreenMetrics {
    int widthPixels = 1920;
    int heightPixels = 1080;
    int widthMillimetres = 508;
    int heightMillimetres = 286;
};

ScreenMetrics g_screen;

// The one screen context; its address is all a caller ever sees.
struct PlatformDeviceContextStorage {
    int unused;
} g_screenContext;

}  // namespace

HDC GetDC(HWND window)
{
    if (window != nullptr) {
        return nullptr;  // only the whole screen is known here
    }
    return reinterpret_cast<HDC>(&g_screenContext);
}

int GetDeviceCaps(HDC dc, int index)
{
    // The null that GetDC gives for a window also ends here and reads as 0.
    if (dc != reinterpret_cast<HDC>(&g_screenContext)) {
        return 0;
    }
    switch (index) {
    case HORZRES:
        return g_screen.widthPixels;
    case VERTRES:
        return g_screen.heightPixels;
    case HORZSIZE:
        return g_screen.widthMillimetres;
    case VERTSIZE:
        return g_screen.heightMillimetres;
    default:
        return 0;
    }
}

int ReleaseDC(HWND window, HDC dc)
{
    (void)window;
    return dc == reinterpret_cast<HDC>(&g_screenContext) ? 1 : 0;
}

void PlatformSetScreenMetrics(int widthPixels, int heightPixels, int widthMillimetres,
                              int heightMillimetres)
{
    // The context holds no metrics itself, so one obtained earlier reports the new values too.
    g_screen.widthPixels = widthPixels;
    g_screen.heightPixels = heightPixels;
    g_screen.widthMillimetres = widthMillimetres;
    g_screen.heightMillimetres = heightMillimetres;
}

}  // extern "C"
