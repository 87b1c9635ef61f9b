// The system queries each platform's file answers and the gathering asks, with what each said:
// whether the name and the serial could be read (one that could not counts as empty, or zero,
// and the gathering records that), and which adapter gave the address. Outside identifier/,
// GatherMachineFacts and the Get… functions of HWIDInformation.h ask them.
#pragma once

#include "identifier/HWIDInformation.h"

#include <cstdint>
#include <string>

namespace tarnik {

// The computer's name in UTF-8; `name` is empty when it could not be read.
bool ReadComputerName(std::string& name);
// The serial number of the system volume; `serial` is 0 when it could not be read.
bool ReadVolumeSerial(std::uint32_t& serial);
// GetFirstAdapterMacAddress, telling in `details` every adapter seen and its verdict; what is
// known of the adapters is there also when it throws.
std::string ReadFirstAdapterAddress(AdapterDetails& details);
// GetCPUID1, telling in `details` where the fact was read.
TCPUID ReadProcessor(ProcessorDetails& details);

} // namespace tarnik
