/*
 * Turns the offset table at the front of a DCX file into a list of pages, and back. ReadDcxTable
 * peeks at the header and has ParseDcxTable give each offset a size and a verdict; OpenDcxPage
 * then opens one page as a window on the container. Damage in the table is not thrown but kept as
 * text, on the table or on the page, and DcxProblems gathers it.
 */
#include "dcx_container.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "command_failure.h"

namespace {

// Each byte is widened before its shift, so a high top byte cannot overflow a signed int. The
// bytes B1 68 DE 3A give 0x3ADE68B1, which is 987654321. The caller makes sure that four bytes are
// there.
uint32_t LittleEndian32(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

void PutLittleEndian32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

std::string PageName(int number)
{
    return "page " + std::to_string(number);
}

}  // namespace

bool LooksLikeDcx(const uint8_t* bytes, size_t size)
{
    // The size is tested first, so a shorter input is never read past its end.
    return size >= 4 && LittleEndian32(bytes) == kDcxMagic;
}

DcxTable ParseDcxTable(const uint8_t* bytes, size_t size, uint64_t fileSize)
{
    DcxTable table;
    std::vector<uint64_t> offsets;
    bool ended = false;
    size_t at = 4;
    // Lets in one offset more than the limit: 1023 offsets and a 0 end normally, while a 1024th
    // that is not 0 shows that the 0 is missing.
    for (; at + 4 <= size && offsets.size() <= kDcxMostPages; at += 4) {
        const uint32_t offset = LittleEndian32(bytes + at);
        if (offset == 0) {
            ended = true;
            break;
        }
        offsets.push_back(offset);
    }
    if (!ended && offsets.size() > kDcxMostPages) {
        table.problems.push_back("the offset table lists more than " +
                                 std::to_string(kDcxMostPages) +
                                 " pages (no 0 ends it); only the first " +
                                 std::to_string(kDcxMostPages) + " are read");
        offsets.resize(kDcxMostPages);
    } else if (!ended) {
        table.problems.push_back("the offset table is cut short: the file ends after " +
                                 std::to_string(offsets.size()) + " offsets, before the 0 that ends them");
    }
    if (offsets.empty() && ended) {
        table.problems.push_back("the offset table lists no pages");
    }
    // Where the table ends (the 0 included): no page can start before.
    const uint64_t tableEnd = 4 + 4 * (offsets.size() + (ended ? 1 : 0));
    // Only offsets that can be pages bound the others, so a wild one cannot cut a good page short.
    std::vector<uint64_t> starts;
    for (uint64_t offset : offsets) {
        if (offset >= tableEnd && offset < fileSize) {
            starts.push_back(offset);
        }
    }
    std::sort(starts.begin(), starts.end());

    uint64_t previous = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
        DcxPage page;
        page.number = static_cast<int>(i + 1);
        page.offset = offsets[i];
        const std::string where = " (offset " + std::to_string(page.offset) + ")";
        if (page.offset >= fileSize) {
            page.problem = "starts past the end of the file" + where + ", which has " +
                           std::to_string(fileSize) + " bytes";
        } else if (page.offset < tableEnd) {
            page.problem = "starts inside the offset table" + where;
        } else {
            page.usable = true;
            // Two pages at one offset are one page listed twice.
            for (size_t j = 0; j < i; ++j) {
                if (offsets[j] == page.offset) {
                    page.usable = false;
                    page.problem = "overlaps " + PageName(static_cast<int>(j + 1)) +
                                   ": both start at offset " + std::to_string(page.offset);
                    break;
                }
            }
            if (page.usable && page.offset < previous) {
                // Still bounded by the pages around it, so safe to read.
                page.problem = "is out of order: it starts" + where + " before " +
                               PageName(static_cast<int>(i)) + " does";
            }
            // Takes the first start strictly greater, so an offset listed twice does not give size
            // 0. Pages at 4100 and 9000 in a file of 12000 bytes get 4900 and 3000 bytes, in
            // whichever order they are listed.
            const auto next = std::upper_bound(starts.begin(), starts.end(), page.offset);
            page.size = (next == starts.end() ? fileSize : *next) - page.offset;
            previous = std::max(previous, page.offset);
        }
        table.pages.push_back(page);
    }
    return table;
}

std::vector<std::string> DcxProblems(const DcxTable& table)
{
    std::vector<std::string> problems = table.problems;
    for (const DcxPage& page : table.pages) {
        if (!page.problem.empty()) {
            // A page out of order has a problem but stays usable, so its message lacks the ending.
            problems.push_back(PageName(page.number) + " " + page.problem +
                               (page.usable ? "" : "; the page is left out"));
        }
    }
    return problems;
}

uint64_t InputSize(InputFile* input)
{
    SeekInput(input, 0, 2);
    const int64_t end = InputPosition(*input);
    SeekInput(input, 0, 0);
    // A negative end position counts as size 0, and ParseDcxTable then finds each offset past the
    // end.
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

bool ReadDcxTable(InputFile* input, DcxTable* table)
{
    const std::vector<uint8_t> head = PeekInput(input, kDcxHeaderBytes);
    if (!LooksLikeDcx(head.data(), head.size())) {
        return false;
    }
    *table = ParseDcxTable(head.data(), head.size(), InputSize(input));
    return true;
}

// Callers check `usable` first, since a page whose offset is out of range has size 0.
// ImportDcxPages strips the container's name from the front of messages, so it has to come first
// here.
void OpenDcxPage(InputFile* container, const DcxPage& page, InputFile* input)
{
    // Read in place through the container, as the filter asks.
    OpenInputWindow(container, static_cast<int64_t>(page.offset), static_cast<int64_t>(page.size),
                    container->name + " " + PageName(page.number), input);
}

std::vector<uint8_t> DcxHeaderFor(const std::vector<uint64_t>& offsets)
{
    // Filled with zeros, so the slot after the last offset ends the table. Offsets past the 1023rd
    // are not written, which keeps the last slot 0.
    std::vector<uint8_t> header(kDcxHeaderBytes, 0);
    PutLittleEndian32(header.data(), kDcxMagic);
    for (size_t i = 0; i < offsets.size() && i < kDcxMostPages; ++i) {
        PutLittleEndian32(header.data() + 4 + 4 * i, static_cast<uint32_t>(offsets[i]));
    }
    return header;
}
