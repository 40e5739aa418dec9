// Joining raw deflate streams that were compressed each on its own into
// one stream. A whole-buffer compressor ends every piece with a final
// block; to let the next piece follow, the last block's BFINAL bit is
// cleared and an empty stored block is appended, which brings the stream
// to a byte boundary exactly as zlib's full flush does. Nothing in a piece
// looks back before its own start, so the joined stream inflates to the
// pieces' bytes one after the other.
#ifndef PCXCONV_DEFLATE_STREAM_JOIN_H
#define PCXCONV_DEFLATE_STREAM_JOIN_H

#include <stddef.h>
#include <stdint.h>

struct DeflateStreamShape {
    size_t finalBlockBit = 0;  // bit offset of the last block's header (its BFINAL bit)
    size_t endBit = 0;         // bit offset just after the last block's end
    size_t inflatedBytes = 0;  // what the stream inflates to
};

// Walks the blocks of one complete raw deflate stream (stored, fixed and
// dynamic Huffman, up to the block with BFINAL set) without inflating it.
// False when the bytes are not such a stream, or a match reaches back
// before the stream's start.
bool WalkDeflateStream(const uint8_t* stream, size_t size, DeflateStreamShape* shape);

// Bytes ContinueDeflateStream may add to a stream.
const size_t kDeflateContinueSlack = 5;

// Makes the complete raw deflate stream in `stream[0, size)` one that
// continues: its last block is no longer final and an empty stored block
// follows it. `stream` has room for kDeflateContinueSlack more bytes; the
// new size goes to `newSize`. False when the bytes are not such a stream.
bool ContinueDeflateStream(uint8_t* stream, size_t size, size_t* newSize);

#endif
