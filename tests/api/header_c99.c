/* The public header as a C99 program sees it: every declaration compiles
 * with all warnings under -std=c99 -pedantic, and the fixed names are
 * there with their types. */
#include <pcxflt/pcx.h>

int pcx_header_compiles_as_c99(void);

int pcx_header_compiles_as_c99(void)
{
    struct pcx_info info;
    enum pcx_format format = PCX_FORMAT_INDEXED8;
    int (*decode)(const void *, size_t, enum pcx_format, void *, size_t, size_t) = pcx_decode;
    int (*encode)(const void *, enum pcx_format, int32_t, int32_t, size_t, const uint8_t *,
                  int32_t, int32_t, void **, size_t *) = pcx_encode;
    const char *(*text)(int) = pcx_strerror;
    void (*release)(void *) = pcx_free;
    int (*describe)(const void *, size_t, struct pcx_info *) = pcx_read_info;
    (void)decode;
    (void)encode;
    (void)text;
    (void)release;
    (void)describe;
    info.palette[0] = 0;
    return (int)sizeof(info.palette) + (int)format + PCX_OK;
}
