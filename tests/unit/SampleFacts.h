// The machine the console's tests start from: the worked example's four facts, all gathered, the
// address the permanent one of eth0. Each test adds what it needs, such as the adapters listed.
#pragma once

#include "HWIDInformation.h"

#include <cstdint>

inline MachineFacts SampleFacts()
{
    MachineFacts f;
    f.ComputerName = "DESKTOP1";
    f.CPUID = {0x000306C3, 0, 0, static_cast<std::int32_t>(0xBFEBFBFF)};
    f.AdapterAddress = "001A2B3C4D5E";
    f.VolumeSerial = "0000ABCD";
    f.Gathered = 4;
    f.Adapter.Name = "eth0";
    f.Adapter.Source = AddressSource::Permanent;
    return f;
}
