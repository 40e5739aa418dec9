/*
 * Opens a netpbm image, checks that its shape can become a picture, then hands out one row per
 * call as 8-bit RGB. StartPnmStream picks one of two paths for the whole image: raw rasters of one
 * byte a sample are fetched by file offset, and the rest go through libnetpbm's tuples.
 * ReadPnmRowRgb follows that choice and advances nextRow, which the byte path turns into an
 * offset. StartPnmStream must succeed before rows are read or the stream is restarted.
 */
#include "pnm_stream_reader.h"

#include <errno.h>
#include <string.h>

#include "netpbm_calls.h"
#include "sample_scaling.h"

namespace {

std::string KindName(int format)
{
    switch (PAM_FORMAT_TYPE(format)) {
    case PBM_TYPE:
        return "PBM";
    case PGM_TYPE:
        return "PGM";
    case PPM_TYPE:
        return "PPM";
    default:
        return "PAM";
    }
}

bool ReadHeader(PnmStreamReader* reader, std::string* error)
{
    // A restart parses into the same structure, so whatever the earlier pass left in it is cleared
    // first.
    memset(&reader->pam, 0, sizeof(reader->pam));
    if (!TryReadPamInit(reader->file, &reader->pam)) {
        *error = NetpbmError();
        return false;
    }
    reader->nextRow = 0;
    // Parsing the header leaves the stream at the first raster byte, and the byte path counts its
    // row offsets from there.
    const off_t raster = ftello(reader->file);
    reader->rasterOffset = raster > 0 ? raster : 0;
    return true;
}

}  // namespace

// The row stays null on the byte path and when a start failed before allocating it. The stream is
// not closed here.
PnmStreamReader::~PnmStreamReader()
{
    if (row != nullptr) {
        pnm_freepamrow(row);
    }
}

bool LooksLikePnm(const std::vector<uint8_t>& firstBytes)
{
    // The size is tested first, so an empty or one-byte file is a plain no and the indexing stays
    // in range.
    return firstBytes.size() >= 2 && firstBytes[0] == 'P' && firstBytes[1] >= '1' &&
           firstBytes[1] <= '7';
}

bool StartPnmStream(PnmStreamReader* reader, InputFile* input, std::string* error)
{
    reader->input = input;
    reader->file = input->file;
    if (fseeko(reader->file, 0, SEEK_SET) != 0) {
        *error = strerror(errno);
        return false;
    }
    if (!ReadHeader(reader, error)) {
        return false;
    }
    const struct pam& pam = reader->pam;
    reader->kindName = KindName(pam.format);
    // Grey or RGB, each with or without an opacity plane; PAM images of
    // other tuple types are not pictures this program knows.
    const bool pictureDepth = pam.depth >= 1 && pam.depth <= 4;
    const bool plainPlanes = pam.depth == 1 || pam.depth == 3;
    // Depth 1 and 3 pass as grey and RGB whatever the tuple type says. With 2 or 4 planes the last
    // is taken as opacity, which holds only if libnetpbm recognised the tuple type as a visual
    // one.
    if (!pictureDepth || (pam.format == PAM_FORMAT && pam.visual == 0 && !plainPlanes)) {
        *error = "a PAM image of tuple type \"" + std::string(pam.tuple_type) + "\" with " +
                 std::to_string(pam.depth) + " planes is not a grey or colour picture";
        return false;
    }
    if (pam.width < 1 || pam.height < 1) {
        *error = "the image has no pixels";
        return false;
    }
    // Plain formats spell their samples as text and raw PBM packs eight pixels into a byte, so
    // neither stores one byte a sample and both take the tuple path.
    reader->byteRows = pam.bytes_per_sample == 1 &&
                       (pam.format == RPPM_FORMAT || pam.format == RPGM_FORMAT ||
                        pam.format == PAM_FORMAT);
    if (reader->byteRows) {
        // This size is also the distance between rows in the file: 640 pixels of 4 planes make
        // 2560 bytes.
        reader->rowBytes.resize(static_cast<size_t>(pam.width) * pam.depth);
        return true;
    }
    reader->row = TryAllocPamRow(&reader->pam);
    if (reader->row == nullptr) {
        *error = NetpbmError();
        return false;
    }
    return true;
}

namespace {

// One raw row of byte samples (depth 1 to 4) as red, green, blue.
void ConvertByteRow(const PnmStreamReader& reader, uint8_t* rgb)
{
    const uint8_t* in = reader.rowBytes.data();
    const uint64_t maxval = reader.pam.maxval;
    const int width = reader.pam.width;
    switch (reader.pam.depth) {
    case 1:
        for (int x = 0; x < width; ++x, rgb += 3) {
            rgb[0] = rgb[1] = rgb[2] = ScaleSampleTo8(in[x], maxval);
        }
        break;
    case 2:
        for (int x = 0; x < width; ++x, rgb += 3, in += 2) {
            // With maxval 255, black at opacity 128 mixes to 255 × 127 and comes out as 127.
            rgb[0] = rgb[1] = rgb[2] = FlattenOnWhiteTo8(in[0], in[1], maxval);
        }
        break;
    case 3:
        if (maxval == 255) {
            memcpy(rgb, in, 3 * static_cast<size_t>(width));
            break;
        }
        // Samples scale independently of their channel: with maxval 15, a 7 becomes (7 × 255 + 7)
        // / 15 = 119.
        for (int x = 0; x < 3 * width; ++x) {
            rgb[x] = ScaleSampleTo8(in[x], maxval);
        }
        break;
    default:
        for (int x = 0; x < width; ++x, rgb += 3, in += 4) {
            rgb[0] = FlattenOnWhiteTo8(in[0], in[3], maxval);
            rgb[1] = FlattenOnWhiteTo8(in[1], in[3], maxval);
            rgb[2] = FlattenOnWhiteTo8(in[2], in[3], maxval);
        }
        break;
    }
}

}  // namespace

// The caller must ask for no more than pam.height rows, as the count is not checked here. A failed
// read leaves nextRow where it was.
const uint8_t* ReadPnmRowRgb(PnmStreamReader* reader, uint8_t* scratch, std::string* error)
{
    const struct pam& pam = reader->pam;
    uint8_t* rgb = scratch;
    if (reader->byteRows) {
        // RGB of 8 bits is already the layout asked for: read in place.
        const bool asIs = pam.depth == 3 && pam.maxval == 255;
        const size_t length = reader->rowBytes.size();
        // Widened to 64 bits before multiplying, so large rasters do not overflow. Row 3 of
        // 300-byte rows, with the raster at 15, starts at 915.
        const int64_t start = reader->rasterOffset + int64_t{reader->nextRow} * static_cast<int64_t>(length);
        uint8_t* into = asIs ? rgb : reader->rowBytes.data();
        if (ReadInputAt(reader->input, start, into, length) != length) {
            *error = "the raster ends early";
            return nullptr;
        }
        ++reader->nextRow;
        if (!asIs) {
            ConvertByteRow(*reader, rgb);
        }
        return rgb;
    }
    if (!TryReadPamRow(&pam, reader->row)) {
        *error = NetpbmError();
        return nullptr;
    }
    ++reader->nextRow;
    const tuple* tuples = reader->row;
    const uint64_t maxval = pam.maxval;
    const int width = pam.width;
    // Depth 2 and 4 carry opacity in their last plane.
    switch (pam.depth) {
    case 1:
        for (int x = 0; x < width; ++x, rgb += 3) {
            rgb[0] = rgb[1] = rgb[2] = ScaleSampleTo8(tuples[x][0], maxval);
        }
        break;
    case 2:
        for (int x = 0; x < width; ++x, rgb += 3) {
            rgb[0] = rgb[1] = rgb[2] = FlattenOnWhiteTo8(tuples[x][0], tuples[x][1], maxval);
        }
        break;
    case 3:
        for (int x = 0; x < width; ++x, rgb += 3) {
            rgb[0] = ScaleSampleTo8(tuples[x][0], maxval);
            rgb[1] = ScaleSampleTo8(tuples[x][1], maxval);
            rgb[2] = ScaleSampleTo8(tuples[x][2], maxval);
        }
        break;
    default:
        for (int x = 0; x < width; ++x, rgb += 3) {
            for (int c = 0; c < 3; ++c) {
                rgb[c] = FlattenOnWhiteTo8(tuples[x][c], tuples[x][3], maxval);
            }
        }
        break;
    }
    // The loops have moved rgb past the end of the row, so the untouched start is returned.
    return scratch;
}

// The header is parsed again rather than skipped, because the tuple path reads on from wherever
// the stream stands. The chosen path and its buffers stay as StartPnmStream left them.
bool RestartPnmStream(PnmStreamReader* reader, std::string* error)
{
    if (fseeko(reader->file, 0, SEEK_SET) != 0) {
        *error = strerror(errno);
        return false;
    }
    return ReadHeader(reader, error);
}
