// The two system queries each platform's file answers and the gathering asks, telling whether
// the system could answer: a name or serial that could not be read counts as empty (or zero), and
// the gathering records that it could not. Outside identifier/, GatherMachineFacts and the Get…
// functions of HWIDInformation.h ask them.
#pragma once

#include <cstdint>
#include <string>

// The computer's name in UTF-8; `name` is empty when it could not be read.
bool ReadComputerName(std::string& name);
// The serial number of the system volume; `serial` is 0 when it could not be read.
bool ReadVolumeSerial(std::uint32_t& serial);
