#include "pnm_row_writer.h"

#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "netpbm_calls.h"

namespace {

bool IsGrey(const RgbColour& colour)
{
    return colour.red == colour.green && colour.green == colour.blue;
}

bool IsBlackOrWhite(const RgbColour& colour)
{
    return IsGrey(colour) && (colour.red == 0 || colour.red == 255);
}

}  // namespace

std::string PnmKindRefusal(PnmKind kind, const ImageDescription& image)
{
    if (kind == PnmKind::Pgm || kind == PnmKind::Pbm) {
        if (image.bitsPerPixel == 24) {
            return "a true-colour image cannot be written as " +
                   std::string(kind == PnmKind::Pgm ? "PGM" : "PBM");
        }
        for (const RgbColour& colour : image.palette) {
            if (kind == PnmKind::Pgm && !IsGrey(colour)) {
                return "the image's palette has colours, which PGM cannot hold";
            }
            if (kind == PnmKind::Pbm && !IsBlackOrWhite(colour)) {
                return "the image's palette is not only black and white, which is all PBM holds";
            }
        }
    }
    return std::string();
}

bool StartPnmRows(PnmRowWriter* writer, FILE* file, PnmKind kind, const ImageDescription& image)
{
    struct pam& pam = writer->pam;
    memset(&pam, 0, sizeof(pam));
    pam.size = sizeof(pam);
    pam.len = PAM_STRUCT_SIZE(tuple_type);
    pam.file = file;
    pam.plainformat = 0;
    pam.width = image.width;
    pam.height = image.height;
    pam.bytes_per_sample = 1;
    switch (kind) {
    case PnmKind::Ppm:
    case PnmKind::Pam:
        pam.format = kind == PnmKind::Ppm ? RPPM_FORMAT : PAM_FORMAT;
        pam.depth = 3;
        pam.maxval = 255;
        strcpy(pam.tuple_type, PAM_PPM_TUPLETYPE);
        break;
    case PnmKind::Pgm:
        pam.format = RPGM_FORMAT;
        pam.depth = 1;
        pam.maxval = 255;
        strcpy(pam.tuple_type, PAM_PGM_TUPLETYPE);
        break;
    case PnmKind::Pbm:
        pam.format = RPBM_FORMAT;
        pam.depth = 1;
        pam.maxval = 1;
        strcpy(pam.tuple_type, PAM_PBM_TUPLETYPE);
        break;
    }
    writer->bitsPerPixel = image.bitsPerPixel;
    writer->paletteSamples.clear();
    for (const RgbColour& colour : image.palette) {
        if (pam.depth == 3) {
            writer->paletteSamples.push_back(colour.red);
            writer->paletteSamples.push_back(colour.green);
            writer->paletteSamples.push_back(colour.blue);
        } else if (kind == PnmKind::Pbm) {
            writer->paletteSamples.push_back(colour.red == 0 ? PAM_PBM_BLACK : PAM_PBM_WHITE);
        } else {
            writer->paletteSamples.push_back(colour.red);
        }
    }
    // Indices past the palette show as its last entry, or black without one.
    const size_t entries = size_t(1) << (image.bitsPerPixel == 24 ? 0 : image.bitsPerPixel);
    while (image.bitsPerPixel != 24 && writer->paletteSamples.size() < entries * pam.depth) {
        writer->paletteSamples.push_back(kind == PnmKind::Pbm ? PAM_PBM_BLACK : 0);
    }
    if (!TryWritePamInit(&pam)) {
        return false;
    }
    writer->byteRows = kind != PnmKind::Pbm;
    if (writer->byteRows) {
        writer->paletteBytes.assign(writer->paletteSamples.begin(), writer->paletteSamples.end());
        writer->rowBytes.resize(static_cast<size_t>(image.width) * pam.depth);
        for (size_t i = 0; i < 256 && pam.depth == 3; ++i) {
            uint64_t word = 0;
            for (size_t c = 0; c < 3 && 3 * i + c < writer->paletteBytes.size(); ++c) {
                word |= uint64_t{writer->paletteBytes[3 * i + c]} << (8 * c);
            }
            writer->paletteWords[i] = word;
        }
        return true;
    }
    writer->row = TryAllocPamRow(&pam);
    return writer->row != nullptr;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
#define PCXCONV_SSSE3_ROWS 1
// Blue, green, red to red, green, blue five pixels at a time: sixteen bytes
// in, their first fifteen reordered, sixteen out (the last overwritten by
// the next five). Returns the pixels done, leaving at least one over.
__attribute__((target("ssse3"))) int64_t SwapBlueAndRedSsse3(const uint8_t* row, uint8_t* out,
                                                              int64_t width)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int64_t x = 0;
    for (; 3 * x + 16 <= 3 * width; x += 5) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm_shuffle_epi8(pixels, order));
    }
    return x;
}

// The same 32 pixels at a time: 96 bytes in six 16-byte loads, paired so
// that each 256-bit shuffle does two 48-byte groups at once; each output
// lane takes its bytes from the two or three loads that hold them, and
// three whole stores put them out, none overlapping the next. Returns the
// pixels done; nothing past the row is read.
__attribute__((target("avx2"))) int64_t SwapBlueAndRedAvx2(const uint8_t* row, uint8_t* out,
                                                            int64_t width)
{
    const char z = -1;  // a byte from another load
    // Output bytes 0-15 of a 48-byte group from its loads a and b.
    const __m256i a0 = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, z, 2, 1, 0,
                                        5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, z);
    const __m256i b0 = _mm256_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, 1, z, z, z, z,
                                        z, z, z, z, z, z, z, z, z, z, z, 1);
    // Bytes 16-31 from a, b and c.
    const __m256i a1 = _mm256_setr_epi8(z, 15, z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, 15, z, z,
                                        z, z, z, z, z, z, z, z, z, z, z, z);
    const __m256i b1 = _mm256_setr_epi8(0, z, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, z, 15, 0, z, 4,
                                        3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, z, 15);
    const __m256i c1 = _mm256_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, z, z, 0, z, z, z, z, z,
                                        z, z, z, z, z, z, z, z, z, z, 0, z);
    // Bytes 32-47 from b and c.
    const __m256i b2 = _mm256_setr_epi8(14, z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, 14, z, z, z,
                                        z, z, z, z, z, z, z, z, z, z, z, z);
    const __m256i c2 = _mm256_setr_epi8(z, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, z, 3, 2,
                                        1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13);
    int64_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const uint8_t* in = row + 3 * x;
        uint8_t* to = out + 3 * x;
        // Low lanes the first 48 bytes, high lanes the next 48.
        const __m256i a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + 48),
                                              reinterpret_cast<const __m128i*>(in));
        const __m256i b = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + 64),
                                              reinterpret_cast<const __m128i*>(in + 16));
        const __m256i c = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + 80),
                                              reinterpret_cast<const __m128i*>(in + 32));
        const __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(a, a0), _mm256_shuffle_epi8(b, b0));
        const __m256i second = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(a, a1), _mm256_shuffle_epi8(b, b1)),
            _mm256_shuffle_epi8(c, c1));
        const __m256i third = _mm256_or_si256(_mm256_shuffle_epi8(b, b2), _mm256_shuffle_epi8(c, c2));
        // Lanes (0, 3), (1, 4), (2, 5) of the six 16-byte pieces, in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32),
                            _mm256_permute2x128_si256(third, first, 0x30));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 64),
                            _mm256_permute2x128_si256(second, third, 0x31));
    }
    return x;
}

bool HaveSsse3()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

bool HaveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

}  // namespace

size_t PnmByteRowBytes(const PnmRowWriter& writer)
{
    return static_cast<size_t>(writer.pam.width) * static_cast<size_t>(writer.pam.depth);
}

void LayOutPnmByteRow(const PnmRowWriter& writer, const uint8_t* row, uint8_t* out,
                      bool forFilePages)
{
    const int width = writer.pam.width;
    const uint8_t* palette = writer.paletteBytes.data();
    if (writer.bitsPerPixel == 24) {
        // Blue, green, red to red, green, blue: (for a file's pages) 32 and
        // then five pixels at a time where the processor can shuffle bytes,
        // then a pixel at a time in one four-byte load and store; the last
        // pixel byte by byte, so that nothing past the filter's row is read.
        int x = 0;
#if defined(PCXCONV_SSSE3_ROWS)
        if (forFilePages && HaveAvx2()) {
            x = static_cast<int>(SwapBlueAndRedAvx2(row, out, width));
        }
        if (HaveSsse3()) {
            x += static_cast<int>(SwapBlueAndRedSsse3(row + 3 * x, out + 3 * x, width - x));
        }
        row += 3 * x;
        out += 3 * x;
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        for (; x + 1 < width; ++x, row += 3, out += 3) {
            uint32_t word;
            memcpy(&word, row, 4);
            word = __builtin_bswap32(word) >> 8;
            memcpy(out, &word, 4);
        }
#endif
        for (; x < width; ++x, row += 3, out += 3) {
            out[0] = row[2];
            out[1] = row[1];
            out[2] = row[0];
        }
    } else if (writer.pam.depth == 3 && writer.bitsPerPixel == 8) {
        // Eight pixels' colours joined into three eight-byte stores: a store
        // for each pixel costs more than the shifts.
        const uint64_t* words = writer.paletteWords;
        int x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        for (; x + 8 <= width; x += 8, out += 24) {
            const uint64_t* w = words;
            const uint8_t* i = row + x;  // eight indices
            const uint64_t p2 = w[i[2]];
            const uint64_t p5 = w[i[5]];
            const uint64_t first = w[i[0]] | w[i[1]] << 24 | p2 << 48;
            const uint64_t second = p2 >> 16 | w[i[3]] << 8 | w[i[4]] << 32 | p5 << 56;
            const uint64_t third = p5 >> 8 | w[i[6]] << 16 | w[i[7]] << 40;
            memcpy(out, &first, 8);
            memcpy(out + 8, &second, 8);
            memcpy(out + 16, &third, 8);
        }
#endif
        for (; x < width; ++x, out += 3) {
            memcpy(out, palette + 3 * row[x], 3);
        }
    } else if (writer.pam.depth == 3) {
        for (int x = 0; x < width; ++x, out += 3) {
            memcpy(out, palette + 3 * PackedIndexAt(row, x, writer.bitsPerPixel), 3);
        }
    } else {
        for (int x = 0; x < width; ++x) {
            out[x] = palette[PackedIndexAt(row, x, writer.bitsPerPixel)];
        }
    }
}

bool WritePnmRow(PnmRowWriter* writer, const uint8_t* row)
{
    if (writer->byteRows) {
        LayOutPnmByteRow(*writer, row, writer->rowBytes.data());
        return TryWriteBytes(writer->pam.file, writer->rowBytes.data(), writer->rowBytes.size());
    }
    tuple* tuples = writer->row;
    const int width = writer->pam.width;
    if (writer->bitsPerPixel == 24) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* bgr = row + 3 * x;
            tuples[x][0] = bgr[2];
            tuples[x][1] = bgr[1];
            tuples[x][2] = bgr[0];
        }
    } else if (writer->pam.depth == 3) {
        const sample* samples = writer->paletteSamples.data();
        for (int x = 0; x < width; ++x) {
            const sample* entry = samples + 3 * PackedIndexAt(row, x, writer->bitsPerPixel);
            tuples[x][0] = entry[0];
            tuples[x][1] = entry[1];
            tuples[x][2] = entry[2];
        }
    } else {
        const sample* samples = writer->paletteSamples.data();
        for (int x = 0; x < width; ++x) {
            tuples[x][0] = samples[PackedIndexAt(row, x, writer->bitsPerPixel)];
        }
    }
    return TryWritePamRow(&writer->pam, tuples);
}

void DestroyPnmRowWriter(PnmRowWriter* writer)
{
    if (writer->row != nullptr) {
        pnm_freepamrow(writer->row);
    }
    writer->row = nullptr;
}
