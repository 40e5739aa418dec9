/*
 * Decodes run-length coded plane lines one byte at a time and places each byte in the row, or
 * passes over whole rows without output. ReferenceStart must come first; after it, decoding and
 * skipping share lookAhead, the byte already taken from the stream, and pending, the repeats of it
 * still to deliver. Because both outlive a call, a run may cross plane lines and rows, and lines
 * have to be taken in file order.
 */
#include "reference_decoder.h"

#include "pcx_state.h"

namespace {

PcxInputStream* StreamOf(FLTCLIPDATA* record)
{
    return GetPcxState(record)->Stream;
}

uint8_t NextByte(FLTCLIPDATA* record)
{
    return StreamOf(record)->ReadByte();
}

void AssembleByte(FLTCLIPDATA* record, ReferenceLayout layout, uint8_t* row, uint8_t source,
                  int32_t plane, int32_t k, uint8_t shift, int32_t pending)
{
    switch (layout) {
    case ReferenceLayout::OnePlane: {
        if (shift == 0) {
            row[k] = source;
            return;
        }
        // With two or more repeats pending, the following byte is the same one. Otherwise it is
        // peeked from the stream, through a marker if one is there. The line end is not checked,
        // so the last byte of a row takes its low bits from the next line.
        uint8_t next = source;
        if (pending < 2) {
            PcxInputStream* stream = StreamOf(record);
            int32_t read = 1;
            next = stream->ReadByte();
            if (next >= 0xC0) {
                next = stream->ReadByte();
                read = 2;
            }
            // The position ends where it began: after a marker two bytes were read, so it goes
            // back three and forward one.
            stream->StepBack(read + 1);
            stream->Position += 1;
        }
        // With shift 3, source 0x0F and next 0x81 give 0x78 | 0x04 = 0x7C.
        row[k] = static_cast<uint8_t>((source << shift) | (next >> (8 - shift)));
        return;
    }
    case ReferenceLayout::NibblePlanes:
    case ReferenceLayout::ThreeBitPlanes: {
        const int32_t extra = layout == ReferenceLayout::ThreeBitPlanes ? 1 : 0;
        for (int32_t i = 0; i < 4; ++i) {
            uint8_t& target = row[4 * k + i];
            // Plane 0 clears the target and later planes only add bits, so plane 0 has to be
            // decoded first.
            if (plane == 0) {
                target = 0;
            }
            if (source & (1 << (7 - 2 * i))) {
                target = static_cast<uint8_t>(target | (1 << (4 + plane + extra)));
            }
            if (source & (1 << (6 - 2 * i))) {
                target = static_cast<uint8_t>(target | (1 << (plane + extra)));
            }
        }
        return;
    }
    case ReferenceLayout::ColourPlanes:
        // planeIndex alone picks the byte within the pixel, so the caller sets the colour order.
        row[3 * k + plane] = source;
        return;
    case ReferenceLayout::EightBitPlanes:
        for (int32_t i = 0; i < 8; ++i) {
            uint8_t& target = row[8 * k + i];
            if (plane == 0) {
                target = 0;
            }
            if (source & (1 << (7 - i))) {
                target = static_cast<uint8_t>(target | (1 << plane));
            }
        }
        return;
    }
}

}  // namespace

void ReferenceStart(FLTCLIPDATA* record, ReferenceDecoder* decoder)
{
    PcxInputStream* stream = StreamOf(record);
    stream->SeekAndFill(stream->StartOffset + 128, 0);
    decoder->lookAhead = stream->Buffer[0];
    // Buffer[0] is now held in lookAhead, so the next read has to start at index 1.
    stream->Position = 1;
    decoder->pending = 0;
}

void ReferenceDecodeLine(FLTCLIPDATA* record, ReferenceDecoder* decoder, ReferenceLayout layout,
                         uint8_t* row, int32_t planeIndex, uint8_t bitShift)
{
    const int32_t bytesPerLine = GetPcxState(record)->BytesPerLine;
    for (int32_t k = 0; k < bytesPerLine; ++k) {
        // A byte is a marker only when no run is pending; the data byte of a run may itself be
        // 0xC0 or more. A count of 0 leaves pending at 0, and the data byte is then placed once as
        // a literal.
        if (decoder->pending == 0 && decoder->lookAhead >= 0xC0) {
            decoder->pending = decoder->lookAhead & 0x3F;
            decoder->lookAhead = NextByte(record);
        }
        AssembleByte(record, layout, row, decoder->lookAhead, planeIndex, k, bitShift,
                     decoder->pending);
        if (decoder->pending == 0) {
            decoder->lookAhead = NextByte(record);
        } else if (--decoder->pending == 0) {
            decoder->lookAhead = NextByte(record);
        }
    }
}

void ReferenceSkip(FLTCLIPDATA* record, ReferenceDecoder* decoder, int32_t rows)
{
    const PcxState* state = GetPcxState(record);
    // Widened before multiplying, so that rows x Planes cannot overflow 32 bits.
    const int64_t lines = static_cast<int64_t>(rows) * state->Planes;
    for (int64_t line = 0; line < lines; ++line) {
        int32_t n = 0;
        while (n < state->BytesPerLine) {
            if (decoder->pending == 0 && decoder->lookAhead < 0xC0) {
                ++n;
                decoder->lookAhead = NextByte(record);
                continue;
            }
            if (decoder->pending == 0) {
                decoder->pending = decoder->lookAhead & 0x3F;
                decoder->lookAhead = NextByte(record);
                if (decoder->pending == 0) {
                    ++n;
                    decoder->lookAhead = NextByte(record);
                    continue;
                }
            }
            // A run longer than the line keeps its remainder and its data byte: with 4 bytes per
            // line, n = 3 and 5 pending, one is used and 4 stay for the next line. A run that ends
            // exactly at the line end takes the other branch, which fetches the next byte at once,
            // as decoding does.
            if (n + decoder->pending > state->BytesPerLine) {
                decoder->pending -= state->BytesPerLine - n;
                n = state->BytesPerLine;
            } else {
                n += decoder->pending;
                decoder->pending = 0;
                decoder->lookAhead = NextByte(record);
            }
        }
    }
}
