#include "HWIDInformation.h"

#include "Converter.h"

std::string FormatCPUID(const TCPUID& id)
{
    return IntToHex(static_cast<std::uint32_t>(id[0]), 8) + IntToHex(static_cast<std::uint32_t>(id[3]), 8);
}

std::string GetCPUIDStr()
{
    return FormatCPUID(GetCPUID1());
}

const char* AddressSourceName(AddressSource source)
{
    switch (source) {
    case AddressSource::None: break;
    case AddressSource::Permanent: return "permanent";
    case AddressSource::Current: return "current";
    case AddressSource::Fallback: return "fallback";
    case AddressSource::SystemOrder: return "system order";
    }
    return "";
}

std::string GetFirstAdapterMacAddress()
{
    AdapterDetails ignored;
    return GetFirstAdapterMacAddress(ignored);
}

void GatherMachineFacts(MachineFacts& facts)
{
    facts = MachineFacts{};
    facts.ComputerName = GetComputerNetName();
    facts.Gathered = 1;
    facts.CPUID = GetCPUID1();
    facts.Gathered = 2;
    facts.AdapterAddress = GetFirstAdapterMacAddress(facts.Adapter);
    facts.Gathered = 3;
    facts.VolumeSerial = GetHDDID();
    facts.Gathered = 4;
}

MachineFacts GetMachineFacts()
{
    MachineFacts facts;
    GatherMachineFacts(facts);
    return facts;
}

HWIDComposition ComposeHWID(const MachineFacts& facts)
{
    HWIDComposition c;
    c.PC_Name_H = Copy(StrToHex(facts.ComputerName), 5, 8);
    c.CPU_ID_H = Copy(FormatCPUID(facts.CPUID), 4, 8);
    c.MAC_H = Copy(facts.AdapterAddress, 3, 10);
    c.HDD_H = Copy(facts.VolumeSerial, 3, 6);
    c.Joined = c.PC_Name_H + c.CPU_ID_H + c.MAC_H + c.HDD_H;
    c.HWID = UpperCase(GetStrHashMD5(c.Joined));
    return c;
}

std::string GetHWID()
{
    return ComposeHWID(GetMachineFacts()).HWID;
}
