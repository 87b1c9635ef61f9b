// The Main ID Register of 64-bit ARM processors (MIDR_EL1) as Linux shows it in sysfs: the one
// place that reads it there. Plain file reading, so it is tested on any machine with crafted trees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

// Where Linux shows the CPUs.
inline constexpr char CPUTree[] = "/sys/devices/system/cpu";

// `text` as the kernel writes the register ("0x%016llx\n"): "0x", 1 to 16 hexadecimal digits, at
// most one line break after them; the architecture keeps bits 63 to 32 zero. False, with why it
// is not a register value in `reason`, for anything else.
bool ParseMIDR(std::string_view text, std::uint32_t& value, std::string& reason);

// The CPUs a kernel list names ("0-3,5\n"), ascending; empty when `text` is not such a list.
std::vector<int> ParseCPUList(std::string_view text);

struct MIDRReading {
    bool Found = false; // a CPU shows the register
    std::uint32_t Value = 0;
    int CPU = -1;
    std::string Path;
    std::string Note; // why this CPU
};

// MIDR_EL1 of the lowest-numbered CPU under `tree` (cpu<N>/regs/identification/midr_el1) that
// has the file: so every core of a machine whose cores differ gives the same. An empty file is the
// kernel's word that it has no value for that CPU, which then does not count. Found is false when
// no CPU has it. Throws Exception when the file is there but cannot be read or holds no register
// value: taking another CPU's instead would change the HWID without a word.
MIDRReading ReadMIDRFromSysfs(const std::string& tree = CPUTree);

// The lowest CPU the kernel lists as online under `tree`; -1 when it does not say.
int LowestOnlineCPU(const std::string& tree = CPUTree);

} // namespace tarnik
