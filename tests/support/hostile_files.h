// Small files built byte by byte for the hostile-input tests and the limits
// benchmark: headers that claim what the data does not hold, PNG chunks
// whose length says gigabytes.
#ifndef PCXFLT_TESTS_SUPPORT_HOSTILE_FILES_H
#define PCXFLT_TESTS_SUPPORT_HOSTILE_FILES_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

inline uint32_t PngCrc32(const std::vector<uint8_t>& bytes, size_t from)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

inline void PutBigEndian32(std::vector<uint8_t>* bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes->push_back(static_cast<uint8_t>(value >> shift));
    }
}

// A chunk whose length field says `claimedLength` (the data's own length
// unless given); with a checksum only when the data is all there.
inline void PutPngChunk(std::vector<uint8_t>* png, const char* type,
                        const std::vector<uint8_t>& data, int64_t claimedLength = -1)
{
    PutBigEndian32(png, static_cast<uint32_t>(claimedLength < 0 ? int64_t(data.size()) : claimedLength));
    const size_t typeAt = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), data.begin(), data.end());
    if (claimedLength < 0) {
        PutBigEndian32(png, PngCrc32(*png, typeAt));
    }
}

// The signature and an IHDR chunk of 8-bit samples.
inline std::vector<uint8_t> PngStart(uint32_t width, uint32_t height, uint8_t colourType,
                                     uint8_t interlace)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    PutBigEndian32(&ihdr, width);
    PutBigEndian32(&ihdr, height);
    ihdr.insert(ihdr.end(), {8, colourType, 0, 0, interlace});
    PutPngChunk(&png, "IHDR", ihdr);
    return png;
}

// 69 bytes: an RGB header, a few bytes of image data, the end.
inline std::vector<uint8_t> TinyPng(uint32_t width, uint32_t height, uint8_t interlace = 0)
{
    std::vector<uint8_t> png = PngStart(width, height, 2, interlace);
    PutPngChunk(&png, "IDAT", {0x78, 0x9C, 0x63, 0x60, 0x18, 0x05, 0xA3, 0x60, 0x14, 0x0C, 0, 0});
    PutPngChunk(&png, "IEND", {});
    return png;
}

// 51 bytes: a header, then a chunk that claims 2 GB and holds ten bytes.
inline std::vector<uint8_t> HugeChunkPng(const char* type)
{
    std::vector<uint8_t> png = PngStart(100, 100, 2, 0);
    PutPngChunk(&png, type, std::vector<uint8_t>(10, 0x55), 0x7FFFFFF0);
    return png;
}

// A version 5 PCX header claiming `width` x `height` pixels of `planes`
// planes of `bitsPerPlane` bits and `lineBytes` bytes a plane line, then
// `body`.
inline std::vector<uint8_t> ClaimingPcx(int32_t width, int32_t height, int planes,
                                        int bitsPerPlane, int32_t lineBytes,
                                        const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> file(128 + body.size(), 0);
    auto word = [&file](size_t offset, int32_t value) {
        file[offset] = static_cast<uint8_t>(value);
        file[offset + 1] = static_cast<uint8_t>(value >> 8);
    };
    file[0] = 10;  // manufacturer
    file[1] = 5;   // version
    file[2] = 1;   // run-length encoded
    file[3] = static_cast<uint8_t>(bitsPerPlane);
    word(8, width - 1);
    word(10, height - 1);
    word(12, 72);  // dots per inch
    word(14, 72);
    file[65] = static_cast<uint8_t>(planes);
    word(66, lineBytes);
    word(68, 1);  // palette information
    std::copy(body.begin(), body.end(), file.begin() + 128);
    return file;
}

// The same with `bodyBytes` of 0x11 (literal bytes) for the body.
inline std::vector<uint8_t> ClaimingPcx(int32_t width, int32_t height, int planes,
                                        int bitsPerPlane, int32_t lineBytes, size_t bodyBytes)
{
    return ClaimingPcx(width, height, planes, bitsPerPlane, lineBytes,
                       std::vector<uint8_t>(bodyBytes, 0x11));
}

#endif
