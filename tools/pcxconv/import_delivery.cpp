/*
 * Passes an import's rows on to the image writer and keeps count of them. StartDelivery must come
 * before DeliverRow, and FinishDelivery closes the image when exactly the wanted number of rows
 * was written.
 */
#include "import_delivery.h"

#include "command_failure.h"

void StartDelivery(ImportDelivery* delivery)
{
    StartImageWriter(delivery->writer, delivery->image);
    delivery->started = true;
}

void DeliverRow(ImportDelivery* delivery, const uint8_t* row, int32_t widthPixels)
{
    ++delivery->rowsDelivered;
    // Surplus rows count as delivered but leave before the width check, so a narrow one among them
    // does no harm.
    if (delivery->rowsWritten >= delivery->image.height) {
        return;
    }
    if (widthPixels < delivery->image.width) {
        Fail("the filter delivered a row of " + std::to_string(widthPixels) + " pixels where " +
             std::to_string(delivery->image.width) + " were asked for");
    }
    WriteImageRow(delivery->writer, row);
    ++delivery->rowsWritten;
}

void FinishDelivery(ImportDelivery* delivery)
{
    if (!delivery->started || delivery->rowsWritten != delivery->image.height) {
        Fail("the filter delivered " + std::to_string(delivery->rowsWritten) + " rows of " +
             std::to_string(delivery->image.height));
    }
    FinishImageWriter(delivery->writer);
}
