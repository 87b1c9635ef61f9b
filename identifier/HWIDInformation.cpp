#include "identifier/HWIDInformation.h"

#include "identifier/Converter.h"
#include "identifier/SystemQueries.h"

namespace tarnik {

std::string FormatCPUID(const TCPUID& id)
{
    // Fixed widths keep the slice in place: EAX 000906EA and EDX BFEBFBFF join to
    // 000906EABFEBFBFF, and 8 digits from position 4 give 906EABFE.
    return IntToHex(static_cast<std::uint32_t>(id[0]), 8) + IntToHex(static_cast<std::uint32_t>(id[3]), 8);
}

std::string GetCPUIDStr()
{
    return FormatCPUID(GetCPUID1());
}

TCPUID CPUIDOfMIDR(std::uint32_t midr)
{
    return {static_cast<std::int32_t>(midr), 0, 0, static_cast<std::int32_t>(midr & 0xFFF00000u)};
}

const char* ProcessorSourceName(ProcessorSource source)
{
    switch (source) {
    case ProcessorSource::CPUID: break;
    case ProcessorSource::MIDRSysfs: return "sysfs midr_el1";
    case ProcessorSource::MIDRInstruction: return "mrs midr_el1";
    }
    return "cpuid leaf 1";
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
    return ReadFirstAdapterAddress(ignored);
}

std::string GetComputerNetName()
{
    std::string name;
    ReadComputerName(name);
    return name;
}

std::string GetHDDID()
{
    std::uint32_t serial = 0;
    ReadVolumeSerial(serial);
    return IntToHex(serial, 8);
}

std::string VerdictText(AdapterVerdict verdict, const std::string& taken)
{
    switch (verdict) {
    case AdapterVerdict::Taken: break;
    case AdapterVerdict::NoHardwareAddress: return "no hardware address";
    case AdapterVerdict::PhysicalWithoutAddress: return "physical, but it has no hardware address";
    case AdapterVerdict::NoLinkLayerAddress: return "no link-layer address";
    case AdapterVerdict::AfterOnBus: return "physical, after " + taken + " on the bus";
    case AdapterVerdict::AfterByIndex: return "after " + taken + " by index";
    case AdapterVerdict::AfterInSystemList: return "after " + taken + " in the system's list";
    case AdapterVerdict::Loopback: return "loopback";
    case AdapterVerdict::Virtual: return "virtual: no device on a bus behind it";
    case AdapterVerdict::VirtualRandomAddress:
        return "virtual: no device on a bus behind it; its address is drawn at random when it is made";
    case AdapterVerdict::Untold: break;
    }
    return {};
}

const char* VerdictCode(AdapterVerdict verdict)
{
    switch (verdict) {
    case AdapterVerdict::Taken: break;
    case AdapterVerdict::NoHardwareAddress: return "no-hardware-address";
    case AdapterVerdict::PhysicalWithoutAddress: return "physical-without-address";
    case AdapterVerdict::NoLinkLayerAddress: return "no-link-layer-address";
    case AdapterVerdict::AfterOnBus: return "after-on-bus";
    case AdapterVerdict::AfterByIndex: return "after-by-index";
    case AdapterVerdict::AfterInSystemList: return "after-in-system-list";
    case AdapterVerdict::Loopback: return "loopback";
    case AdapterVerdict::Virtual: return "virtual";
    case AdapterVerdict::VirtualRandomAddress: return "virtual-random-address";
    case AdapterVerdict::Untold: break;
    }
    return "";
}

AdapterVerdict VerdictOfCode(const std::string& code)
{
    for (AdapterVerdict verdict : PassedOverVerdicts)
        if (!code.empty() && code == VerdictCode(verdict))
            return verdict;
    return AdapterVerdict::Untold;
}

std::string AdapterDetails::Reason(const ListedAdapter& adapter) const
{
    return adapter.Verdict == AdapterVerdict::Untold ? adapter.UntoldReason : VerdictText(adapter.Verdict, Name);
}

bool ComesAfterTaken(AdapterVerdict verdict)
{
    // The same three verdicts for which VerdictText names the adapter taken.
    return verdict == AdapterVerdict::AfterOnBus || verdict == AdapterVerdict::AfterByIndex
        || verdict == AdapterVerdict::AfterInSystemList;
}

void GatherMachineFacts(MachineFacts& facts, Gathering& progress)
{
    facts = MachineFacts{};
    progress = Gathering{};
    facts.ComputerNameRead = ReadComputerName(facts.ComputerName);
    progress.SetKnown(Fact::ComputerName);
    facts.CPUID = ReadProcessor(facts.Processor);
    progress.SetKnown(Fact::Processor);
    progress.AdapterListAsked = true;
    facts.AdapterAddress = ReadFirstAdapterAddress(facts.Adapter);
    progress.SetKnown(Fact::AdapterAddress);
    facts.SystemVolume = GetSystemDisc();
    std::uint32_t serial = 0;
    facts.VolumeSerialRead = ReadVolumeSerial(serial);
    facts.VolumeSerial = IntToHex(serial, 8);
    progress.SetKnown(Fact::VolumeSerial);
}

void GatherMachineFacts(MachineFacts& facts)
{
    Gathering progress;
    GatherMachineFacts(facts, progress);
}

std::string FactHex(const MachineFacts& facts, Fact fact)
{
    switch (fact) {
    case Fact::ComputerName: return StrToHex(facts.ComputerName);
    case Fact::Processor: return FormatCPUID(facts.CPUID);
    case Fact::AdapterAddress: return facts.AdapterAddress;
    case Fact::VolumeSerial: return facts.VolumeSerial;
    }
    return {};
}

std::string FactFragment(const MachineFacts& facts, Fact fact)
{
    const FactSlice& slice = SliceOf(fact);
    // A short fact gives a short or empty fragment, without padding: the name PC is 5043, which
    // ends before position 5 and adds nothing.
    return Copy(FactHex(facts, fact), slice.Start, slice.Length);
}

const std::string& HWIDComposition::Fragment(Fact fact) const
{
    return this->*SliceOf(fact).FragmentField;
}

HWIDComposition ComposeHWID(const MachineFacts& facts)
{
    HWIDComposition c;
    // In the table's order, which is the order they are joined in.
    for (const FactSlice& slice : HWIDSlices) {
        std::string& fragment = c.*slice.FragmentField;
        fragment = FactFragment(facts, slice.Of);
        c.Joined += fragment;
    }
    // The hash is taken over the hexadecimal text, not the bytes it stands for; upper-casing comes
    // after and changes only the digest's letters.
    c.HWID = UpperCase(GetStrHashMD5(c.Joined));
    return c;
}

std::string GetHWID()
{
    MachineFacts facts;
    // An adapter failure leaves through here, so no identifier is composed from partial facts.
    GatherMachineFacts(facts);
    return ComposeHWID(facts).HWID;
}

} // namespace tarnik
