#include "HWIDInformation.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

TCPUID GetCPUID1()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
#if defined(__i386__) || defined(__x86_64__)
    // Leaf 1 has no sub-leaves, so ECX is not set beforehand.
    __cpuid(1, eax, ebx, ecx, edx);
#endif
    return {static_cast<std::int32_t>(eax), static_cast<std::int32_t>(ebx), static_cast<std::int32_t>(ecx),
        static_cast<std::int32_t>(edx)};
}
