#include "cli/Changes.h"

#include <algorithm>

namespace {

const ListedAdapter* Find(const AdapterDetails& now, bool (*match)(const ListedAdapter&, const std::string&),
    const std::string& value)
{
    const auto found = std::find_if(now.Listed.begin(), now.Listed.end(),
        [&](const ListedAdapter& a) { return match(a, value); });
    return found == now.Listed.end() ? nullptr : &*found;
}

bool NameIs(const ListedAdapter& a, const std::string& name) { return a.Name == name; }
bool AddressIs(const ListedAdapter& a, const std::string& address) { return a.Address == address; }

std::string Quoted(const std::string& name) { return name.empty() ? "the adapter" : name; }

// Why the adapter fact changed, from where the recorded adapter is among today's.
void AdapterCause(const MachineFacts& then, const MachineFacts& now, FactChange& change)
{
    const std::string& recorded = then.Adapter.Name;
    const std::string& taken = now.Adapter.Name;
    if (then.AdapterAddress.empty()) {
        change.CauseCode = "adapter-new";
        change.Cause = "No adapter had an address when the record was made; now " + Quoted(taken) + " has one.";
        return;
    }
    // The recorded adapter by its name, else by its address (a record of an older version, or of
    // another system, which names adapters otherwise).
    const ListedAdapter* found = recorded.empty() ? nullptr : Find(now.Adapter, NameIs, recorded);
    if (!found)
        found = Find(now.Adapter, AddressIs, then.AdapterAddress);
    if (!found) {
        change.CauseCode = "adapter-gone";
        change.Cause = "The recorded adapter " + (recorded.empty() ? "" : recorded + " ")
            + "is gone: removed, undocked, or renamed"
            + (recorded.empty() ? ", or its address changed." : ".");
    } else if (found->Reason.empty()) {
        change.CauseCode = "adapter-readdressed";
        change.Cause = "The same adapter " + found->Name
            + " now has another address: a replaced card, or an address set by software.";
    } else if (!found->Eligible) {
        change.CauseCode = "adapter-passed-over";
        change.Cause = "The recorded adapter " + found->Name + " is still there but is now passed over: "
            + found->Reason + ".";
    } else {
        change.CauseCode = "adapter-overtaken";
        change.Cause = "Another adapter now comes first: " + Quoted(taken) + " is taken before " + found->Name
            + (found->Address == then.AdapterAddress ? ", which still has the recorded address."
                                                     : ", which now has another address too.");
    }
}

std::string Shown(const MachineFacts& facts, Fact fact)
{
    // The name as its bytes, the others in their hexadecimal form.
    return fact == Fact::ComputerName ? facts.ComputerName : FactHex(facts, fact);
}

} // namespace

Comparison Compare(const Record& record, const MachineFacts& now, const std::string& platform)
{
    const MachineFacts& then = record.Facts;
    Comparison result;
    result.RecordHWID = record.HWID;
    result.HWID = ComposeHWID(now).HWID;
    result.SameHWID = result.RecordHWID == result.HWID;

    for (const FactSlice& slice : HWIDSlices) {
        FactChange change;
        change.Of = slice.Of;
        change.From = Shown(then, slice.Of);
        change.To = Shown(now, slice.Of);
        change.Changed = change.From != change.To;
        change.MovesHWID = FactFragment(then, slice.Of) != FactFragment(now, slice.Of);
        if (slice.Of == Fact::AdapterAddress) {
            change.FromAdapter = then.Adapter.Name;
            change.ToAdapter = now.Adapter.Name;
        }
        if (change.Changed) {
            switch (slice.Of) {
            case Fact::ComputerName:
                if (!now.ComputerNameRead) {
                    change.CauseCode = "name-unreadable";
                    change.Cause = "The computer name could not be read now, so it counts as empty.";
                } else {
                    change.CauseCode = "renamed";
                    change.Cause = "The computer was renamed.";
                }
                break;
            case Fact::Processor:
                change.CauseCode = "other-processor";
                change.Cause = "Another processor, or another host: a virtual machine moved or copied to another host.";
                break;
            case Fact::AdapterAddress: AdapterCause(then, now, change); break;
            case Fact::VolumeSerial:
                if (!now.VolumeSerialRead) {
                    change.CauseCode = "volume-unreadable";
                    change.Cause = "The serial of the system volume could not be read now, so it counts as 00000000.";
                } else {
                    change.CauseCode = "volume-replaced";
                    change.Cause = "The system volume was formatted or replaced: a reinstall, a new disk, or a restored image.";
                }
                break;
            }
        }
        result.Facts.push_back(std::move(change));
    }

    const std::string from = RecordPlatform(record);
    if (!from.empty() && from != platform)
        result.Note = "The record was made by the " + from + " build; on " + platform
            + " the facts are read in other ways, so they may all differ.";
    return result;
}
