// The hardware identifier (HWID) of this computer: four facts about the machine, a fixed
// slice of the hexadecimal form of each, and the MD5 digest of the joined slices.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// EAX, EBX, ECX and EDX as the processor identification instruction leaves them.
using TCPUID = std::array<std::int32_t, 4>;

// The computer's name in UTF-8; empty when the system cannot tell it.
std::string GetComputerNetName();
// The root of the volume that holds the system ("C:\" on Windows, "/" on Linux).
std::string GetSystemDisc();
// The serial number of that volume as 8 upper-case hexadecimal digits.
std::string GetHDDID();
// Processor identification, leaf 1.
TCPUID GetCPUID1();
// EAX then EDX of leaf 1, 8 upper-case hexadecimal digits each.
std::string GetCPUIDStr();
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

struct PassedOverAdapter {
    std::string Name;
    std::string Reason;
};

// Which adapter gave the address, and why the others did not.
struct AdapterDetails {
    std::string Name; // empty when none did, or when the system names none
    AddressSource Source = AddressSource::None;
    std::string Note; // why this one
    std::vector<PassedOverAdapter> PassedOver;
};

// The physical address of the first network adapter that has one, two upper-case hexadecimal
// digits a byte; empty when none has. Throws Exception or EOSError when the adapter list
// cannot be had.
std::string GetFirstAdapterMacAddress();
// The same, telling which adapter it is in `details`; what is known of the adapters is there
// also when it throws.
std::string GetFirstAdapterMacAddress(AdapterDetails& details);
// 32 upper-case hexadecimal digits. Throws what GetFirstAdapterMacAddress throws.
std::string GetHWID();

// The four facts, as the queries above return them.
struct MachineFacts {
    std::string ComputerName;
    TCPUID CPUID{};
    std::string AdapterAddress;
    std::string VolumeSerial;
    AdapterDetails Adapter;
    // How many of the four facts above are in, in query order (4 when all are).
    int Gathered = 0;
};

// What the HWID is made of.
struct HWIDComposition {
    std::string PC_Name_H;
    std::string CPU_ID_H;
    std::string MAC_H;
    std::string HDD_H;
    std::string Joined;
    std::string HWID;
};

// Runs the queries in the order name, processor, adapter, volume; an adapter failure
// propagates before the volume is asked.
MachineFacts GetMachineFacts();
// The same into `facts`, which keeps what was gathered before a failure.
void GatherMachineFacts(MachineFacts& facts);

HWIDComposition ComposeHWID(const MachineFacts& facts);

std::string FormatCPUID(const TCPUID& id);
