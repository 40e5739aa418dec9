#include "scan_line_decoder.h"

#include <stddef.h>
#include <string.h>

#if defined(__SSE2__) && UINTPTR_MAX == 0xFFFFFFFFu
#include <emmintrin.h>
#endif

#include "decoder_level.h"
#include "pcx_format.h"

namespace {

// The m bytes (1 to 63) of a run at out, nothing past them. 32-bit code
// fills them with two overlapping stores of the largest size that fits
// (four of 16 for the longest runs): the 32-bit system libraries' memset,
// wine's among them, stores 32 bits at a time.
inline void FillRunBytes(uint8_t* out, uint8_t value, int32_t m)
{
#if defined(__SSE2__) && UINTPTR_MAX == 0xFFFFFFFFu
    const __m128i bytes = _mm_set1_epi8(static_cast<char>(value));
    if (m >= 16) {
        if (m > 32) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), bytes);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + m - 32), bytes);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + m - 16), bytes);
    } else if (m >= 8) {
        _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(bytes));
        _mm_storel_pi(reinterpret_cast<__m64*>(out + m - 8), _mm_castsi128_ps(bytes));
    } else if (m >= 4) {
        const uint32_t word = value * 0x01010101u;
        memcpy(out, &word, 4);
        memcpy(out + m - 4, &word, 4);
    } else {
        out[0] = value;
        out[m / 2] = value;
        out[m - 1] = value;
    }
#else
    memset(out, value, static_cast<size_t>(m));
#endif
}

// Whether the window routines may decode anything from `code` with `left`
// bytes of the line to go: a run that reaches the line's end they always
// leave to the decoder (the line's last code is the decoder's), but only
// after a call and a look at its window. 32-bit code spares them both,
// which cost it more: every line of a flat image ends so.
inline bool WindowsMayTake(uint8_t code, int32_t left)
{
#if UINTPTR_MAX == 0xFFFFFFFFu
    return code < PCX_RUN_MARKER || (code & PCX_RUN_COUNT_MASK) < left;
#else
    (void)code;
    (void)left;
    return true;
#endif
}

// The next coded byte when the buffer is used up: the stream refills it
// (or, when the host has nothing, yields 0 and asks again next time).
__attribute__((noinline)) uint8_t RefillAndTake(ScanLineDecoder* decoder)
{
    PcxInputStream* stream = decoder->Stream;
    stream->Position = decoder->Position;
    const uint8_t byte = stream->ReadByte();
    decoder->Position = stream->Position;
    decoder->Count = stream->Count;
    return byte;
}

inline uint8_t NextCodedByte(ScanLineDecoder* decoder)
{
    if (decoder->Position < decoder->Count) {
        return decoder->Buffer[decoder->Position++];
    }
    return RefillAndTake(decoder);
}

// The data byte that the coded bytes at the read position stand for,
// without consuming them: the next byte, or the one after it when the next
// is a run marker. Inside the buffer this is a plain look; at its edge the
// stream reads on and then steps back, reloading through SeekProc, so that
// it yields the same bytes again afterwards. One-plane rows with a bit
// shift take this look after every code, as the byte-at-a-time protocol does.
uint8_t PeekNextDataByte(ScanLineDecoder* decoder)
{
    const int32_t position = decoder->Position;
    if (position >= 1 && position < decoder->Count) {
        const uint8_t next = decoder->Buffer[position];
        if (next < PCX_RUN_MARKER) {
            return next;
        }
        if (position + 1 < decoder->Count) {
            return decoder->Buffer[position + 1];
        }
    }
    PcxInputStream* stream = decoder->Stream;
    stream->Position = position;
    int32_t taken = 1;
    uint8_t next = stream->ReadByte();
    if (next >= PCX_RUN_MARKER) {
        next = stream->ReadByte();
        taken = 2;
    }
    stream->StepBack(taken + 1);
    stream->Position += 1;
    decoder->Position = stream->Position;
    decoder->Count = stream->Count;
    return next;
}

// The next n decoded bytes into out. With `following` (one-plane rows with
// a bit shift) every code is followed by the look at the data byte after
// it, and *following gets the one after the last byte.
void DecodeBytes(ScanLineDecoder* decoder, uint8_t* out, int32_t n, uint8_t* following)
{
    const bool looks = following != nullptr;
    int32_t k = 0;
    while (k < n) {
        if (decoder->PendingRunCount > 0) {
            // A run that came from the line before, or one this line started.
            const int32_t left = n - k;
            const int32_t m = decoder->PendingRunCount < left ? decoder->PendingRunCount : left;
            FillRunBytes(out + k, decoder->LookAhead, m);
            k += m;
            decoder->PendingRunCount -= m;
            if (decoder->PendingRunCount > 0) {
                if (looks) {
                    *following = decoder->LookAhead;  // the run goes on
                }
                break;
            }
            if (looks) {
                const uint8_t next = PeekNextDataByte(decoder);
                if (k == n) {
                    *following = next;
                }
            }
            decoder->LookAhead = NextCodedByte(decoder);
            continue;
        }
        // The look-ahead is the first byte of a code, taken from the buffer
        // just before the read position.
        if (n - k >= decoder->Windows.DecodeLineLeft && decoder->Position >= 1 &&
            decoder->Count - decoder->Position >= decoder->Windows.DecodeReach - 1 &&
            WindowsMayTake(decoder->LookAhead, n - k)) {
            const int32_t start = decoder->Position - 1;
            const int32_t before = k;
            const int32_t next = decoder->Windows.Decode(decoder->Buffer, start, decoder->Count, out, &k, n);
            if (next != start || k != before) {
                decoder->Position = next + 1;
                decoder->LookAhead = decoder->Buffer[next];
                continue;
            }
        }
        const uint8_t code = decoder->LookAhead;
        if (code < PCX_RUN_MARKER) {
            // This literal and those after it in the buffer, up to the line's end.
            out[k++] = code;
            // In locals: the stores to `out` might otherwise be taken to
            // change the decoder's fields, reloaded and stored per byte.
            const uint8_t* const buffer = decoder->Buffer;
            int32_t position = decoder->Position;
            int32_t end = decoder->Count;
            if (end - position > n - k) {
                end = position + (n - k);
            }
            while (position < end && buffer[position] < PCX_RUN_MARKER) {
                out[k++] = buffer[position++];
            }
            decoder->Position = position;
            // Every literal but the last was followed by another in the buffer.
            if (looks) {
                const uint8_t next = PeekNextDataByte(decoder);
                if (k == n) {
                    *following = next;
                }
            }
            decoder->LookAhead = NextCodedByte(decoder);
            continue;
        }
        decoder->PendingRunCount = code & PCX_RUN_COUNT_MASK;
        decoder->LookAhead = NextCodedByte(decoder);
        if (decoder->PendingRunCount == 0) {
            // A marker of count 0 gives its data byte once.
            out[k++] = decoder->LookAhead;
            if (looks) {
                const uint8_t next = PeekNextDataByte(decoder);
                if (k == n) {
                    *following = next;
                }
            }
            decoder->LookAhead = NextCodedByte(decoder);
        }
    }
}

}  // namespace

int64_t ScanLineStoreBytes(const PcxState* state)
{
    const PixelLayout layout = LayoutOf(state->Planes, state->BitsPerPlane);
    if (PlacementFor(layout) == nullptr || state->BytesPerLine <= 0) {
        return 0;
    }
    return static_cast<int64_t>(state->Planes) * state->BytesPerLine;
}

bool StartScanLineDecoder(ScanLineDecoder* decoder, const PcxState* state, uint32_t bitShift,
                          uint8_t* lineStore)
{
    memset(decoder, 0, sizeof(*decoder));
    decoder->Stream = state->Stream;
    decoder->BytesPerLine = state->BytesPerLine > 0 ? state->BytesPerLine : 0;
    decoder->Planes = state->Planes;
    decoder->Layout = LayoutOf(state->Planes, state->BitsPerPlane);
    decoder->Place = PlacementFor(decoder->Layout);
    decoder->BitShift = bitShift & 7u;
    const DecoderLevel level = ActiveDecoderLevel();
    decoder->Windows = WindowRoutinesFor(level);
    if (decoder->Layout == PixelLayout::ColourPlanes) {
        decoder->Place = ColourPlacementFor(level);
    }
    if (decoder->Layout == PixelLayout::None || state->Stream == nullptr ||
        state->Stream->Buffer == nullptr) {
        return false;
    }
    decoder->Lines = lineStore;
    PcxInputStream* stream = state->Stream;
    stream->SeekAndFill(stream->StartOffset + PCX_HEADER_SIZE, 0);
    decoder->Buffer = stream->Buffer;
    decoder->Count = stream->Count;
    // A failed refill leaves Buffer[0] at 0, so the look-ahead is then 0.
    decoder->LookAhead = stream->Buffer[0];
    decoder->Position = 1;
    decoder->PendingRunCount = 0;
    return true;
}

void DecodeScanLine(ScanLineDecoder* decoder, uint8_t* row)
{
    const int32_t bytesPerLine = decoder->BytesPerLine;
    if (decoder->Layout == PixelLayout::OnePlane) {
        if (decoder->BitShift == 0) {
            DecodeBytes(decoder, row, bytesPerLine, nullptr);
            return;
        }
        uint8_t following = 0;
        DecodeBytes(decoder, row, bytesPerLine, &following);
        ShiftOnePlaneRow(row, bytesPerLine, following, decoder->BitShift);
        return;
    }
    for (int32_t plane = 0; plane < decoder->Planes; ++plane) {
        DecodeBytes(decoder, decoder->Lines + static_cast<size_t>(plane) * bytesPerLine,
                    bytesPerLine, nullptr);
    }
    decoder->Place(row, decoder->Lines, bytesPerLine, decoder->Planes);
    if (decoder->BitShift == 4 &&
        (decoder->Layout == PixelLayout::NibblePlanes || decoder->Layout == PixelLayout::ThreeBitPlanes)) {
        MoveRowByOnePixel(row, AssembledRowBytes(decoder->Layout, bytesPerLine));
    }
}

void SkipScanLines(ScanLineDecoder* decoder, int32_t rows)
{
    const int64_t lines = static_cast<int64_t>(rows) * decoder->Planes;
    if (lines <= 0 || decoder->BytesPerLine <= 0) {
        return;
    }
    // Runs go on across line ends exactly as in decoding, so the lines are
    // passed over as one stretch of decoded bytes.
    SkipDecodedBytes(decoder, lines * decoder->BytesPerLine);
}

void DecodeScanLineColumns(ScanLineDecoder* decoder, uint8_t* row, int32_t first, int32_t count)
{
    const int32_t bytesPerLine = decoder->BytesPerLine;
    const bool onePlane = decoder->Layout == PixelLayout::OnePlane && decoder->BitShift == 0;
    if ((!onePlane && decoder->Layout != PixelLayout::ColourPlanes) || first < 0 || count < 0 ||
        first > bytesPerLine || count > bytesPerLine - first) {
        DecodeScanLine(decoder, row);
        return;
    }
    const int32_t after = bytesPerLine - first - count;
    if (onePlane) {
        SkipDecodedBytes(decoder, first);
        DecodeBytes(decoder, row + first, count, nullptr);
        SkipDecodedBytes(decoder, after);
        return;
    }
    // The planes' parts side by side in the line store, placed as lines of
    // their length at the first column's place in the row.
    for (int32_t plane = 0; plane < decoder->Planes; ++plane) {
        SkipDecodedBytes(decoder, first);
        DecodeBytes(decoder, decoder->Lines + static_cast<size_t>(plane) * count, count, nullptr);
        SkipDecodedBytes(decoder, after);
    }
    decoder->Place(row + static_cast<size_t>(first) * decoder->Planes, decoder->Lines, count,
                   decoder->Planes);
}

void SkipDecodedBytes(ScanLineDecoder* decoder, int64_t remaining)
{
    while (remaining > 0) {
        if (decoder->PendingRunCount > 0) {
            if (decoder->PendingRunCount > remaining) {
                decoder->PendingRunCount -= static_cast<int32_t>(remaining);
                break;
            }
            remaining -= decoder->PendingRunCount;
            decoder->PendingRunCount = 0;
            decoder->LookAhead = NextCodedByte(decoder);
            continue;
        }
        if (decoder->Position >= 1 && decoder->Count - decoder->Position >= decoder->Windows.SkipReach - 1) {
            const int32_t start = decoder->Position - 1;
            const int32_t next = decoder->Windows.Skip(decoder->Buffer, start, decoder->Count, &remaining);
            if (next != start) {
                decoder->Position = next + 1;
                decoder->LookAhead = decoder->Buffer[next];
                continue;
            }
        }
        const uint8_t code = decoder->LookAhead;
        if (code < PCX_RUN_MARKER) {
            --remaining;
            decoder->LookAhead = NextCodedByte(decoder);
            continue;
        }
        decoder->PendingRunCount = code & PCX_RUN_COUNT_MASK;
        decoder->LookAhead = NextCodedByte(decoder);
        if (decoder->PendingRunCount == 0) {
            // Count 0 stands for its data byte once, as in decoding.
            --remaining;
            decoder->LookAhead = NextCodedByte(decoder);
        }
    }
}

void FinishScanLineDecoder(ScanLineDecoder* decoder)
{
    if (decoder->Stream != nullptr && decoder->Buffer != nullptr) {
        decoder->Stream->Position = decoder->Position;
    }
}
