// The fast way through a plane line, for rows assembled without a bit
// shift: the decoded bytes are gathered in chunks that the routine places
// one at a time, and long runs go to it as runs.
#ifndef PCXFLT_IMPORT_DECODE_IN_CHUNKS_H
#define PCXFLT_IMPORT_DECODE_IN_CHUNKS_H

#include <stdint.h>

#include "assemble_proc.h"
#include "scan_line_decoder.h"

// Takes exactly the coded bytes that decoding the line byte by byte takes,
// so the host sees the same ReadProc calls, and leaves the decoder state
// where that would.
void DecodeInChunks(ScanLineDecoder* decoder, AssembleProc assemble, uint8_t* row,
                    int32_t planeIndex);

#endif
