// The hardware identifier (HWID) of this computer: four facts about the machine, a fixed
// slice of the hexadecimal form of each, and the MD5 digest of the joined slices. The getters
// below read this machine; what they read is a plain value in MachineFacts.h.
#pragma once

#include "identifier/MachineFacts.h"

#include <string>

namespace tarnik {

// The computer's name in UTF-8; empty when the system cannot tell it.
std::string GetComputerNetName();
// The root of the volume that holds the system ("C:\" on Windows, "/" on Linux).
std::string GetSystemDisc();
// The serial number of that volume as 8 upper-case hexadecimal digits; 00000000 when the
// system cannot tell it.
std::string GetHDDID();
// Processor identification, leaf 1. On 64-bit ARM, which has no such instruction, EAX is the Main
// ID Register MIDR_EL1 and EDX the same with its low 20 bits cleared, so that the processor's
// fragment carries all 32 bits of it (ProcessorDetails says where it was read). Throws Exception
// when the register cannot be had.
TCPUID GetCPUID1();
// EAX then EDX of leaf 1, 8 upper-case hexadecimal digits each.
std::string GetCPUIDStr();
// The physical address of the first network adapter that has one, two upper-case hexadecimal
// digits a byte; empty when none has. Throws Exception or EOSError when the adapter list
// cannot be had.
std::string GetFirstAdapterMacAddress();
// 32 upper-case hexadecimal digits. Throws what GetFirstAdapterMacAddress throws.
std::string GetHWID();

} // namespace tarnik
