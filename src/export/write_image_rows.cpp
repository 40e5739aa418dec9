#include "export_steps.h"

#include <stdlib.h>

#include "pcx_format.h"
#include "row_encoders.h"

namespace {

void InvertRow(uint8_t* row, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i) {
        row[i] = static_cast<uint8_t>(~row[i]);
    }
}

}  // namespace

int32_t WriteImageRows(FLTCLIPDATA* record, const uint8_t* header, bool padded, bool inverted)
{
    const int32_t planes = header[PCX_OFFSET_PLANES];
    RowEncoderProc encode;
    if (planes == 1) {
        encode = EncodeRowRle;
    } else if (planes == 3) {
        encode = EncodeRgbRowRle;
    } else {
        record->ErrorCode = FLTERR_FORMAT;
        return 0;
    }

    const int32_t bytesPerLine = ReadHeaderWord(header, PCX_OFFSET_BYTES_PER_LINE);
    const int32_t dataBytes = padded ? bytesPerLine - 1 : bytesPerLine;

    // Room for every data byte as a pair plus a padding byte in each plane
    // line, so the encoders need no bounds checks.
    const size_t encodedSize = 2 * (static_cast<size_t>(bytesPerLine) + 1) * planes;
    uint8_t* encoded = static_cast<uint8_t*>(calloc(encodedSize, 1));
    if (encoded == nullptr) {
        record->ErrorCode = FLTERR_NOMEMORY;
        return 0;
    }
    const size_t rowSize = static_cast<size_t>(DibStride(record->Width, record->BitsPerPixel));
    uint8_t* row = static_cast<uint8_t*>(calloc(rowSize, 1));
    if (row == nullptr) {
        record->ErrorCode = FLTERR_NOMEMORY;
        free(encoded);
        return 0;
    }

    const int32_t height = record->Height;
    int32_t result = 1;
    for (int32_t i = 0; i < height; ++i) {
        // The host numbers rows from the bottom; the file starts at the top.
        record->GetRowProc(row, 0, height - 1 - i, record->Width, 1, record);
        if (inverted) {
            InvertRow(row, rowSize);
        }
        const int32_t encodedBytes = encode(encoded, row, dataBytes);
        if (WriteToHost(record, encoded, encodedBytes, MulDiv(i, 100, height)) == 0) {
            result = 0;
            break;
        }
    }
    free(row);
    free(encoded);
    return result;
}
