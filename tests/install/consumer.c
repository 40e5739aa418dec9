/* A C99 program of libpcx's users, built with pkg-config and cc: decodes a
 * PCX file in the three formats, checks them against a PPM decode of the
 * same file by another program, and encodes the pixels again.
 *   consumer FILE.pcx EXPECTED.ppm */
#include <pcxflt/pcx.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Ends the program on failure instead of returning an error, so main uses the result unchecked.
   The caller owns the buffer and frees it. */
static unsigned char *read_whole_file(const char *path, size_t *size)
{
    FILE *file = fopen(path, "rb");
    unsigned char *data = NULL;
    long length;
    /* The order matters: length is set only once the open and the seek to the end have succeeded,
       and the seek back to the start must come before fread, which would otherwise read from the
       end and get nothing. */
    if (file == NULL || fseek(file, 0, SEEK_END) != 0 || (length = ftell(file)) < 0 ||
        fseek(file, 0, SEEK_SET) != 0) {
        fprintf(stderr, "cannot read %s\n", path);
        exit(1);
    }
    /* The extra byte keeps the request above zero for an empty file. malloc(0) may return NULL,
       which the next line would take for a failure. */
    data = malloc((size_t)length + 1);
    if (data == NULL || fread(data, 1, (size_t)length, file) != (size_t)length) {
        fprintf(stderr, "cannot read %s\n", path);
        exit(1);
    }
    fclose(file);
    *size = (size_t)length;
    return data;
}

/* The pixels of a binary PPM with maximum value 255. */
static const unsigned char *ppm_pixels(const unsigned char *data, size_t size, long *width,
                                       long *height)
{
    long fields[3];
    /* Parsing starts behind the two magic bytes, checked below. */
    size_t at = 2;
    int field;
    if (size < 2 || data[0] != 'P' || data[1] != '6') {
        return NULL;
    }
    for (field = 0; field < 3; ++field) {
        while (at < size && strchr(" \t\r\n", data[at]) != NULL) {
            ++at;
        }
        /* If a byte other than a digit follows the whitespace, such as the # of a comment, the
           field stays 0 and `at` stays put. The later fields then read 0 too, so the maximum is
           not 255 and the header is refused. */
        fields[field] = 0;
        while (at < size && data[at] >= '0' && data[at] <= '9') {
            fields[field] = fields[field] * 10 + (data[at++] - '0');
        }
    }
    /* The size test divides instead of multiplying width by height, so a huge header cannot
       overflow it. The tests before it keep the divisor above zero and size - at - 1 from
       wrapping. For 4 x 2 pixels, 24 raster bytes give 24 / 3 / 4 = 2 rows, which is enough; 23
       give 7 / 4 = 1, which is refused. */
    if (fields[0] <= 0 || fields[2] != 255 || at >= size || (size - at - 1) / 3 / (size_t)fields[0] < (size_t)fields[1]) {
        return NULL;
    }
    *width = fields[0];
    *height = fields[1];
    /* `at` stands on the single whitespace byte after the maximum, so the pixels start one
       further. The result points into data, which therefore has to outlive it: main frees ppm only
       at the end. */
    return data + at + 1;
}

/* Returns only for PCX_OK, so the calls in main can follow each other without tests of their own.
   `what` names the step in the message. */
static void check(int status, const char *what)
{
    if (status != PCX_OK) {
        fprintf(stderr, "%s: %d, %s\n", what, status, pcx_strerror(status));
        exit(1);
    }
}

int main(int argc, char **argv)
{
    size_t pcx_size, ppm_size, pixel_count, i, encoded_size = 0;
    unsigned char *pcx, *ppm, *rgb, *rgba, *indexed, *again;
    const unsigned char *expected;
    void *encoded = NULL;
    struct pcx_info info;
    long width, height;

    if (argc != 3) {
        fprintf(stderr, "usage: consumer FILE.pcx EXPECTED.ppm\n");
        return 2;
    }
    pcx = read_whole_file(argv[1], &pcx_size);
    ppm = read_whole_file(argv[2], &ppm_size);
    expected = ppm_pixels(ppm, ppm_size, &width, &height);
    if (expected == NULL) {
        fprintf(stderr, "%s is not a binary PPM\n", argv[2]);
        return 1;
    }

    check(pcx_read_info(pcx, pcx_size, &info), "pcx_read_info");
    /* The sample has to be an 8-bit image with 256 colours: the loop below looks up indexed bytes
       in the palette, and with 256 entries every byte value has one. */
    if (info.width != width || info.height != height || info.bits_per_pixel != 8 ||
        info.palette_size != 256) {
        fprintf(stderr, "pcx_read_info: %d x %d, %d bits, %d colours\n", (int)info.width,
                (int)info.height, (int)info.bits_per_pixel, (int)info.palette_size);
        return 1;
    }
    pixel_count = (size_t)width * (size_t)height;
    rgb = malloc(pixel_count * 3);
    rgba = malloc(pixel_count * 4);
    indexed = malloc(pixel_count);
    again = malloc(pixel_count * 3);
    if (rgb == NULL || rgba == NULL || indexed == NULL || again == NULL) {
        return 1;
    }

    /* A buffer one byte short is refused before anything is written. */
    if (pcx_decode(pcx, pcx_size, PCX_FORMAT_RGB8, rgb, pixel_count * 3 - 1, (size_t)width * 3) ==
        PCX_OK) {
        fprintf(stderr, "pcx_decode took a buffer one byte short\n");
        return 1;
    }
    check(pcx_decode(pcx, pcx_size, PCX_FORMAT_RGB8, rgb, pixel_count * 3, (size_t)width * 3),
          "pcx_decode RGB8");
    check(pcx_decode(pcx, pcx_size, PCX_FORMAT_RGBA8, rgba, pixel_count * 4, (size_t)width * 4),
          "pcx_decode RGBA8");
    check(pcx_decode(pcx, pcx_size, PCX_FORMAT_INDEXED8, indexed, pixel_count, (size_t)width),
          "pcx_decode INDEXED8");
    /* All three decodes are held against the same PPM pixel. RGB8 and RGBA8 are compared directly,
       with alpha required to be 255, and INDEXED8 through the palette. */
    for (i = 0; i < pixel_count; ++i) {
        /* Palette entries are three bytes each, so index 5 has its colour in bytes 15 to 17. */
        const unsigned char *colour = info.palette + 3 * indexed[i];
        if (memcmp(rgb + 3 * i, expected + 3 * i, 3) != 0 ||
            memcmp(rgba + 4 * i, expected + 3 * i, 3) != 0 || rgba[4 * i + 3] != 255 ||
            memcmp(colour, expected + 3 * i, 3) != 0) {
            fprintf(stderr, "pixel %lu (%lu, %lu) differs from the PPM\n", (unsigned long)i,
                    (unsigned long)(i % (size_t)width), (unsigned long)(i / (size_t)width));
            return 1;
        }
    }

    /* Encoded again at the smallest lossless depth, it decodes the same. */
    check(pcx_encode(indexed, PCX_FORMAT_INDEXED8, info.width, info.height, (size_t)width,
                     info.palette, info.palette_size, 0, &encoded, &encoded_size),
          "pcx_encode");
    /* The result goes into its own buffer and is compared with the PPM, not with the first decode,
       so the round trip is measured against the other program's pixels. */
    check(pcx_decode(encoded, encoded_size, PCX_FORMAT_RGB8, again, pixel_count * 3,
                     (size_t)width * 3),
          "pcx_decode of the encoded file");
    if (memcmp(again, expected, pixel_count * 3) != 0) {
        fprintf(stderr, "the encoded file decodes differently\n");
        return 1;
    }
    /* The library allocated this buffer, so it goes back through pcx_free; the buffers below came
       from malloc here. */
    pcx_free(encoded);
    printf("%ld x %ld pixels as expected in three formats; encoded again in %lu bytes\n", width,
           height, (unsigned long)encoded_size);
    free(again);
    free(indexed);
    free(rgba);
    free(rgb);
    free(ppm);
    free(pcx);
    return 0;
}
