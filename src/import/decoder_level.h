// Which of the decoder's window routines an import uses: the best the
// processor has, chosen at run time, so that one build (the 32-bit DLL
// built for SSE2 among them) runs on every machine and takes the wider
// instructions where they are there. Every level decodes and skips exactly
// alike; they differ in speed only.
#ifndef PCXFLT_IMPORT_DECODER_LEVEL_H
#define PCXFLT_IMPORT_DECODER_LEVEL_H

#include <stdint.h>

enum class DecoderLevel : int32_t {
    Plain,  // portable code, eight bytes to a word
    Sse2,   // sixteen-byte compares for the markers
    Ssse3,  // byte shuffles: a block of codes decoded without a branch per code
    Avx2,   // thirty-two-byte compares and shuffles
};

// The best level this build has code for and the processor (and, for the
// wider registers, the system) supports.
DecoderLevel SupportedDecoderLevel();

// The level imports use: the supported one, or lower while a ceiling is set.
DecoderLevel ActiveDecoderLevel();

// Tests and benchmarks hold imports at or below a level, to run each path.
void SetDecoderLevelCeiling(DecoderLevel ceiling);
void ClearDecoderLevelCeiling();

#endif
