// libFuzzer target: the scaled import with a target size from the input.
#include <stdio.h>
#include <stdlib.h>

#include "fuzz_operations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string broken = RunScaledImport(&FilterEntry, data, size);
    if (!broken.empty()) {
        fprintf(stderr, "broken promise: %s\n", broken.c_str());
        abort();
    }
    return 0;
}
