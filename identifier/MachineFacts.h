// The four facts the hardware identifier (HWID) is made of, as a plain value: what the queries
// said of each (the adapters passed over and why, where the processor fact was read), how far a
// gathering got, the slice of each fact's hexadecimal form the HWID takes and the composition.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnik {

// EAX, EBX, ECX and EDX as the processor identification instruction leaves them.
using TCPUID = std::array<std::int32_t, 4>;

// Where the adapter address came from.
enum class AddressSource {
    None,        // no adapter has an address
    Permanent,   // Linux: the address the hardware carries
    Current,     // Linux: the address the adapter uses now (it has no permanent one)
    Fallback,    // Linux: no physical adapter has an address; the first interface by index
    SystemOrder, // Windows: the first adapter the system lists
};

// "permanent", "current", "fallback", "system order"; empty for None.
const char* AddressSourceName(AddressSource source);

// Why an adapter is, or is not, the one whose address is the fact.
enum class AdapterVerdict {
    Taken,
    NoHardwareAddress,      // Windows: the list gives it no address
    PhysicalWithoutAddress, // Linux: a device on a bus, but neither a permanent nor a current address
    NoLinkLayerAddress,     // Linux, no physical adapter having an address: this interface has none either
    AfterOnBus,             // Linux: physical, with an address, after the one taken on the bus
    AfterByIndex,           // Linux, no physical adapter having an address: after the one taken by index
    AfterInSystemList,      // Windows: after the one taken in the system's list
    Loopback,
    Virtual,                // Linux: no device on a bus behind it
    VirtualRandomAddress,   // the same, its address drawn at random when it was made
    Untold,                 // in a record, with words this version does not write
};
// Every verdict on an adapter passed over.
inline constexpr AdapterVerdict PassedOverVerdicts[] = {AdapterVerdict::NoHardwareAddress,
    AdapterVerdict::PhysicalWithoutAddress, AdapterVerdict::NoLinkLayerAddress, AdapterVerdict::AfterOnBus,
    AdapterVerdict::AfterByIndex, AdapterVerdict::AfterInSystemList, AdapterVerdict::Loopback,
    AdapterVerdict::Virtual, AdapterVerdict::VirtualRandomAddress};

// The verdict in words, as --explain and the record give it; `taken` names the adapter taken.
// Empty for Taken and Untold.
std::string VerdictText(AdapterVerdict verdict, const std::string& taken);
// The verdict as a record names it for scripts ("loopback", "after-on-bus", ...): stable once
// written. Empty for Taken and Untold.
const char* VerdictCode(AdapterVerdict verdict);
// The verdict a record's code names; Untold for a code this version does not know.
AdapterVerdict VerdictOfCode(const std::string& code);
// Passed over only because another one came first.
bool ComesAfterTaken(AdapterVerdict verdict);

// One adapter as the walk saw it, with its verdict.
struct ListedAdapter {
    std::string Name;
    std::string Address; // two upper-case hexadecimal digits a byte; empty: none, or one a record does not tell
    AdapterVerdict Verdict = AdapterVerdict::Untold;
    // Untold only: the words a record gives for a verdict this version does not know.
    std::string UntoldReason = {};
    // The one whose address is the fact.
    bool Taken() const { return Verdict == AdapterVerdict::Taken; }
    // The walk takes it when it comes first: it is in the walk's list and has an address.
    bool Eligible() const { return (Taken() || ComesAfterTaken(Verdict)) && !Address.empty(); }
};

// Which adapter gave the address, and why the others did not.
struct AdapterDetails {
    std::string Name; // empty when none did, or when the system names none
    AddressSource Source = AddressSource::None;
    std::string Note; // why this one
    // Every adapter seen, the one taken marked, the others passed over: the walk's list in its order,
    // then (Linux) the interfaces the rule leaves out of it. A record lists only those passed over,
    // without their addresses.
    std::vector<ListedAdapter> Listed;
    std::string DevicePath; // Linux: the sysfs path of the device behind the one taken
    std::string Bus;        // "USB" or "Thunderbolt" when the one taken can be unplugged; empty otherwise
    bool Wireless = false; // the system calls the one taken a wireless adapter (Windows)
    // The verdict on `adapter`, one of Listed, in words; empty for the one taken.
    std::string Reason(const ListedAdapter& adapter) const;
};

// Where the processor fact came from.
enum class ProcessorSource {
    CPUID,           // x86: the identification instruction, leaf 1
    MIDRSysfs,       // 64-bit ARM: MIDR_EL1 as sysfs shows it
    MIDRInstruction, // 64-bit ARM: MIDR_EL1 read with mrs, which the kernel emulates for programs
};

// "cpuid leaf 1", "sysfs midr_el1", "mrs midr_el1".
const char* ProcessorSourceName(ProcessorSource source);

struct ProcessorDetails {
    ProcessorSource Source = ProcessorSource::CPUID;
    int CPU = -1;     // 64-bit ARM: the CPU whose register it is
    std::string Path; // the sysfs file read; empty when none was
    std::string Note; // why this CPU and this way; empty on x86
    bool IsMIDR() const { return Source != ProcessorSource::CPUID; }
};

// The four facts, in the order they are queried.
enum class Fact { ComputerName, Processor, AdapterAddress, VolumeSerial };

// The four facts as a plain value: of this machine as its queries return them, or of a
// record. The composition, the reports, the record and the comparison all take this.
struct MachineFacts {
    std::string ComputerName;
    TCPUID CPUID{};
    std::string AdapterAddress;
    std::string VolumeSerial;
    std::string SystemVolume; // the volume the serial is of: "/" or "C:\"; empty when not told
    AdapterDetails Adapter;
    ProcessorDetails Processor;
    // False when the system could not tell the fact, which then counts as empty (or zero).
    bool ComputerNameRead = true;
    bool VolumeSerialRead = true;
};

// How far a gathering of this machine's facts got: only a failure leaves it short of complete,
// and only the reports of a failure ask.
struct Gathering {
    // The queries that have answered; after a failure, those before it.
    std::array<bool, 4> Answered{};
    // Whether the adapter list was asked for: the adapters it passed over are known then, also
    // when no address could be had from it.
    bool AdapterListAsked = false;
    bool Known(Fact fact) const { return Answered[static_cast<std::size_t>(fact)]; }
    void SetKnown(Fact fact) { Answered[static_cast<std::size_t>(fact)] = true; }
    // Every query answered.
    static Gathering Complete() { return {{true, true, true, true}, true}; }
};

// What the HWID is made of.
struct HWIDComposition {
    std::string PC_Name_H;
    std::string CPU_ID_H;
    std::string MAC_H;
    std::string HDD_H;
    std::string Joined;
    std::string HWID;
    const std::string& Fragment(Fact fact) const;
};

// The four facts, in the order their fragments are joined: how each is named, and the part of it
// the HWID takes, `Length` characters of the fact's hexadecimal form from 1-based position
// `Start`. The composition, --explain, --json and the comparison with a record all read this
// one table.
struct FactSlice {
    Fact Of;
    const char* Label; // as people read it
    const char* Key;   // as scripts read it, in the list of changes
    const char* Fragment;
    std::string HWIDComposition::*FragmentField;
    std::size_t Start;
    std::size_t Length;
};
inline constexpr FactSlice HWIDSlices[] = {
    // bytes 3 to 6 of the UTF-8 name
    {Fact::ComputerName, "Computer name", "computer_name", "PC_Name_H", &HWIDComposition::PC_Name_H, 5, 8},
    // low 20 bits of EAX, high 12 bits of EDX
    {Fact::Processor, "Processor", "processor", "CPU_ID_H", &HWIDComposition::CPU_ID_H, 4, 8},
    // address bytes 2 to 6
    {Fact::AdapterAddress, "Network adapter", "adapter_address", "MAC_H", &HWIDComposition::MAC_H, 3, 10},
    // low 24 bits of the serial
    {Fact::VolumeSerial, "Volume serial", "volume_serial", "HDD_H", &HWIDComposition::HDD_H, 3, 6},
};

// The hexadecimal form of one fact the slice is cut from: the name's UTF-8 bytes, EAX then EDX,
// the address, the serial.
std::string FactHex(const MachineFacts& facts, Fact fact);
// The slice of that form the HWID takes.
std::string FactFragment(const MachineFacts& facts, Fact fact);
constexpr const FactSlice& SliceOf(Fact fact)
{
    for (const FactSlice& slice : HWIDSlices)
        if (slice.Of == fact)
            return slice;
    return HWIDSlices[0]; // unreachable: the table holds every fact
}

// The one way the facts are gathered: runs the queries in the order name, processor, adapter,
// volume into `facts`, with what each said, marking in `progress` each that answered. An adapter
// failure propagates before the volume is asked; `facts` keeps what was gathered before it.
void GatherMachineFacts(MachineFacts& facts, Gathering& progress);
void GatherMachineFacts(MachineFacts& facts);

HWIDComposition ComposeHWID(const MachineFacts& facts);

std::string FormatCPUID(const TCPUID& id);

// The TCPUID that stands for MIDR_EL1: EAX the register, EDX the register without its low 20 bits.
TCPUID CPUIDOfMIDR(std::uint32_t midr);

} // namespace tarnik
