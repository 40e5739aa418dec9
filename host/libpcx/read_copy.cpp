#include "read_copy.h"

#include <string.h>

#if defined(__i386__)
#include <immintrin.h>
#define PCX_HAVE_X86_WIDE_COPY 1
#endif

namespace {

const uintptr_t kCacheLine = 64;

#if defined(PCX_HAVE_X86_WIDE_COPY)
// 32 bytes a load and a store, where the processor has them. The C library
// of 32-bit Windows programs copies 16 bytes at a time (wine's, under which
// the 32-bit build is measured, lines the destination up with string moves
// first); 64-bit C libraries copy this way already, so only 32-bit code
// takes this. Counts of at least 32.
__attribute__((target("avx"))) void CopyWide(uint8_t* to, const uint8_t* from, size_t count)
{
    size_t done = 0;
    for (; done + 128 <= count; done += 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + done));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + done + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + done + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + done + 96));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + done), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + done + 32), b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + done + 64), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + done + 96), d);
    }
    for (; done + 32 <= count; done += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + done),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + done)));
    }
    if (done < count) {
        // The last 32 bytes, again over some already copied.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + count - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + count - 32)));
    }
}

bool HaveWideCopy()
{
    static const bool have = __builtin_cpu_supports("avx");
    return have;
}
#endif

}  // namespace

void CopyReadBytes(void* destination, const uint8_t* source, size_t count, size_t following)
{
    if (count == 0) {
        return;  // an empty read may come with no buffer at all
    }
#if defined(PCX_HAVE_X86_WIDE_COPY)
    if (count >= 32 && HaveWideCopy()) {
        CopyWide(static_cast<uint8_t*>(destination), source, count);
    } else {
        memcpy(destination, source, count);
    }
#else
    memcpy(destination, source, count);
#endif
    const size_t ahead = count < following ? count : following;
    if (ahead == 0) {
        return;
    }
    // Every cache line that holds one of the next `ahead` bytes.
    const uintptr_t next = reinterpret_cast<uintptr_t>(source + count);
    const uintptr_t end = next + ahead;
    for (uintptr_t line = next & ~(kCacheLine - 1); line < end; line += kCacheLine) {
        __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
}
