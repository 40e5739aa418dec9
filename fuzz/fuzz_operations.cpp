/*
 * Runs a filter's entry procedure on one fuzz input through a MemoryHost, checks what the filter
 * reports and delivers against the rules written here, and returns the host's violation text. For
 * imports the first 128 bytes serve twice: the filter reads them as the file header, and a plan
 * decoded from them sets the request, the call sequence and the host's behaviour. Before the first
 * call that plan is bounded by the work the header claims. For exports the input starts with a
 * parameter block and the rest feeds palette and pixels; a successful export is read back by a
 * second host and compared with what was sent.
 */
#include "fuzz_operations.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "memory_host.h"

namespace {

// Work one input may cost, in decoded or delivered bytes. Files may claim
// 65535 x 65535 pixels and the filter decodes (and asks ReadProc for) every
// byte it is told of, so the host refuses early where the claim is large:
// fuzzing looks for faults, not for slow but correct imports.
const int64_t kWorkBudget = 1 << 16;

// Sequence bits (FUZZ_SEQUENCE_OFFSET).
enum : uint8_t {
    kSkipQuery = 0x01,          // the import opens the file itself
    kImportTwice = 0x02,        // a second import on the same record
    kReleaseAndReimport = 0x04,  // release, then import again (opens again)
    kPresetDescription = 0x08,  // the host hands in Width and BitsPerPixel
    // Copied into the host's behaviour; CheckImport then expects no rows at all, and
    // BoundRegionImport and BoundScaledImport can force the same refusal when a single row costs
    // too much.
    kRefuseOpeningCall = 0x10,
    // Decides which code a refusal must leave: FLTERR_HOST when set, FLTERR_CALLBACK otherwise.
    kHostErrorOnRefusal = 0x20,
};

// Read bits (FUZZ_READS_OFFSET).
enum : uint8_t {
    kChunkedReads = 0x01,     // at most (parameter + 1) bytes per read
    kMisbehavingReads = 0x02,  // reads after (parameter) calls misbehave
    kMisbehaviourMask = 0x0C,  // 0: return 0, 4: negative, 8: more than asked, 12: INT32_MIN
    kSeekFails = 0x10,
    kScaleDoesNothing = 0x20,
};

// A failed import or export must leave one of these codes, so a failure with code 0 is reported as
// well.
const int32_t kKnownErrors[] = {FLTERR_NOMEMORY, FLTERR_READ,   FLTERR_CALLBACK,
                                FLTERR_FORMAT,   FLTERR_BADFILE, FLTERR_TOOMANYCOLORS,
                                FLTERR_HOST};

bool IsKnownError(int32_t code)
{
    return std::find(std::begin(kKnownErrors), std::end(kKnownErrors), code) !=
           std::end(kKnownErrors);
}

// Windows MulDiv for the non-negative values of progress.
int64_t Percent(int64_t done, int64_t total)
{
    // Adding half the divisor before dividing rounds to the nearest whole number, halves upwards:
    // 1 of 8 gives (200 + 8) / 16 = 13. A total of zero or less gives -1 instead of a division by
    // zero.
    return total <= 0 ? -1 : (done * 200 + total) / (2 * total);
}

// The first 128 bytes of the input, zero-filled past its end.
struct HeaderBytes {
    uint8_t bytes[128];

    // The zero fill comes first so that a short input still has a value at each offset; the plan
    // and the shape can then be read without looking at the input's size.
    HeaderBytes(const uint8_t* data, size_t size)
    {
        memset(bytes, 0, sizeof(bytes));
        memcpy(bytes, data, std::min<size_t>(size, sizeof(bytes)));
    }
    // Little-endian, put together from single bytes so that neither alignment nor the machine's
    // byte order matters. The offset may be at most 126, and at most 124 for Long, as there is no
    // bounds check.
    uint16_t Word(int32_t offset) const
    {
        return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    }
    int16_t SignedWord(int32_t offset) const { return static_cast<int16_t>(Word(offset)); }
    uint32_t Long(int32_t offset) const
    {
        return static_cast<uint32_t>(Word(offset)) | (static_cast<uint32_t>(Word(offset + 2)) << 16);
    }
};

// What the header claims, for bounding the work.
struct FileShape {
    // Width and height come from unchecked corners, so both may be zero or negative; the code that
    // uses them clamps or tests for that.
    int64_t width;
    int64_t height;
    int64_t planes;
    int64_t bytesPerLine;
    int64_t depth;  // bits of a pixel over all planes
};

// The corners are inclusive, hence the + 1: a left of 0 and a right of 639 give a width of 640.
// The subtraction is done in 64 bits, so a right below the left gives a negative width and does
// not wrap.
FileShape ShapeOf(const HeaderBytes& header)
{
    FileShape shape;
    shape.width = static_cast<int64_t>(header.Word(8)) - header.Word(4) + 1;
    shape.height = static_cast<int64_t>(header.Word(10)) - header.Word(6) + 1;
    shape.planes = header.bytes[65];
    shape.bytesPerLine = header.Word(66);
    shape.depth = static_cast<int64_t>(header.bytes[3]) * header.bytes[65];
    return shape;
}

// Rows of the file the budget allows when each costs `extra` more bytes
// than its decoding and its full-width row; 0 when a single row costs far
// more than the budget (a plane line may claim 65535 bytes, and every byte
// past the end of the input is one more ReadProc call).
int64_t AllowedRows(const FileShape& shape, int64_t extra)
{
    // For 3 planes of 640 bytes, 640 pixels of 24 bits and no extra, a row costs 1920 + 1920 + 16
    // = 3856, and 65536 / 3856 allows 16 rows. The inner maxima keep zero planes or a negative
    // width from lowering the cost, and the constant part keeps the divisor above zero.
    const int64_t rowCost = std::max<int64_t>(1, shape.planes * shape.bytesPerLine) +
                            std::max<int64_t>(0, (shape.width * shape.depth + 7) / 8) + extra + 16;
    if (rowCost > 2 * kWorkBudget) {
        return 0;
    }
    // A row that costs between one and two budgets still gets one row, so 0 stays reserved for the
    // case where callers must refuse the opening call.
    return std::max<int64_t>(1, kWorkBudget / rowCost);
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Describe(const RECT& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// Corners are inclusive elsewhere, yet a right equal to the left counts as empty here, so a
// request for a single column or row is treated as empty too. CheckImport uses this same test to
// predict what is written back to Region.
bool IsEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// The rectangle the region import delivers for a request.
RECT EffectiveRegion(RECT r, int64_t width, int64_t height)
{
    // Only right and bottom are replaced; left and top stay as asked and are clamped below. For a
    // 100 x 50 image {-5, 2, -5, 2} becomes {0, 2, 99, 49}, while the non-empty {90, 40, 200, 60}
    // becomes {90, 40, 99, 49}, which is 10 x 10 pixels.
    if (IsEmpty(r)) {
        r.right = static_cast<int32_t>(width - 1);
        r.bottom = static_cast<int32_t>(height - 1);
    }
    r.left = std::max<int32_t>(r.left, 0);
    r.top = std::max<int32_t>(r.top, 0);
    r.right = static_cast<int32_t>(std::min<int64_t>(r.right, width - 1));
    r.bottom = static_cast<int32_t>(std::min<int64_t>(r.bottom, height - 1));
    // A request wholly outside the image ends up with crossed corners and becomes the single top
    // left pixel, since {0, 0, 0, 0} is inclusive. The comparison is strict, unlike IsEmpty, so a
    // region clamped down to one column or row survives.
    if (r.right < r.left || r.bottom < r.top) {
        r = RECT{0, 0, 0, 0};
    }
    return r;
}

// Only ever tightens the limit: a refusal the input already asked for at an earlier row stays.
// Zero in refusePixelRowAt means no refusal, which is why k is raised to at least 1.
void RefuseRowFrom(MemoryHostBehaviour* behaviour, int64_t k)
{
    k = std::max<int64_t>(1, k);
    if (behaviour->refusePixelRowAt == 0 || behaviour->refusePixelRowAt > k) {
        behaviour->refusePixelRowAt = static_cast<int32_t>(std::min<int64_t>(k, INT32_MAX));
    }
}

// Keeps a region import within the budget: rows above the region are
// skipped without any callback, so a deep region is moved up, and the host
// refuses the rows past the budget.
void BoundRegionImport(const FileShape& shape, RECT* region, MemoryHostBehaviour* behaviour)
{
    // No extra cost is passed, because a row of a region import is at most the full-width row
    // AllowedRows already counts.
    const int64_t allowed = AllowedRows(shape, 0);
    if (allowed == 0) {
        behaviour->refuseOpeningCall = true;  // the host declines before any row is decoded
        return;
    }
    RECT effective = EffectiveRegion(*region, shape.width, shape.height);
    if (effective.top >= allowed) {
        // Taking off a multiple of the allowance keeps the remainder as the new top: with 16 rows
        // allowed, a top of 40 is lifted by 32 to 8. Top and bottom move together, so the height
        // asked for is kept, and so is an empty rectangle's emptiness.
        const int32_t lift = effective.top - static_cast<int32_t>(effective.top % allowed);
        region->top -= lift;
        region->bottom -= lift;
        effective = EffectiveRegion(*region, shape.width, shape.height);
        if (effective.top >= allowed) {
            *region = RECT{0, 0, 0, 0};
            // The zero rectangle counts as empty, so this now starts at row 0 of the image, which
            // lies below an allowance of at least 1.
            effective = EffectiveRegion(*region, shape.width, shape.height);
        }
    }
    // Skipped rows use up the allowance as well. With 16 rows allowed and a region of rows 8 to
    // 30, the refusal falls on the 8th delivery, which is row 15, the 16th row decoded.
    if (effective.bottom + 1 > allowed) {
        RefuseRowFrom(behaviour, allowed - effective.top);
    }
}

// Keeps a scaled import within the budget: rows are skipped between
// deliveries, so the host refuses after as many deliveries as the skipped
// and decoded rows allow.
void BoundScaledImport(const FileShape& shape, const RECT& region, MemoryHostBehaviour* behaviour)
{
    // A side of less than one pixel takes the image's own.
    int64_t targetWidth = static_cast<int64_t>(region.right) - region.left + 1;
    // The sums are done in 64 bits and the corners are inclusive, so a bottom one less than the
    // top gives 0 and falls back to the image's height below.
    int64_t targetHeight = static_cast<int64_t>(region.bottom) - region.top + 1;
    targetWidth = targetWidth < 1 ? shape.width : targetWidth;
    targetHeight = targetHeight < 1 ? shape.height : targetHeight;
    const int64_t targetBytes = std::max<int64_t>(0, (targetWidth * shape.depth + 7) / 8);
    // The destination row is charged twice over, once for its bytes and once per pixel, so a great
    // enlargement in width lowers the allowance even when the file's own rows are small.
    const int64_t allowed = AllowedRows(shape, targetBytes + std::max<int64_t>(0, targetWidth));
    if (allowed == 0) {
        behaviour->refuseOpeningCall = true;  // the host declines before any row is decoded
        return;
    }
    // Must come before the division by targetHeight below; an image claiming no rows would
    // otherwise divide by zero.
    if (targetHeight < 1 || shape.height < 1) {
        RefuseRowFrom(behaviour, 1);
        return;
    }
    // Rounded up, so a reduction is charged for the file rows it passes over: 480 rows to 100
    // gives (480 + 99) / 100 = 5. An enlargement or an equal height counts one file row per
    // delivery.
    const int64_t rowsPerDelivery =
        targetHeight >= shape.height ? 1 : (shape.height + targetHeight - 1) / targetHeight;
    const int64_t fullRow = std::max<int64_t>(1, (shape.width * shape.depth + 7) / 8);
    // Traced for a 640 x 480 file of 3 planes with 640 bytes a line at 24 bits, scaled to 320 x
    // 100: a row costs 1920 + 1920 + 1280 + 16 = 5136, so 12 rows are allowed. At 5 rows per
    // delivery that leaves 12 / 6 = 2 deliveries. The second limit, 65536 / 1920 + 1 = 35, caps
    // the deliveries by full-width rows alone.
    const int64_t deliveries =
        std::min(std::max<int64_t>(1, allowed / (rowsPerDelivery + 1)), kWorkBudget / fullRow + 1);
    if (targetHeight > deliveries) {
        RefuseRowFrom(behaviour, deliveries);
    }
}

// The request and the host's conduct for one input. The Bound functions may still change the
// region and the behaviour after decoding, and CheckImport is given the region as changed.
struct ImportPlan {
    RECT region;
    uint32_t flags;
    uint8_t sequence;
    // The two presets are always decoded but reach the record only when kPresetDescription is set;
    // being signed words, they may be negative.
    int32_t presetWidth;
    int32_t presetBitsPerPixel;
    MemoryHostBehaviour behaviour;
};

// The fields lie inside the header the filter itself parses, so changing one byte may alter both
// the file and the way it is requested. Region corners are read as signed words so that negative
// corners occur as well.
ImportPlan ReadImportPlan(const HeaderBytes& header)
{
    ImportPlan plan;
    plan.region = RECT{header.SignedWord(FUZZ_REGION_OFFSET), header.SignedWord(FUZZ_REGION_OFFSET + 2),
                       header.SignedWord(FUZZ_REGION_OFFSET + 4),
                       header.SignedWord(FUZZ_REGION_OFFSET + 6)};
    plan.flags = header.Long(FUZZ_FLAGS_OFFSET);
    plan.sequence = header.bytes[FUZZ_SEQUENCE_OFFSET];
    plan.presetWidth = header.SignedWord(FUZZ_PRESET_OFFSET);
    plan.presetBitsPerPixel = header.SignedWord(FUZZ_PRESET_OFFSET + 2);

    const uint8_t reads = header.bytes[FUZZ_READS_OFFSET];
    const uint8_t parameter = header.bytes[FUZZ_READ_PARAMETER_OFFSET];
    const uint8_t result = header.bytes[FUZZ_READ_RESULT_OFFSET];
    MemoryHostBehaviour& behaviour = plan.behaviour;
    if (reads & kChunkedReads) {
        // The + 1 keeps a parameter of 0 meaningful: the limit runs from 1 to 256 bytes, never
        // zero. With both read bits set, the same byte is also the number of reads before
        // misbehaviour starts.
        behaviour.maxBytesPerRead = parameter + 1;
    }
    if (reads & kMisbehavingReads) {
        behaviour.misbehaveAfterReads = parameter;
        switch (reads & kMisbehaviourMask) {
        case 0x00: behaviour.misbehavingReadResult = 0; break;
        // Shifted by one so that the value cannot be 0, which is a case of its own above: a result
        // byte of 0 to 255 gives -1 to -256 here and 1 to 256 in the next case.
        case 0x04: behaviour.misbehavingReadResult = -1 - result; break;
        case 0x08: behaviour.misbehavingReadResult = 1 + result; break;
        default: behaviour.misbehavingReadResult = INT32_MIN; break;
        }
    }
    behaviour.seekFails = (reads & kSeekFails) != 0;
    behaviour.scaleDoesNothing = (reads & kScaleDoesNothing) != 0;
    behaviour.refusePixelRowAt = header.bytes[FUZZ_REFUSE_ROW_OFFSET];
    behaviour.refuseOpeningCall = (plan.sequence & kRefuseOpeningCall) != 0;
    behaviour.hostErrorOnRefusal = (plan.sequence & kHostErrorOnRefusal) != 0;
    return plan;
}

// Looks only at the record, so it must run straight after the query, before an import resets
// ErrorCode. A failed query may leave just two of the known codes.
void CheckQuery(MemoryHost& host, int32_t result)
{
    const FLTCLIPDATA& record = *host.record;
    if (result == 0) {
        host.Check(record.ErrorCode == FLTERR_BADFILE || record.ErrorCode == FLTERR_NOMEMORY,
                   "a failed query leaves the bad-file or the memory error");
        return;
    }
    host.Check(record.Width >= 1 && record.Height >= 1, "a described image has pixels");
    const int32_t depth = record.BitsPerPixel;
    host.Check(depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 24,
               "a described image has a depth the import paths handle");
    const int64_t imageSize =
        static_cast<int64_t>(record.Height) * BitmapStride(record.Width, record.BitsPerPixel);
    // The product is formed in 64 bits; where it exceeds INT32_MAX there is no expected value to
    // compare, so ImageSize goes unchecked.
    if (imageSize <= INT32_MAX) {
        host.Check(record.ImageSize == imageSize, "ImageSize is height times the stride");
    }
    host.Check((record.PaletteSize > 0) == (record.Palette != nullptr),
               "a palette exactly when there are palette entries");
}

// Used on hosts whose query or import failed as well as on successful ones, so a release must
// return 1 and clear all three attachments whatever came before.
void CheckRelease(MemoryHost& host, int32_t result)
{
    host.Check(result == 1, "the release returns 1");
    host.Check(host.record->FilterData == nullptr && host.record->Palette == nullptr &&
                   host.record->GetCompressionType() == nullptr,
               "the release leaves nothing attached");
}

// What an import's rows and result must look like, given the request.
void CheckImport(MemoryHost& host, int32_t result, const RECT& requested, bool scaled)
{
    // The host's counters and rows must describe the latest import alone: the check runs again
    // after a repeated import on the same host and still expects exactly one opening call.
    const FLTCLIPDATA& record = *host.record;
    const MemoryHostBehaviour& behaviour = host.behaviour;
    if (result == 0) {
        host.Check(IsKnownError(record.ErrorCode), "a failed import leaves an error code");
    } else {
        host.Check(record.ErrorCode == 0, "a successful import leaves no error code");
        host.Check(host.openingCalls == 1, "a successful import makes its opening call");
    }
    if (host.refused) {
        host.Check(result == 0, "a refused import fails");
        host.Check(record.ErrorCode == (behaviour.hostErrorOnRefusal ? FLTERR_HOST : FLTERR_CALLBACK),
                   "a refusal leaves the callback error, or the host's own");
    }
    if (host.openingCalls == 0 || behaviour.refuseOpeningCall) {
        // The import ended before either path ran.
        host.Check(host.rows.empty(), "no row without an accepted opening call");
        return;
    }
    int64_t expectedRows = 0;
    int64_t expectedWidth = 0;
    if (scaled) {
        // The expected size comes from the request alone and is not clamped to the image, because
        // a scaled target may be larger than the file.
        expectedRows = static_cast<int64_t>(requested.bottom) - requested.top + 1;
        expectedWidth = static_cast<int64_t>(requested.right) - requested.left + 1;
        if (!SameRect(record.Region, requested)) {
            host.Fail("the scaled import leaves Region as it was: asked " + Describe(requested) +
                      ", found " + Describe(record.Region));
        }
        // A side of less than one pixel takes the image's own.
        expectedRows = expectedRows < 1 ? record.Height : expectedRows;
        expectedWidth = expectedWidth < 1 ? record.Width : expectedWidth;
    } else {
        const RECT effective = EffectiveRegion(requested, record.Width, record.Height);
        expectedRows = static_cast<int64_t>(effective.bottom) - effective.top + 1;
        expectedWidth = static_cast<int64_t>(effective.right) - effective.left + 1;
        // Rows follow the clamped region, but Region itself does not: {90, 40, 200, 60} on a 100 x
        // 50 image delivers 10 rows and must still read {90, 40, 200, 60}. An empty request has
        // only its right and bottom filled in, with left and top left as asked.
        RECT written = requested;
        if (IsEmpty(requested)) {
            written.right = record.Width - 1;
            written.bottom = record.Height - 1;
        }
        if (!SameRect(record.Region, written)) {
            host.Fail("Region is written back exactly when it was empty: asked " + Describe(requested) +
                      ", expected " + Describe(written) + ", found " + Describe(record.Region));
        }
    }
    host.Check(static_cast<int64_t>(host.rows.size()) <= expectedRows, "no more rows than the target has");
    if (result == 1) {
        host.Check(static_cast<int64_t>(host.rows.size()) == expectedRows,
                   "a successful import delivers every row of the target");
    }
    // The refused row is itself counted in host.rows, so a refusal at row 3 leaves three entries,
    // not two.
    if (host.refused && behaviour.refusePixelRowAt > 0 && !behaviour.refuseOpeningCall) {
        host.Check(static_cast<int64_t>(host.rows.size()) == behaviour.refusePixelRowAt,
                   "the import stops at the refused row");
    }
    for (size_t n = 0; n < host.rows.size(); ++n) {
        const DeliveredRowSummary& row = host.rows[n];
        const int64_t index = static_cast<int64_t>(n);
        // A target of 3 rows must arrive with the indices 2, 1, 0, which catches skipped, repeated
        // and reordered rows.
        host.Check(row.rowIndex == expectedRows - 1 - index, "rows come top first, counted from the bottom");
        host.Check(row.widthPixels == expectedWidth, "rows have the target's width");
        if (scaled) {
            // Progress counts the rows finished before this one, so 4 rows report 0, 25, 50 and
            // 75.
            host.Check(row.percentDone == Percent(index, expectedRows), "scaled progress by target row");
        }
    }
}

std::string RunImport(FilterEntryProc entry, const uint8_t* data, size_t size, bool scaledOnly)
{
    const HeaderBytes header(data, size);
    ImportPlan plan = ReadImportPlan(header);
    const FileShape shape = ShapeOf(header);
    if (scaledOnly) {
        // Either bit, or both, selects the scaled import.
        const uint32_t choice = plan.flags % 3;
        // The choice is taken from the flags before the mask is cleared, so the input still
        // decides it: flags of 7 leave a remainder of 1 and select 0x800. Flags outside the mask
        // pass through unchanged.
        plan.flags = (plan.flags & ~static_cast<uint32_t>(FLTFLAG_SCALED_MASK)) |
                     (choice == 0 ? 0x40u : (choice == 1 ? 0x800u : 0x840u));
    }
    // Settled before the budget is applied, since the two kinds of import are bounded differently
    // and CheckImport must judge by the same kind.
    const bool scaled = (plan.flags & FLTFLAG_SCALED_MASK) != 0;
    if (scaled) {
        BoundScaledImport(shape, plan.region, &plan.behaviour);
    } else {
        BoundRegionImport(shape, &plan.region, &plan.behaviour);
    }

    MemoryHost host;
    host.behaviour = plan.behaviour;
    host.SetInput(data, size);
    FLTCLIPDATA& record = *host.record;
    record.Flags = plan.flags;
    if (plan.sequence & kPresetDescription) {
        record.Width = plan.presetWidth;
        record.BitsPerPixel = plan.presetBitsPerPixel;
    }
    // Region and ErrorCode are set anew for each import: a region import writes back an empty
    // request, and an error left from an earlier call would fail the check on a successful one.
    auto import = [&]() {
        record.Region = plan.region;
        record.ErrorCode = 0;
        const int32_t result = host.Run(entry, FLTCMD_IMPORT);
        CheckImport(host, result, plan.region, scaled);
        return result;
    };
    bool opened = false;
    if ((plan.sequence & kSkipQuery) == 0) {
        const int32_t result = host.Run(entry, FLTCMD_QUERY);
        CheckQuery(host, result);
        opened = true;
        if (result == 0) {
            // The failed open stays attached: the import must not decode it.
            record.ErrorCode = 0;
            host.Check(import() == 0, "an import after a failed open fails");
        }
    }
    // After a failed query a further import runs only while FilterData is still attached; with
    // nothing attached the import would open the file afresh. When the query was skipped, this is
    // the call that opens it.
    if (!opened || record.FilterData != nullptr) {
        import();
    }
    if (plan.sequence & kImportTwice) {
        import();
    }
    if (plan.sequence & kReleaseAndReimport) {
        // The release is checked before the next import, which has to open the input again from a
        // record with nothing attached.
        CheckRelease(host, host.Run(entry, FLTCMD_RELEASE));
        import();
    }
    CheckRelease(host, host.Run(entry, FLTCMD_RELEASE));
    return host.violation;
}

// --- export ---

struct ExportPlan {
    int32_t bitsPerPixel;
    int32_t width;
    int32_t height;
    int32_t xResolution;
    int32_t yResolution;
    int32_t paletteSize;
    bool paletteNull;
    // Matters only for a palette size of zero or less: the record then gets a non-null pointer
    // with no entries behind it.
    bool emptyPaletteBlock;
    MemoryHostBehaviour behaviour;
};

// Reaches from -131071 to 131071, past both ends of what a 16-bit size can hold: a value of 0 with
// plus65536 gives 65536, the first size that no longer fits.
int32_t SizeFrom(uint16_t value, bool plus65536, bool negative)
{
    int32_t size = value + (plus65536 ? 65536 : 0);
    return negative ? -size : size;
}

// Reads p[0] to p[17], so the caller must supply at least 18 bytes.
ExportPlan ReadExportPlan(const uint8_t* p)
{
    static const int32_t kDepths[] = {1, 4, 8, 24};
    ExportPlan plan;
    // Bit 2 switches from the four depths the export accepts to a raw signed byte, so that other
    // and negative depths are tried too.
    plan.bitsPerPixel = (p[0] & 0x04) ? static_cast<int8_t>(p[1]) : kDepths[p[0] & 0x03];
    const uint8_t bits = p[4];
    plan.width = SizeFrom(static_cast<uint16_t>(p[2] | (p[3] << 8)), bits & 0x01, bits & 0x02);
    plan.height = SizeFrom(static_cast<uint16_t>(p[5] | (p[6] << 8)), bits & 0x04, bits & 0x08);
    plan.paletteNull = (bits & 0x10) != 0;
    plan.emptyPaletteBlock = (bits & 0x20) != 0;
    plan.behaviour.getRowDoesNothing = (bits & 0x40) != 0;
    plan.behaviour.hostErrorOnRefusal = (bits & 0x80) != 0;
    auto long32 = [p](int offset) {
        // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
        // more would be shifted into the sign bit.
        return static_cast<int32_t>(static_cast<uint32_t>(p[offset]) | (static_cast<uint32_t>(p[offset + 1]) << 8) |
                                    (static_cast<uint32_t>(p[offset + 2]) << 16) |
                                    (static_cast<uint32_t>(p[offset + 3]) << 24));
    };
    plan.xResolution = long32(7);
    plan.yResolution = long32(11);
    plan.paletteSize = static_cast<int16_t>(p[15] | (p[16] << 8));
    plan.behaviour.refuseWriteAt = p[17];
    plan.behaviour.writeBudget = kWorkBudget;
    return plan;
}

// Bits 0 .. bits-1 of two rows agree (most significant bit first).
bool SameLeadingBits(const uint8_t* a, const uint8_t* b, int64_t bits, bool invertB)
{
    for (int64_t i = 0; i < bits / 8; ++i) {
        // The cast back to a byte is needed because ~ works on int: ~0x0F is -16 and would never
        // equal the byte 0xF0.
        if (a[i] != static_cast<uint8_t>(invertB ? ~b[i] : b[i])) {
            return false;
        }
    }
    if (bits % 8 != 0) {
        // Keeps the leading bits of the last byte and ignores the padding: for 12 bits the
        // remainder is 4, and 0xFF00 >> 4 cut to a byte is 0xF0.
        const uint8_t mask = static_cast<uint8_t>(0xFF00u >> (bits % 8));
        const uint8_t last = static_cast<uint8_t>(invertB ? ~b[bits / 8] : b[bits / 8]);
        return (a[bits / 8] & mask) == (last & mask);
    }
    return true;
}

// The exported file, imported again, gives back the host's rows and palette.
void CheckRoundTrip(MemoryHost& exporter, FilterEntryProc entry, bool inverted)
{
    // Needs an exporter that ran with keepOutput. Findings are recorded on the exporter, because
    // its violation is the one RunExport returns.
    const FLTCLIPDATA& original = *exporter.record;
    MemoryHost importer;
    importer.keepRows = true;
    importer.SetInput(exporter.output.data(), exporter.output.size());
    const int32_t query = importer.Run(entry, FLTCMD_QUERY);
    exporter.Check(query == 1, "an exported file opens again");
    if (query == 1) {
        exporter.Check(importer.record->Width == original.Width &&
                           importer.record->Height == original.Height &&
                           importer.record->BitsPerPixel == original.BitsPerPixel,
                       "an exported file reads back with its size and depth");
        const int32_t entries = original.BitsPerPixel == 8 ? 256 : (original.BitsPerPixel == 4 ? 16 : 0);
        if (entries > 0 && importer.record->PaletteSize == entries && importer.record->Palette != nullptr &&
            original.Palette != nullptr) {
            // Entries the host did not supply are expected as zero: 10 colours at 8 bits give 30
            // bytes from the palette and 738 zero bytes. With more colours than the depth holds,
            // only the first 256 or 16 are compared.
            std::vector<uint8_t> expected(static_cast<size_t>(entries) * 3, 0);
            const int32_t copied = std::min(entries, original.PaletteSize);
            for (int32_t i = 0; i < copied * 3; ++i) {
                expected[static_cast<size_t>(i)] = original.Palette[i];
            }
            exporter.Check(memcmp(expected.data(), importer.record->Palette, expected.size()) == 0,
                           "an exported palette reads back");
        }
        const int32_t imported = importer.Run(entry, FLTCMD_IMPORT);
        exporter.Check(imported == 1 && static_cast<int32_t>(importer.rows.size()) == original.Height,
                       "an exported file imports whole");
        const int64_t bits = static_cast<int64_t>(original.Width) * original.BitsPerPixel;
        for (size_t n = 0; imported == 1 && n < importer.rows.size(); ++n) {
            // Rows arrive top first but are numbered from the bottom, so the source row is fetched
            // by the delivered index and not by n.
            const std::vector<uint8_t> sent = exporter.ExportRow(importer.rows[n].rowIndex);
            const std::vector<uint8_t>& got = importer.rowBytes[n];
            // Both rows must hold all the pixel bits before they are compared, as SameLeadingBits
            // does no length check of its own; padding beyond those bits may differ.
            const bool comparable = static_cast<int64_t>(got.size()) * 8 >= bits &&
                                    static_cast<int64_t>(sent.size()) * 8 >= bits;
            exporter.Check(comparable && SameLeadingBits(got.data(), sent.data(), bits, inverted),
                           "an exported row reads back as the host gave it");
        }
    }
    CheckRelease(importer, importer.Run(entry, FLTCMD_RELEASE));
    // The second host collects its own violations, which would be lost with it at the end of this
    // function.
    if (!importer.violation.empty()) {
        exporter.Fail("reading back the export: " + importer.violation);
    }
}

}  // namespace

std::string RunQueryImportRelease(FilterEntryProc entry, const uint8_t* data, size_t size)
{
    return RunImport(entry, data, size, false);
}

std::string RunScaledImport(FilterEntryProc entry, const uint8_t* data, size_t size)
{
    return RunImport(entry, data, size, true);
}

std::string RunExport(FilterEntryProc entry, const uint8_t* data, size_t size)
{
    // An input shorter than the block leaves the remaining parameters zero; the body then stays
    // null with size 0, and the palette falls back to a counting pattern.
    uint8_t parameters[FUZZ_EXPORT_PARAMETER_BYTES] = {0};
    memcpy(parameters, data, std::min<size_t>(size, sizeof(parameters)));
    const ExportPlan plan = ReadExportPlan(parameters);
    const uint8_t* body = size > sizeof(parameters) ? data + sizeof(parameters) : nullptr;
    const size_t bodySize = size > sizeof(parameters) ? size - sizeof(parameters) : 0;

    MemoryHost host;
    host.behaviour = plan.behaviour;
    host.keepOutput = true;
    FLTCLIPDATA& record = *host.record;
    record.Width = plan.width;
    record.Height = plan.height;
    record.BitsPerPixel = plan.bitsPerPixel;
    record.XResolution = plan.xResolution;
    record.YResolution = plan.yResolution;
    record.PaletteSize = plan.paletteSize;
    // The palette holds exactly the entries the host claims, in a block of
    // its own (none at all for an empty block), so reading past them is caught.
    std::unique_ptr<uint8_t[]> palette;
    if (!plan.paletteNull && (plan.paletteSize > 0 || plan.emptyPaletteBlock)) {
        // A negative count is raised to zero before the conversion to size_t, which would
        // otherwise turn it into a huge size. A new of zero bytes still returns a non-null
        // pointer, and the empty block relies on that.
        const size_t bytes = static_cast<size_t>(std::max(0, plan.paletteSize)) * 3;
        palette.reset(new uint8_t[bytes]);
        for (size_t i = 0; i < bytes; ++i) {
            palette[i] = bodySize > 0 ? body[i % bodySize] : static_cast<uint8_t>(i);
        }
        // The record only borrows the block, so it must stay alive until CheckRoundTrip has
        // compared the palette.
        record.Palette = palette.get();
    }
    host.SetExportPixels(body, bodySize);

    const int32_t result = host.Run(entry, FLTCMD_EXPORT);
    const bool validDepth = plan.bitsPerPixel == 1 || plan.bitsPerPixel == 4 ||
                            plan.bitsPerPixel == 8 || plan.bitsPerPixel == 24;
    if (!validDepth) {
        host.Check(result == 0 && record.ErrorCode == FLTERR_FORMAT && host.writeCalls == 0,
                   "an export of another depth fails with the format error and writes nothing");
    }
    if (result == 1) {
        host.Check(record.ErrorCode == 0, "a successful export leaves no error code");
        // A height of zero or less may succeed, but then no row may be fetched or written.
        const int32_t rowsWritten = std::max(0, plan.height);
        host.Check(host.getRowCalls == rowsWritten, "every row is fetched once");
        // An 8-bit export of 10 rows must therefore make 1 + 10 + 1 = 12 writes, and a 24-bit one
        // 11.
        host.Check(host.writeCalls == 1 + rowsWritten + (plan.bitsPerPixel == 8 ? 1 : 0),
                   "header, one write per row, and the 8-bit palette");
        host.Check(host.output.size() >= 128 && host.output[0] == 10 && host.output[1] == 5 &&
                       host.output[2] == 1,
                   "a version 5 run-length encoded header");
        if (plan.bitsPerPixel == 8) {
            host.Check(plan.paletteSize <= 256, "more than 256 colours do not export");
        }
        // With a 1-bit palette whose first entry has a non-zero third byte, the rows are expected
        // back with their bits flipped. The size test comes before Palette[2] so that an empty
        // block is not read.
        const bool inverted = plan.bitsPerPixel == 1 && record.Palette != nullptr &&
                              plan.paletteSize >= 1 && record.Palette[2] != 0;
        // A 1-bit palette pointer without entries gives no first colour to tell the polarity from,
        // so the round trip is left out.
        const bool paletteKnown = plan.bitsPerPixel != 1 || record.Palette == nullptr || plan.paletteSize >= 1;
        // Read back only where the size fits the header's 16-bit fields and the host really
        // supplied its rows; otherwise there is nothing firm to compare with.
        if (plan.width >= 1 && plan.width <= 65535 && plan.height >= 1 && plan.height <= 65535 &&
            !plan.behaviour.getRowDoesNothing && paletteKnown) {
            CheckRoundTrip(host, entry, inverted);
        }
    } else {
        host.Check(IsKnownError(record.ErrorCode), "a failed export leaves an error code");
        if (host.refused) {
            host.Check(record.ErrorCode ==
                           (plan.behaviour.hostErrorOnRefusal ? FLTERR_HOST : FLTERR_CALLBACK),
                       "a refused write leaves the callback error, or the host's own");
        }
    }
    return host.violation;
}
