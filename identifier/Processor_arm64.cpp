// 64-bit ARM Linux: the processor fact is the Main ID Register, MIDR_EL1 (implementer, variant,
// architecture, part number, revision), there being no identification leaf 1.
#include "identifier/HWIDInformation.h"
#include "identifier/Errors.h"
#include "identifier/MainID.h"
#include "identifier/SystemQueries.h"

#if !defined(__aarch64__)
#error "Processor_arm64.cpp is for 64-bit ARM"
#endif

#include <asm/hwcap.h>
#include <pthread.h>
#include <sched.h>
#include <sys/auxv.h>

#include <cerrno>
#include <cstring>

namespace tarnik {

namespace {

struct PinnedRead {
    int CPU = -1;
    int Error = 0; // errno of pinning the thread
    int RanOn = -1;
    std::uint64_t Value = 0;
};

// On a thread of its own, so that the caller's thread keeps its affinity: the kernel emulates the
// read of MIDR_EL1 with the register of the CPU the thread is on.
void* ReadPinned(void* argument)
{
    auto* read = static_cast<PinnedRead*>(argument);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(read->CPU, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        read->Error = errno;
        return nullptr;
    }
    std::uint64_t value = 0;
    __asm__ volatile("mrs %0, midr_el1" : "=r"(value));
    read->Value = value;
    read->RanOn = sched_getcpu();
    return nullptr;
}

bool ReadOn(PinnedRead& read)
{
    if (read.CPU < 0 || read.CPU >= CPU_SETSIZE) {
        read.Error = EINVAL;
        return false;
    }
    pthread_t thread;
    const int created = pthread_create(&thread, nullptr, ReadPinned, &read);
    if (created != 0)
        RaiseLastOSError(static_cast<std::uint32_t>(created));
    pthread_join(thread, nullptr);
    return read.Error == 0;
}

// The lowest CPU this process may run on; -1 when the system does not say.
int LowestAllowedCPU()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            return cpu;
    return -1;
}

std::string CPUName(int cpu)
{
    return "cpu" + std::to_string(cpu);
}

} // namespace

TCPUID ReadProcessor(ProcessorDetails& details)
{
    details = ProcessorDetails{};
    const MIDRReading sysfs = ReadMIDRFromSysfs();
    if (sysfs.Found) {
        details.Source = ProcessorSource::MIDRSysfs;
        details.CPU = sysfs.CPU;
        details.Path = sysfs.Path;
        details.Note = sysfs.Note;
        return CPUIDOfMIDR(sysfs.Value);
    }

    // Older kernels and emulators show no register in sysfs; a kernel that emulates the
    // instruction for programs says so by HWCAP_CPUID (without it, mrs is an illegal instruction).
    if (!(getauxval(AT_HWCAP) & HWCAP_CPUID))
        throw Exception(FailureKind::NoProcessorId, "The processor's MIDR_EL1 cannot be read: " + sysfs.Note
                + ", and this kernel does not let programs read it (no HWCAP_CPUID)");
    PinnedRead read;
    read.CPU = LowestOnlineCPU();
    std::string where;
    if (read.CPU < 0) {
        read.CPU = LowestAllowedCPU();
        if (read.CPU < 0)
            throw Exception(FailureKind::NoProcessorId, "The processor's MIDR_EL1 cannot be read: " + sysfs.Note
                    + ", and the system names no CPU this program may run on to read it");
        where = "the kernel lists no online CPUs; " + CPUName(read.CPU) + " is the lowest this process may run on";
    } else {
        where = CPUName(read.CPU) + ", the lowest-numbered online CPU";
    }
    if (!ReadOn(read)) {
        // A cpuset (a container's, say) may leave the lowest CPU out: the lowest one allowed then.
        const int wanted = read.CPU;
        read.CPU = LowestAllowedCPU();
        read.Error = 0;
        if (read.CPU < 0 || read.CPU == wanted || !ReadOn(read))
            throw Exception(FailureKind::NoProcessorId, "The processor's MIDR_EL1 cannot be read: " + sysfs.Note
                    + ", and this program cannot run on " + CPUName(wanted) + " to read it ("
                    + std::strerror(read.Error ? read.Error : EINVAL) + ")");
        where = CPUName(read.CPU) + ", as this process may not run on " + CPUName(wanted)
            + ", the lowest-numbered online CPU: where the cores differ, another core's value";
    }
    if (read.Value >> 32)
        throw Exception(FailureKind::NoProcessorId,
            "The processor's MIDR_EL1 as the kernel gives it has bits 63 to 32 set, which the architecture keeps zero");
    details.Source = ProcessorSource::MIDRInstruction;
    // The CPU the thread ran on, as the kernel tells it: the one bound to, unless the system moved it.
    details.CPU = read.RanOn >= 0 ? read.RanOn : read.CPU;
    details.Note = sysfs.Note + "; read with mrs, which the kernel emulates, on " + where;
    if (read.RanOn >= 0 && read.RanOn != read.CPU)
        details.Note += "; the system ran it on " + CPUName(read.RanOn);
    return CPUIDOfMIDR(static_cast<std::uint32_t>(read.Value));
}

TCPUID GetCPUID1()
{
    ProcessorDetails ignored;
    return ReadProcessor(ignored);
}

} // namespace tarnik
