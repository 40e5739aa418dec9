// How long a PCX file can usefully be, from its header alone: input that
// cannot seek is read no further than that, so an endless stream behind a
// plausible header is refused rather than read for ever.
#ifndef PCXCONV_PCX_FILE_BOUND_H
#define PCXCONV_PCX_FILE_BOUND_H

#include <stdint.h>

#include <vector>

// The header, every plane line run-length coded at its worst (two bytes for
// each byte) and the trailing 256-colour palette; -1 (no bound) when the
// bytes are no PCX header, which the filter refuses after reading them.
int64_t LargestPcxFileSize(const std::vector<uint8_t>& header);

#endif
