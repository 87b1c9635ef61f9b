// The machine the tests start from: the worked example's four facts (DESKTOP1, a Haswell
// signature, 00 1A 2B 3C 4D 5E, 0000ABCD), the address the permanent one of eth0.
// Each test adds what it needs, such as the adapters listed.
#pragma once

#include "identifier/MachineFacts.h"

#include <cstdint>

namespace tarnik {

inline MachineFacts SampleFacts()
{
    MachineFacts f;
    f.ComputerName = "DESKTOP1";
    f.CPUID = {0x000306C3, 0, 0, static_cast<std::int32_t>(0xBFEBFBFF)};
    f.AdapterAddress = "001A2B3C4D5E";
    f.VolumeSerial = "0000ABCD";
    f.Adapter.Name = "eth0";
    f.Adapter.Source = AddressSource::Permanent;
    return f;
}

} // namespace tarnik
