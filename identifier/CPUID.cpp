#include "identifier/HWIDInformation.h"
#include "identifier/SystemQueries.h"

// The HWID takes leaf 1 of the x86 identification instruction here; 64-bit ARM has its own file
// (Processor_arm64.cpp). Another processor has no such fact, and zeros in its place would be a
// made-up identifier: refuse to build until it has one.
#if !defined(__i386__) && !defined(__x86_64__)
#error "The processor fact of the HWID is defined for x86, x86-64 and 64-bit ARM processors only"
#endif

#include <cpuid.h>

namespace tarnik {

TCPUID GetCPUID1()
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 1 has no sub-leaves, so ECX is not set beforehand.
    __cpuid(1, eax, ebx, ecx, edx);
    return {static_cast<std::int32_t>(eax), static_cast<std::int32_t>(ebx), static_cast<std::int32_t>(ecx),
        static_cast<std::int32_t>(edx)};
}

TCPUID ReadProcessor(ProcessorDetails& details)
{
    details = ProcessorDetails{};
    return GetCPUID1();
}

} // namespace tarnik
