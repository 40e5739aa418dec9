// Pixel assembly: the routines that place decoded bytes of a plane line into
// a row at the host's depth. One routine per file layout, picked once per
// import and called through a pointer.
#ifndef PCXFLT_IMPORT_ASSEMBLE_PROC_H
#define PCXFLT_IMPORT_ASSEMBLE_PROC_H

#include <stdint.h>

#include "fltclipdata.h"

// Places `count` decoded bytes of one plane line, for the byte indices k to
// k + count - 1, into the row. The decoder hands over whole stretches so
// that a run is placed as a block and other bytes as a span:
//   sourceStep 0: a run; source[0] stands for every one of the bytes, and
//                 pendingRunCount is the run's count at byte k (it falls by
//                 one per byte; 0 for a marker of count 0, then count is 1).
//   sourceStep 1: the bytes source[0] to source[count - 1], in order;
//                 pendingRunCount is 0.
// With a bit shift the routine of one plane looks ahead in the input stream
// for the byte that follows each one; for it the decoder hands over the
// stretches exactly as the coded data gives them (sourceStep 1: literal
// bytes consecutive in the coded data), with the stream just past their
// coded bytes and before it advances. A call with count 1 is the placing
// of one decoded byte.
//
// planeIndex: the plane the bytes belong to. bitShift (0 to 7): how many
// bits the row moves towards its start; only AssembleOnePlane uses it, and
// only it uses the record (to look ahead in the stream).
typedef void (*AssembleProc)(FLTCLIPDATA* record, uint8_t* row, const uint8_t* source,
                             int32_t planeIndex, int32_t k, uint8_t bitShift,
                             int32_t pendingRunCount, int32_t count, int32_t sourceStep);

// One plane of any depth: row[k] = byte (moved by bitShift bits).
void AssembleOnePlane(FLTCLIPDATA* record, uint8_t* row, const uint8_t* source, int32_t planeIndex,
                      int32_t k, uint8_t bitShift, int32_t pendingRunCount, int32_t count,
                      int32_t sourceStep);
// Two or four planes of 1 bit into 4-bit pixels: plane p is bit p of the
// pixel; writes row bytes 4k to 4k + 3.
void AssembleNibblePlanes(FLTCLIPDATA* record, uint8_t* row, const uint8_t* source,
                          int32_t planeIndex, int32_t k, uint8_t bitShift, int32_t pendingRunCount,
                          int32_t count, int32_t sourceStep);
// Three planes of 1 bit into 4-bit pixels: plane p is bit p + 1 of the pixel.
void AssembleThreeBitPlanes(FLTCLIPDATA* record, uint8_t* row, const uint8_t* source,
                            int32_t planeIndex, int32_t k, uint8_t bitShift,
                            int32_t pendingRunCount, int32_t count, int32_t sourceStep);
// Three planes of 8 bits into 24-bit pixels: row[3k + planeIndex] = byte.
void AssembleColourPlanes(FLTCLIPDATA* record, uint8_t* row, const uint8_t* source,
                          int32_t planeIndex, int32_t k, uint8_t bitShift, int32_t pendingRunCount,
                          int32_t count, int32_t sourceStep);
// Eight planes of 1 bit into 8-bit pixels: plane p is bit p of the index;
// writes row bytes 8k to 8k + 7.
void AssembleEightBitPlanes(FLTCLIPDATA* record, uint8_t* row, const uint8_t* source,
                            int32_t planeIndex, int32_t k, uint8_t bitShift,
                            int32_t pendingRunCount, int32_t count, int32_t sourceStep);

// The routine for a layout, or null for a layout no routine handles.
AssembleProc ChooseAssembleProc(int32_t planes, int32_t bitsPerPlane);
// Three planes of 8 bits: the layout delivered as 24-bit blue, green, red.
bool IsTrueColourLayout(int32_t planes, int32_t bitsPerPlane);
// Row bytes the layout's routine writes for one scan line (all its planes)
// of bytesPerLine bytes per plane line; 0 when no routine handles it.
int64_t AssembledRowBytes(int32_t planes, int32_t bitsPerPlane, int32_t bytesPerLine);

#endif
