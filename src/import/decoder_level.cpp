#include "decoder_level.h"

#if defined(__SSE2__)
#include <cpuid.h>
#endif

namespace {

// -1 while no ceiling is set. Written by tests before imports run; read
// once per import.
int32_t g_ceiling = -1;
// -1 until the processor has been asked. Any thread may ask and store the
// same answer (no guarded static: that would reach the C++ runtime).
int32_t g_supported = -1;

#if defined(__SSE2__)
// The processor's level by cpuid; the 256-bit registers also need the
// system to save them (OSXSAVE and XCR0's SSE and AVX state bits).
DecoderLevel ProcessorLevel()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (edx & bit_SSE2) == 0) {
        return DecoderLevel::Plain;
    }
    if ((ecx & bit_SSSE3) == 0) {
        return DecoderLevel::Sse2;
    }
    // The 256-bit skip counts markers with popcnt.
    const unsigned int avxAndXsave = bit_AVX | bit_OSXSAVE | bit_POPCNT;
    if ((ecx & avxAndXsave) != avxAndXsave) {
        return DecoderLevel::Ssse3;
    }
    unsigned int xcr0Low = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 6u) != 6u || __get_cpuid_max(0, nullptr) < 7) {
        return DecoderLevel::Ssse3;
    }
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    // The 256-bit code clears bits with BMI1's instructions.
    const unsigned int avx2AndBmi = bit_AVX2 | bit_BMI;
    return (ebx & avx2AndBmi) == avx2AndBmi ? DecoderLevel::Avx2 : DecoderLevel::Ssse3;
}
#endif

}  // namespace

DecoderLevel SupportedDecoderLevel()
{
#if defined(__SSE2__)
    int32_t level = __atomic_load_n(&g_supported, __ATOMIC_RELAXED);
    if (level < 0) {
        level = static_cast<int32_t>(ProcessorLevel());
        __atomic_store_n(&g_supported, level, __ATOMIC_RELAXED);
    }
    return static_cast<DecoderLevel>(level);
#else
    // Built without the x86 vector code.
    return DecoderLevel::Plain;
#endif
}

DecoderLevel ActiveDecoderLevel()
{
    const DecoderLevel supported = SupportedDecoderLevel();
    const int32_t ceiling = __atomic_load_n(&g_ceiling, __ATOMIC_RELAXED);
    if (ceiling >= 0 && ceiling < static_cast<int32_t>(supported)) {
        return static_cast<DecoderLevel>(ceiling);
    }
    return supported;
}

void SetDecoderLevelCeiling(DecoderLevel ceiling)
{
    __atomic_store_n(&g_ceiling, static_cast<int32_t>(ceiling), __ATOMIC_RELAXED);
}

void ClearDecoderLevelCeiling()
{
    __atomic_store_n(&g_ceiling, -1, __ATOMIC_RELAXED);
}
