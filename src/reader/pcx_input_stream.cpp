// Placeholder until the reader lands.
#include "pcx_input_stream.h"

#include <stdlib.h>

void DestroyPcxInputStream(PcxInputStream* stream)
{
    if (stream != nullptr) {
        free(stream->Buffer);
        free(stream);
    }
}
