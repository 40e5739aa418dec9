// Small PCX files of every layout the filter imports, host images for every
// export depth, and a filter library loaded afresh for one test.
#ifndef PCXFLT_TESTS_HARDENING_HARDENING_FIXTURES_H
#define PCXFLT_TESTS_HARDENING_HARDENING_FIXTURES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "filter_library.h"
#include "fltclipdata.h"
#include "test_host.h"

// One file layout: bits per plane x planes in a given version, and the host
// depth the open gives it.
struct ImportLayout {
    const char* name;
    uint8_t version;
    uint8_t bitsPerPlane;
    uint8_t planes;
    int32_t hostDepth;
    bool trailingPalette;  // an 8-bit single-plane file of version 2 or 5
};

// Every layout the open accepts, with the versions that choose each palette.
const std::vector<ImportLayout>& ImportLayouts();

// A file of the layout with a deterministic picture (runs and literals,
// bytes of 0xC0 and up among them), bytes per line rounded up to even.
std::vector<uint8_t> MakeLayoutFile(const ImportLayout& layout, int32_t width, int32_t height);

// The default picture size of the fixtures: odd width, so padding and bit
// shifts come into play, and enough rows for skipping and scaling.
enum : int32_t { kFixtureWidth = 13, kFixtureHeight = 7 };

// A host image for an export at the depth, with a palette of `paletteSize`
// entries kept in `palette` (the record points at it).
struct ExportImageFixture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    std::vector<std::vector<uint8_t>> rowsTopDown;
    std::vector<uint8_t> palette;  // blue, green, red entries
};
ExportImageFixture MakeExportImage(int32_t bitsPerPixel, int32_t width, int32_t height);
// Puts the image into the host's record and GetRowProc.
void PrepareExport(TestHost& host, ExportImageFixture& image);

// The depths an export accepts.
const std::vector<int32_t>& ExportDepths();

// The filter library loaded for this one test and unloaded at its end, so
// its module-wide state starts afresh. Fails when the library is already
// loaded by someone else, which would make it not fresh.
class FreshFilter {
public:
    FreshFilter() = default;
    ~FreshFilter();
    FreshFilter(const FreshFilter&) = delete;
    FreshFilter& operator=(const FreshFilter&) = delete;

    // Loads the library; with `hookAllocations` the allocation hooks are put
    // into its import slots too.
    bool Load(bool hookAllocations, std::string* error);
    FilterEntryProc Entry() const { return library_.Entry(); }

private:
    FilterLibrary library_;
    bool hooked_ = false;
};

// True when the library file is already mapped into this process.
bool FilterLibraryIsLoaded();

#endif
