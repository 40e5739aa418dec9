// A lean in-memory host for the benchmarks: one record, wired by the host
// library's record wiring, whose callbacks work straight on memory (no call
// log, no copies of delivered rows, the host library's row scaler and read
// copy, which asks for the next read's bytes ahead), driven
// through the real FilterEntry of the loaded filter library, plus generated
// images and a small PCX writer to feed it.
//
//   BenchHost host;
//   host.SetInput(pcxBytes);           // import: the file ReadProc serves
//   host.Run(FLTCMD_IMPORT);           // rows are counted, not kept
//   host.SetExportImage(image);        // export: the rows GetRowProc serves
//   host.Run(FLTCMD_EXPORT);           // WriteProc appends to host.output
#ifndef PCXFLT_BENCH_BENCH_HOST_H
#define PCXFLT_BENCH_BENCH_HOST_H

#include <stdint.h>

#include <vector>

#include "fltclipdata.h"
#include "record_wiring.h"

// A host image in device-independent-bitmap rows, top row first.
struct BenchImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;  // 1, 4, 8 or 24
    int32_t stride = 0;        // bytes of one row, a multiple of 4
    std::vector<uint8_t> pixels;      // height x stride bytes; 24-bit pixels are blue, green, red
    std::vector<uint8_t> paletteBgr;  // 2^bitsPerPixel entries of blue, green, red (indexed images)
};

enum class BenchContent {
    Photographic,  // smooth gradients with noise: few runs, many literal bytes
    Flat,          // large areas of one colour: long runs
};

// A deterministic image of the given kind.
BenchImage MakeBenchImage(int32_t width, int32_t height, int32_t bitsPerPixel, BenchContent content);

// The image as a version 5 run-length encoded PCX file: one plane for 1, 4
// and 8 bits (8 bits with the trailing palette), three 8-bit planes for 24
// bits. Plane lines are padded to an even length.
std::vector<uint8_t> EncodeBenchPcx(const BenchImage& image);

class BenchHost : private RecordHost {
public:
    BenchHost();
    ~BenchHost() override;  // releases what the filter left attached
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    // Clears what one command left behind (FilterData and Palette are
    // released first) and gives the record its callbacks again.
    void ResetRecord();
    // Runs one command through the loaded filter library's FilterEntry.
    int32_t Run(int32_t command);

    // --- import ---
    // The file ReadProc and SeekProc serve (not copied: keep it alive).
    void SetInput(const std::vector<uint8_t>& bytes);
    const uint8_t* input = nullptr;
    int64_t inputSize = 0;
    int64_t inputPosition = 0;
    // Totals over every pixel row delivered (the opening call left out).
    // Kept apart: side by side, 32-bit code adds the two through the stack
    // as one 128-bit pair, a store-forwarding stall on every row.
    int64_t deliveredRows = 0;
    uint32_t checksum = 0;  // touches the first and last delivered byte of each row
    int64_t deliveredBytes = 0;

    // --- export ---
    // The image GetRowProc serves (not copied); also sets Width, Height,
    // BitsPerPixel, PaletteSize and Palette of the record.
    void SetExportImage(const BenchImage& image);
    const BenchImage* exportImage = nullptr;
    std::vector<uint8_t> output;  // what WriteProc received; cleared by ResetRecord

    FLTCLIPDATA record;

private:
    int32_t Read(void* buffer, int32_t byteCount) override;
    int32_t Seek(int32_t offset, int32_t origin) override;
    int32_t Write(const void* data, int32_t byteCount, int32_t percentDone) override;
    int32_t GetRow(void* buffer, int32_t zero, int32_t rowIndex, int32_t widthPixels,
                   int32_t rowCount) override;
    int32_t PutRows(void* rows, int32_t rowIndex, int32_t zero, int32_t rowCount,
                    int32_t widthPixels, int32_t rowBytes, int32_t percentDone) override;

    RecordWiring wiring_;
};

#endif
