// Netpbm rows of one byte a sample laid out, as they come, straight into
// blocks of the file's bytes, and whole blocks handed to the system without
// going through a stream's buffer: by a thread behind (the blocks in a ring
// between the two: the filter's thread lays out, which is cheap beside its
// decoding, and the thread behind is left only the system's write), or
// else on the calling thread. Blocks go at the descriptor's own offset, or
// from a given offset on (one band of rows of a file written in bands).
#ifndef PCXCONV_PNM_BLOCK_WRITER_H
#define PCXCONV_PNM_BLOCK_WRITER_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "pnm_row_writer.h"
#include "row_ring_thread.h"

struct PnmBlockWriter {
    const PnmRowWriter* pnm = nullptr;
    int descriptor = -1;
    std::string name;  // the output, for messages
    size_t fileRowBytes = 0;
    // The slots hold the filter's rows, laid out by the thread behind into
    // `laidOut` (a third stage: what a third processor pays for).
    bool layOutBehind = false;
    size_t slotRowBytes = 0;
    std::vector<uint8_t> laidOut;
    int32_t rowsPerBlock = 0;
    int64_t offset = -1;  // where the next block goes; -1: at the descriptor's own offset
    // A ring slot holds a block's row count and offset, then its rows.
    std::unique_ptr<RowRingThread> behind;
    std::vector<uint8_t> ownBlock;  // the block without a thread behind
    uint8_t* block = nullptr;       // the slot being filled, null between blocks
    int32_t rowsInBlock = 0;

    PnmBlockWriter() = default;
    PnmBlockWriter(const PnmBlockWriter&) = delete;
    PnmBlockWriter& operator=(const PnmBlockWriter&) = delete;
    ~PnmBlockWriter();
};

// Starts writing the rows `pnm` lays out (byteRows) to `descriptor`, from
// `offset` on (-1: at its own offset), with a thread behind when one pays
// off for `imageBytes` of the filter's rows (SecondThreadPaysOff; 0: never)
// and can be started, laying the rows out itself when `layOutBehind`.
// False when there is no thread behind.
bool StartPnmBlocks(PnmBlockWriter* writer, const PnmRowWriter& pnm, int descriptor,
                    const std::string& name, int64_t offset, int64_t imageBytes,
                    bool layOutBehind);
// Each throws a CommandFailure naming the output when writing fails (a
// block written behind may fail at a later row or at the finish).
void WritePnmBlockRow(PnmBlockWriter* writer, const uint8_t* row);
// The last block written, and the thread behind ended.
void FinishPnmBlocks(PnmBlockWriter* writer);
// Ends the thread behind without writing what it has not yet written.
void StopPnmBlocks(PnmBlockWriter* writer);

#endif
