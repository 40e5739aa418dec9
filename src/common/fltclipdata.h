// The filter record as the filter sees it: the host's FLTCLIPDATA object,
// with the fields the filter reads and writes at the host's byte offsets,
// the callback types, and the error and command codes.
//
// In a 32-bit build every field sits at the host's offset (checked below).
// In a 64-bit build the same declaration keeps the order and the pointers
// widen naturally.
#ifndef PCXFLT_COMMON_FLTCLIPDATA_H
#define PCXFLT_COMMON_FLTCLIPDATA_H

#include <stddef.h>
#include <stdint.h>

#include "win32_api.h"

// Calling conventions of the host contract. They only mean something to
// 32-bit x86 code; elsewhere there is one convention and they expand to nothing.
#if defined(__i386__) || defined(_M_IX86)
#define FLTAPI __attribute__((stdcall))
#define FLTCDECL __attribute__((cdecl))
#else
#define FLTAPI
#define FLTCDECL
#endif

// The host's filter support library (QGDFLT) exports the record's member
// functions.
#if defined(_WIN32)
#if defined(PCXFLT_BUILDING_QGDFLT)
#define QGDFLT_API __declspec(dllexport)
#else
#define QGDFLT_API __declspec(dllimport)
#endif
#else
#define QGDFLT_API __attribute__((visibility("default")))
#endif

// Error codes left in ErrorCode.
enum : int32_t {
    FLTERR_NOMEMORY = 26481,
    FLTERR_READ = 26483,
    FLTERR_CALLBACK = 26484,
    FLTERR_FORMAT = 26485,
    FLTERR_BADFILE = 26486,
    FLTERR_TOOMANYCOLORS = 26491,
    FLTERR_HOST = 26493,  // the host's own code; the filter never sets it
};

// Command codes, the first argument of FilterEntry.
enum : int32_t {
    FLTCMD_IMPORT = 1,
    FLTCMD_EXPORT = 2,
    FLTCMD_QUERY = 3,
    FLTCMD_RELEASE = 6,
};

// Flags bits that select the scaled import.
enum : uint32_t {
    FLTFLAG_SCALED_MASK = 0x840,
};

class FLTCLIPDATA;

// Host callbacks. All use stdcall except ScaleRowProc, which is cdecl.
typedef int32_t(FLTAPI* ReadProcType)(FLTCLIPDATA* record, void* buffer, int32_t byteCount);
typedef int32_t(FLTAPI* SeekProcType)(FLTCLIPDATA* record, int32_t offset, int32_t origin);
typedef int32_t(FLTAPI* WriteProcType)(FLTCLIPDATA* record, const void* data, int32_t byteCount,
                                       int32_t percentDone);
typedef int32_t(FLTAPI* GetRowProcType)(void* buffer, int32_t zero, int32_t rowIndex,
                                        int32_t widthPixels, int32_t rowCount,
                                        FLTCLIPDATA* record);
typedef int32_t(FLTAPI* PutRowsProcType)(void* rows, int32_t rowIndex, int32_t zero,
                                         int32_t rowCount, int32_t widthPixels, int32_t rowBytes,
                                         int32_t percentDone, uint32_t putRowsData);
// bitsPerPixel carries the low 16 bits of the record's BitsPerPixel, zero-extended.
typedef int32_t(FLTCDECL* ScaleRowProcType)(void* sourceRow, void* destinationRow,
                                            int32_t sourceWidth, int32_t destinationWidth,
                                            uint32_t bitsPerPixel);

class FLTCLIPDATA {
public:
    // Implemented by the host's filter support library. The text is kept in
    // the host's own storage inside the record; SetCompressionType copies it
    // (null clears it) and the caller keeps what it passed.
    QGDFLT_API const WCHAR* GetCompressionType() const;
    QGDFLT_API void SetCompressionType(const WCHAR* text);

    int32_t HostField0;
    uint32_t Flags;  // 4
    int32_t HostField8;
    int32_t HostField12;  // 12
    int32_t HostField16;  // 16
    int32_t HostField20;
    int32_t Width;               // 24
    int32_t Height;              // 28
    int32_t BitsPerPixel;        // 32
    int32_t SourceBitsPerPixel;  // 36
    int32_t XResolution;         // 40, pixels per 1000 metres
    int32_t YResolution;         // 44
    int32_t HostField48;
    int32_t HostField52;  // 52
    int32_t HostFields56[11];
    RECT Region;  // 100, right and bottom inclusive
    int32_t HostFields116;
    int32_t ErrorCode;  // 120
    int32_t HostField124;
    int32_t PaletteSize;     // 128
    uint8_t* Palette;        // 132, entries of blue, green, red
    int32_t ImageSize;       // 136
    void* FilterData;        // 140
    int32_t HostFields144[14];
    int32_t HostField200;  // 200
    int32_t HostField204;  // 204
    int32_t HostFields208[21];
    uint32_t PutRowsData;  // 292
    int32_t HostFields296[25];
    ScaleRowProcType ScaleRowProc;  // 396
    int32_t HostFields400[5];
    WriteProcType WriteProc;    // 420
    GetRowProcType GetRowProc;  // 424
    SeekProcType SeekProc;      // 428
    int32_t HostFields432[2];
    ReadProcType ReadProc;        // 440
    PutRowsProcType PutRowsProc;  // 444

    // Past the last field the filter uses: the host's own storage (the
    // compression text lives here). The filter never touches it.
    void* HostStorage[8];
};

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(void*) == 4, "32-bit x86 has 4-byte pointers");
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(FLTCLIPDATA, Flags) == 4, "Flags");
static_assert(offsetof(FLTCLIPDATA, HostField12) == 12, "HostField12");
static_assert(offsetof(FLTCLIPDATA, HostField16) == 16, "HostField16");
static_assert(offsetof(FLTCLIPDATA, Width) == 24, "Width");
static_assert(offsetof(FLTCLIPDATA, Height) == 28, "Height");
static_assert(offsetof(FLTCLIPDATA, BitsPerPixel) == 32, "BitsPerPixel");
static_assert(offsetof(FLTCLIPDATA, SourceBitsPerPixel) == 36, "SourceBitsPerPixel");
static_assert(offsetof(FLTCLIPDATA, XResolution) == 40, "XResolution");
static_assert(offsetof(FLTCLIPDATA, YResolution) == 44, "YResolution");
static_assert(offsetof(FLTCLIPDATA, HostField52) == 52, "HostField52");
static_assert(offsetof(FLTCLIPDATA, Region) == 100, "Region");
static_assert(sizeof(RECT) == 16, "RECT");
static_assert(offsetof(FLTCLIPDATA, ErrorCode) == 120, "ErrorCode");
static_assert(offsetof(FLTCLIPDATA, PaletteSize) == 128, "PaletteSize");
static_assert(offsetof(FLTCLIPDATA, Palette) == 132, "Palette");
static_assert(offsetof(FLTCLIPDATA, ImageSize) == 136, "ImageSize");
static_assert(offsetof(FLTCLIPDATA, FilterData) == 140, "FilterData");
static_assert(offsetof(FLTCLIPDATA, HostField200) == 200, "HostField200");
static_assert(offsetof(FLTCLIPDATA, HostField204) == 204, "HostField204");
static_assert(offsetof(FLTCLIPDATA, PutRowsData) == 292, "PutRowsData");
static_assert(offsetof(FLTCLIPDATA, ScaleRowProc) == 396, "ScaleRowProc");
static_assert(offsetof(FLTCLIPDATA, WriteProc) == 420, "WriteProc");
static_assert(offsetof(FLTCLIPDATA, GetRowProc) == 424, "GetRowProc");
static_assert(offsetof(FLTCLIPDATA, SeekProc) == 428, "SeekProc");
static_assert(offsetof(FLTCLIPDATA, ReadProc) == 440, "ReadProc");
static_assert(offsetof(FLTCLIPDATA, PutRowsProc) == 444, "PutRowsProc");
static_assert(offsetof(FLTCLIPDATA, HostStorage) == 448, "host storage");
#endif

// The one exported function of the filter library.
#if defined(_WIN32)
#define PCXFLT_EXPORT
#else
#define PCXFLT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" PCXFLT_EXPORT int32_t FLTAPI FilterEntry(int32_t command, FLTCLIPDATA* record);
typedef int32_t(FLTAPI* FilterEntryProc)(int32_t command, FLTCLIPDATA* record);

#endif  // PCXFLT_COMMON_FLTCLIPDATA_H
