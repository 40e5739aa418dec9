/*
 * libpcx: reading and writing PCX images through the PCX filter.
 *
 * The library is a host of the filter library: it loads the filter (found
 * beside libpcx itself, or in the folder pcxflt/ beside it) and drives it
 * through its one entry point, so every guarantee of the filter holds here.
 * Callers never see the filter's record.
 *
 * Two levels:
 *  - one call: pcx_read_info, pcx_decode (also a region of the image or the
 *    whole image scaled), pcx_decode_alloc, pcx_encode (to memory, a
 *    callback or a FILE*);
 *  - contexts: a pcx_decoder reads from memory, from read/seek callbacks or
 *    from a FILE*, decodes the whole image, a region or a scaled copy, and
 *    hands the rows out one at a time, with progress and cancellation; a
 *    pcx_encoder writes an image to memory, a callback or a FILE*.
 *
 * Every function that returns int returns PCX_OK (0) or a negative status;
 * pcx_strerror gives its sentence. Decoding and encoding distinct images
 * from several threads at once is safe; one context is used by one thread
 * at a time (pcx_decoder_cancel and pcx_encoder_cancel excepted).
 *
 * Threads of its own: a whole image decoded from memory into the caller's
 * buffer (pcx_decode, pcx_decode_alloc, and pcx_decoder_decode of a
 * context on memory with no progress callback), 2 MiB of output or more,
 * is decoded in horizontal bands at once, one band a thread (up to 4, no
 * more than the processors the process may use), with the same pixels
 * and status as on one thread; a file that does not decode cleanly is
 * decoded once more on the calling thread. Otherwise a large image of
 * palette indices (1 to 8 bits per pixel) to PCX_FORMAT_RGB8 or
 * PCX_FORMAT_RGBA8 into the caller's buffer (also pcx_decode_region and
 * pcx_decode_scaled), a MiB of output or more, may look up the colours and
 * write the buffer from one more thread while the calling thread decodes,
 * when the process may use a second processor. Those threads have ended
 * when the call returns, whatever the outcome; callbacks (progress, rows,
 * reads) are always called on the calling thread, and
 * pcx_decoder_decode_rows never adds a thread. pcx_set_threads(1), or
 * pcx_decoder_set_threads(d, 1) for one context, keeps all work on the
 * calling thread.
 *
 * Rows are top row first. PCX_FORMAT_RGB8 gives 3 bytes a pixel (red,
 * green, blue), PCX_FORMAT_RGBA8 4 (alpha 255), PCX_FORMAT_INDEXED8 one
 * palette index a byte (images of 1, 2, 4 or 8 bits per pixel only).
 */
#ifndef PCXFLT_PCX_H
#define PCXFLT_PCX_H

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(PCX_BUILDING_LIBRARY)
#define PCX_API __declspec(dllexport)
#else
#define PCX_API __declspec(dllimport)
#endif
#else
#define PCX_API __attribute__((visibility("default")))
#endif

enum pcx_format { PCX_FORMAT_RGB8 = 1, PCX_FORMAT_RGBA8 = 2, PCX_FORMAT_INDEXED8 = 3 };

enum pcx_status {
    PCX_OK = 0,
    PCX_ERROR_NOT_PCX = -1,          /* not a PCX file the filter reads */
    PCX_ERROR_CUT_SHORT = -2,        /* the file ends before its image does */
    PCX_ERROR_NO_MEMORY = -3,        /* not enough memory */
    PCX_ERROR_CALLBACK = -4,         /* a callback of the caller stopped the work */
    PCX_ERROR_BUFFER_TOO_SMALL = -5, /* pixels_size below stride x height, or stride below a row */
    PCX_ERROR_ARGUMENT = -6,         /* a null pointer, a zero or negative size, an unknown
                                        format, a region outside the image, ... */
    PCX_ERROR_UNSUPPORTED = -7,      /* the image cannot be given in this form: a true-colour
                                        image as palette indices, a depth no import handles */
    PCX_ERROR_DEPTH = -8,            /* pcx_encode: the image does not fit the depth asked */
    PCX_ERROR_CANCELLED = -9,        /* cancelled (pcx_decoder_cancel, a cancel flag) */
    PCX_ERROR_READ = -10,            /* the input could not be read or positioned */
    PCX_ERROR_WRITE = -11,           /* the output could not be written */
    PCX_ERROR_FILTER = -12,          /* the filter library could not be loaded or started */
    PCX_ERROR_STATE = -13,           /* a context used out of order (no input, no image) */
    PCX_ERROR_TOO_LARGE = -14        /* more pixels than this process can address */
};

/* pcx_info.flags */
#define PCX_INFO_NO_PALETTE 1u /* an 8-bit file without its 256-colour palette: colours black */

struct pcx_info {
    int32_t width, height;
    int32_t bits_per_pixel;       /* depth of the rows the filter delivers: 1, 2, 4, 8 or 24 */
    int32_t palette_size;         /* 0 for true colour */
    uint8_t palette[256 * 3];     /* red, green, blue; unused entries 0 */
    int32_t x_dpi, y_dpi;
    int32_t version, planes, bits_per_plane, bytes_per_line;   /* the file's own layout */
    /* more fields may follow in later versions */
    int32_t encoding;             /* 1 run-length encoded, 0 not */
    int32_t left, top;            /* the header's window origin (Xmin, Ymin) */
    uint32_t flags;               /* PCX_INFO_... */
};

/* Never null; 0 is PCX_OK. */
PCX_API const char *pcx_strerror(int status);

/* Bytes of one row of `width` pixels in `format` (0 when out of range). */
PCX_API size_t pcx_row_size(enum pcx_format format, int32_t width);

PCX_API int pcx_read_info(const void *data, size_t size, struct pcx_info *info);

/* The whole image, top row first. pixels_size below stride x height, or a
 * stride below the row, is refused before any work. A cut-short file gives
 * PCX_ERROR_CUT_SHORT with the rows before the cut filled. */
PCX_API int pcx_decode(const void *data, size_t size, enum pcx_format format,
                       void *pixels, size_t pixels_size, size_t stride);
/* The rectangle of `width` x `height` pixels from column `left`, row `top`;
 * it must lie inside the image. */
PCX_API int pcx_decode_region(const void *data, size_t size, enum pcx_format format,
                              int32_t left, int32_t top, int32_t width, int32_t height,
                              void *pixels, size_t pixels_size, size_t stride);
/* The whole image scaled to `width` x `height` (nearest neighbour), at most
 * 65536 pixels a side. */
PCX_API int pcx_decode_scaled(const void *data, size_t size, enum pcx_format format,
                              int32_t width, int32_t height,
                              void *pixels, size_t pixels_size, size_t stride);
/* The whole image in memory that the library allocates (rows packed); free
 * it with pcx_free. `info` may be null. */
PCX_API int pcx_decode_alloc(const void *data, size_t size, enum pcx_format format,
                             struct pcx_info *info, void **pixels, size_t *pixels_size);

/* A PCX file in memory (free it with pcx_free). depth 0 picks the smallest
 * depth that holds the image's colours exactly: 1 for black and white, 4
 * for up to 16 colours, 8 for up to 256, else 24. A depth the image cannot
 * hold is refused (PCX_ERROR_DEPTH), never changed. palette_rgb and
 * palette_size (1 to 256) are needed for PCX_FORMAT_INDEXED8 only; alpha is
 * dropped (PCX has none). Width and height from 1 to 65536, and 65534 at
 * most at 8 and 24 bits. */
PCX_API int pcx_encode(const void *pixels, enum pcx_format format, int32_t width, int32_t height,
                       size_t stride, const uint8_t *palette_rgb, int32_t palette_size,
                       int32_t depth /* 0 = smallest lossless, or 1, 4, 8, 24 */,
                       void **out, size_t *out_size);

/* Receives the file's bytes in order; returns 0 when they were written. */
typedef int (*pcx_write_fn)(void *user, const void *data, size_t size);

PCX_API int pcx_encode_to_callback(const void *pixels, enum pcx_format format, int32_t width,
                                   int32_t height, size_t stride, const uint8_t *palette_rgb,
                                   int32_t palette_size, int32_t depth, pcx_write_fn write,
                                   void *user);
PCX_API int pcx_encode_to_file(const void *pixels, enum pcx_format format, int32_t width,
                               int32_t height, size_t stride, const uint8_t *palette_rgb,
                               int32_t palette_size, int32_t depth, FILE *file);

/* Frees what the library allocated for the caller; null is harmless. */
PCX_API void pcx_free(void *memory);

/* Threads one call may use, for the whole process (contexts that set none
 * of their own included): 0 (the default) lets the library choose, 1 keeps
 * all work on the calling thread, more is an upper bound (a decoding in
 * bands uses one thread a band, up to 4 when the library chooses).
 * Negative is refused. Safe to call from any thread; a
 * call already running keeps the setting it started with. */
PCX_API int pcx_set_threads(int threads);

/* ---- Progress and cancellation ---- */

/* Called as the work goes on, percent from 0 to 100; nonzero stops it
 * (PCX_ERROR_CALLBACK). */
typedef int (*pcx_progress_fn)(void *user, int percent);

/* ---- The decoder context ---- */

typedef struct pcx_decoder pcx_decoder;

/* Reads up to `size` bytes; returns how many (0 at the end of the input) or
 * PCX_READ_ERROR. */
typedef size_t (*pcx_read_fn)(void *user, void *buffer, size_t size);
#define PCX_READ_ERROR ((size_t)-1)
/* Moves the input as fseek does (origin PCX_SEEK_SET, _CUR or _END);
 * returns the new position from the start, or -1. */
typedef int64_t (*pcx_seek_fn)(void *user, int64_t offset, int origin);
#define PCX_SEEK_SET 0
#define PCX_SEEK_CUR 1
#define PCX_SEEK_END 2
/* One row of the delivered image, y counted from its top; nonzero stops
 * the decoding (PCX_ERROR_CALLBACK). */
typedef int (*pcx_row_fn)(void *user, int32_t y, const void *row, size_t row_size);

/* Null when there is no memory. */
PCX_API pcx_decoder *pcx_decoder_new(void);
PCX_API void pcx_decoder_free(pcx_decoder *decoder);

/* The input: one of the three. Memory and the FILE* stay the caller's and
 * must outlive the decoding; the FILE* must be able to seek. */
PCX_API int pcx_decoder_set_memory(pcx_decoder *decoder, const void *data, size_t size);
PCX_API int pcx_decoder_set_callbacks(pcx_decoder *decoder, pcx_read_fn read, pcx_seek_fn seek,
                                      void *user);
PCX_API int pcx_decoder_set_file(pcx_decoder *decoder, FILE *file);

/* What to deliver: the whole image (the default), a rectangle inside it,
 * or the whole image scaled. Each call replaces the one before. */
PCX_API int pcx_decoder_set_whole(pcx_decoder *decoder);
PCX_API int pcx_decoder_set_region(pcx_decoder *decoder, int32_t left, int32_t top,
                                   int32_t width, int32_t height);
PCX_API int pcx_decoder_set_scale(pcx_decoder *decoder, int32_t width, int32_t height);
/* Nonzero: a cut-short file is decoded to its end with the missing part as
 * the filter decodes it (palette index 0, black), and still ends with
 * PCX_ERROR_CUT_SHORT. Zero (the default): decoding stops at the first row
 * after the input ended. A file far too short for its image is refused
 * before decoding either way. */
PCX_API int pcx_decoder_set_partial(pcx_decoder *decoder, int partial);
/* As pcx_set_threads, for this context alone (it then ignores the
 * process's setting). */
PCX_API int pcx_decoder_set_threads(pcx_decoder *decoder, int threads);
/* Percent of the rows decoded, on the calling thread; with a thread of the
 * library's own, the last rows reach the buffer before the call returns. */
PCX_API int pcx_decoder_set_progress(pcx_decoder *decoder, pcx_progress_fn progress, void *user);
/* A flag the caller sets to nonzero to cancel, e.g. from a signal handler;
 * the work then ends promptly with PCX_ERROR_CANCELLED. Null removes it. */
PCX_API int pcx_decoder_set_cancel_flag(pcx_decoder *decoder, const volatile sig_atomic_t *flag);
/* Cancels the decoding now running on the context, from any thread or a
 * signal handler; async-signal-safe. Cleared when the next one starts. */
PCX_API void pcx_decoder_cancel(pcx_decoder *decoder);

/* Describes the image (without decoding it). */
PCX_API int pcx_decoder_read_info(pcx_decoder *decoder, struct pcx_info *info);
/* Width and height of what the decoding delivers (the region or scale). */
PCX_API int pcx_decoder_output_size(pcx_decoder *decoder, int32_t *width, int32_t *height);
/* Decodes and hands each row to `row` as soon as it is made, top row first. */
PCX_API int pcx_decoder_decode_rows(pcx_decoder *decoder, enum pcx_format format, pcx_row_fn row,
                                    void *user);
/* Decodes into the caller's buffer, as pcx_decode does. */
PCX_API int pcx_decoder_decode(pcx_decoder *decoder, enum pcx_format format, void *pixels,
                               size_t pixels_size, size_t stride);

/* ---- The encoder context ---- */

typedef struct pcx_encoder pcx_encoder;

PCX_API pcx_encoder *pcx_encoder_new(void);
PCX_API void pcx_encoder_free(pcx_encoder *encoder);
/* The image to write (not copied: it must outlive the encoding), as for
 * pcx_encode. */
PCX_API int pcx_encoder_set_image(pcx_encoder *encoder, const void *pixels, enum pcx_format format,
                                  int32_t width, int32_t height, size_t stride,
                                  const uint8_t *palette_rgb, int32_t palette_size);
/* 0 (the smallest lossless, the default), 1, 4, 8 or 24. */
PCX_API int pcx_encoder_set_depth(pcx_encoder *encoder, int32_t depth);
/* Dots per inch written in the header, 1 to 65535; 0 and 0 (the default)
 * let the filter take the screen's. */
PCX_API int pcx_encoder_set_resolution(pcx_encoder *encoder, int32_t x_dpi, int32_t y_dpi);
PCX_API int pcx_encoder_set_progress(pcx_encoder *encoder, pcx_progress_fn progress, void *user);
PCX_API int pcx_encoder_set_cancel_flag(pcx_encoder *encoder, const volatile sig_atomic_t *flag);
PCX_API void pcx_encoder_cancel(pcx_encoder *encoder);
PCX_API int pcx_encoder_encode_to_memory(pcx_encoder *encoder, void **out, size_t *out_size);
PCX_API int pcx_encoder_encode_to_callback(pcx_encoder *encoder, pcx_write_fn write, void *user);
PCX_API int pcx_encoder_encode_to_file(pcx_encoder *encoder, FILE *file);
/* The depth the last encoding wrote (1, 4, 8 or 24), 0 before any. */
PCX_API int32_t pcx_encoder_depth(const pcx_encoder *encoder);

#ifdef __cplusplus
}
#endif

#endif /* PCXFLT_PCX_H */
