// Netpbm rows of one byte a sample laid out into blocks of the file's
// bytes, and whole blocks handed to the system without going through a
// stream's buffer: by a thread behind (the blocks in a ring between the
// two), or else on the calling thread. Blocks go at the descriptor's own
// offset, or from a given offset on (one band of rows of a file written in
// bands).
//
// With a thread behind, a block's rows are laid out by the filter's thread
// as they come (ahead), or copied into the block as they are and laid out
// by the thread behind before its write (behind), or, shared, either way
// block by block: behind while the thread behind keeps up, ahead while
// blocks wait for it, so that neither thread idles while the other has the
// layout to do.
#ifndef PCXCONV_PNM_BLOCK_WRITER_H
#define PCXCONV_PNM_BLOCK_WRITER_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "pnm_row_writer.h"
#include "row_ring_thread.h"

enum class PnmBlockLayout { Ahead, Behind, Shared };

struct PnmBlockWriter {
    const PnmRowWriter* pnm = nullptr;
    int descriptor = -1;
    std::string name;  // the output, for messages
    size_t fileRowBytes = 0;
    PnmBlockLayout layout = PnmBlockLayout::Ahead;
    // A slot holds a header (the block's row count, offset and rows laid
    // out ahead), room for the bytes carried over from the block before,
    // the block's file bytes and, unless every row is laid out ahead, room
    // for the filter's rows left to the thread behind.
    size_t rawRowBytes = 0;
    size_t fileBytesAt = 0;
    size_t rawBytesAt = 0;
    int32_t rowsPerBlock = 0;
    bool aheadInBlock = true;  // the rows of the block being filled
    int64_t offset = -1;  // where the next block goes; -1: at the descriptor's own offset
    // To a regular file at the descriptor's own offset, writes end on a
    // page of the file: the bytes past the last whole page wait for the
    // next block (or the finish). On the writing side.
    bool toPages = false;
    int64_t roomToTake = 0;  // bytes of the file to allocate before the first write
    bool roomTaken = false;  // and not yet all written
    int64_t carriedAt = 0;   // the file position of the first byte carried
    std::vector<uint8_t> carried;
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
// and can be started, the rows laid out by `layout`. False when there is
// no thread behind (the rows are then laid out and written as they come).
bool StartPnmBlocks(PnmBlockWriter* writer, const PnmRowWriter& pnm, int descriptor,
                    const std::string& name, int64_t offset, int64_t imageBytes,
                    PnmBlockLayout layout);
// Each throws a CommandFailure naming the output when writing fails (a
// block written behind may fail at a later row or at the finish).
void WritePnmBlockRow(PnmBlockWriter* writer, const uint8_t* row);
// The last block written, and the thread behind ended.
void FinishPnmBlocks(PnmBlockWriter* writer);
// Ends the thread behind without writing what it has not yet written (a
// regular file keeps no room taken past its end).
void StopPnmBlocks(PnmBlockWriter* writer);

#endif
