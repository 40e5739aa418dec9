// Where the rows of an import go: the opening PutRowsProc call starts the
// output image, and every row after it is written until the wanted rows
// are all there. The host may have asked the filter for a little more than
// it wants (see the region rule in import_verb.cpp); rows and pixels past
// the wanted part are dropped here.
#ifndef PCXCONV_IMPORT_DELIVERY_H
#define PCXCONV_IMPORT_DELIVERY_H

#include <stdint.h>

#include "image_description.h"
#include "image_writer.h"

struct ImportDelivery {
    ImageWriter* writer = nullptr;
    ImageDescription image;  // the output: its size is the wanted part
    bool started = false;
    int32_t rowsDelivered = 0;  // rows the filter handed over
    int32_t rowsWritten = 0;
};

// The opening call: starts the output image. Throws on failure.
void StartDelivery(ImportDelivery* delivery);
// One delivered row of `widthPixels`; throws when the filter delivers a row
// narrower than the output or when writing fails.
void DeliverRow(ImportDelivery* delivery, const uint8_t* row, int32_t widthPixels);
// Throws unless every wanted row arrived, then finishes the image.
void FinishDelivery(ImportDelivery* delivery);

#endif
