#include "records/Changes.h"

#include <algorithm>

namespace tarnik {

namespace {

// The adapter `match`es: the one taken first, then those passed over in their order.
const ListedAdapter* Find(const ListedAdapter* taken, const AdapterDetails& now,
    bool (*match)(const ListedAdapter&, const std::string&), const std::string& value)
{
    if (taken && match(*taken, value))
        return taken;
    const auto found = std::find_if(now.Listed.begin(), now.Listed.end(),
        [&](const ListedAdapter& a) { return !a.Taken() && match(a, value); });
    return found == now.Listed.end() ? nullptr : &*found;
}

bool NameIs(const ListedAdapter& a, const std::string& name) { return a.Name == name; }
bool AddressIs(const ListedAdapter& a, const std::string& address) { return a.Address == address; }

std::string Quoted(const std::string& name) { return name.empty() ? "the adapter" : name; }

// What is known of what the record is compared with.
struct Counterpart {
    std::string Platform;  // "Linux" or "Windows"; empty when a record does not tell
    bool IsRecord = false; // a second record: it gives no address but the taken adapter's
    bool NamesAll = true;  // its list names every adapter: this machine's does, a Linux record's does
};

// Why the processor fact changed: another kind of processor, another CPU of this one, or another
// processor or host.
void ProcessorCause(const MachineFacts& then, const MachineFacts& now, const Counterpart& side, FactChange& change)
{
    change.CauseCode = "other-processor";
    const std::string thenKind = ProcessorKind(then), nowKind = ProcessorKind(now);
    const auto how = [](const MachineFacts& f) {
        return f.Processor.IsMIDR() ? std::string("its MIDR_EL1") : std::string("CPUID leaf 1");
    };
    if (thenKind != nowKind) {
        const auto article = [](const std::string& kind) { return kind == "x86" ? "an " : "a "; };
        change.Cause = "Another processor: the " + std::string(side.IsRecord ? "old record" : "record") + " is of "
            + article(thenKind) + thenKind + " processor (" + how(then) + "), "
            + (side.IsRecord ? "the new one" : "this machine") + " is of " + article(nowKind) + nowKind + " one ("
            + how(now) + ").";
        return;
    }
    const ProcessorDetails &a = then.Processor, &b = now.Processor;
    if (a.IsMIDR() && a.CPU >= 0 && b.CPU >= 0 && a.CPU != b.CPU) {
        change.Cause = "The register was read from cpu" + std::to_string(a.CPU) + " then and from cpu"
            + std::to_string(b.CPU) + " " + (side.IsRecord ? "in the new record" : "now")
            + " (a CPU offline, or a cpuset that leaves it out): where the cores differ, each kind has its own; or"
              " another processor or host.";
        return;
    }
    change.Cause = "Another processor, or another host: a virtual machine moved or copied to another host.";
}

// Why the adapter fact changed, from where the recorded adapter is among today's (or among the
// adapters the new record names).
void AdapterCause(const MachineFacts& then, const MachineFacts& now, const Counterpart& side, FactChange& change)
{
    const std::string& recorded = then.Adapter.Name;
    const std::string& taken = now.Adapter.Name;
    if (then.AdapterAddress.empty()) {
        change.CauseCode = "adapter-new";
        change.Cause = side.IsRecord
            ? "No adapter had an address when the old record was made; in the new one " + Quoted(taken) + " has one."
            : "No adapter had an address when the record was made; now " + Quoted(taken) + " has one.";
        return;
    }
    // The adapter taken: this machine's list has it, a record tells its name and address.
    ListedAdapter told{taken, now.AdapterAddress, AdapterVerdict::Taken};
    const ListedAdapter* takenNow = now.AdapterAddress.empty() ? nullptr : &told;
    for (const ListedAdapter& a : now.Adapter.Listed)
        if (a.Taken())
            takenNow = &a;
    // The recorded adapter by its name, else by its address (a record of an older version, or of
    // another system, which names adapters otherwise).
    const ListedAdapter* found = recorded.empty() ? nullptr : Find(takenNow, now.Adapter, NameIs, recorded);
    if (!found)
        found = Find(takenNow, now.Adapter, AddressIs, then.AdapterAddress);
    if (!found && side.IsRecord && (recorded.empty() || !side.NamesAll)) {
        // A record gives no address of the adapters it passes over, and a Windows record (or one
        // of an earlier version) names none of them.
        change.CauseCode = "adapter-untold";
        change.Cause = "The new record takes " + Quoted(taken) + " instead of "
            + (recorded.empty() ? "the adapter with the recorded address" : recorded)
            + (recorded.empty() ? ", and the old record does not name its adapter"
                                : ", and it does not name the adapters it passed over")
            + ": whether the recorded adapter is gone (removed, undocked, or renamed) or still there and passed"
              " over cannot be told from the records.";
    } else if (!found) {
        change.CauseCode = "adapter-gone";
        change.Cause = "The recorded adapter " + (recorded.empty() ? "" : recorded + " ")
            + "is gone: removed, undocked, or renamed"
            + (recorded.empty() ? ", or its address changed." : ".");
    } else if (found->Taken()) {
        change.CauseCode = "adapter-readdressed";
        change.Cause = "The same adapter " + found->Name
            + " now has another address: a replaced card, or an address set by software.";
    } else if (side.IsRecord && ComesAfterTaken(found->Verdict)) {
        change.CauseCode = "adapter-overtaken";
        change.Cause = "Another adapter now comes first: " + Quoted(taken) + " is taken before " + found->Name
            + "; whether " + found->Name + " still has the recorded address cannot be told from the records.";
    } else if (!found->Eligible()) {
        change.CauseCode = "adapter-passed-over";
        change.Cause = "The recorded adapter " + found->Name + " is still there but is now passed over: "
            + now.Adapter.Reason(*found) + ".";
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

// The one comparison behind --against and --compare.
Comparison CompareFacts(const Record& record, const MachineFacts& now, const Counterpart& side)
{
    const MachineFacts& then = record.Facts;
    const std::string when = side.IsRecord ? "when the new record was made" : "now";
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
                    change.Cause = "The computer name could not be read " + when + ", so it counts as empty.";
                } else {
                    change.CauseCode = "renamed";
                    change.Cause = "The computer was renamed.";
                }
                break;
            case Fact::Processor: ProcessorCause(then, now, side, change); break;
            case Fact::AdapterAddress: AdapterCause(then, now, side, change); break;
            case Fact::VolumeSerial:
                if (!now.VolumeSerialRead) {
                    change.CauseCode = "volume-unreadable";
                    change.Cause = "The serial of the system volume could not be read " + when
                        + ", so it counts as 00000000.";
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
    const std::string kindThen = ProcessorKind(then), kindNow = ProcessorKind(now);
    if (kindThen != kindNow) {
        // The platforms differ by their processors (and perhaps by their systems).
        const std::string thenPlatform = from.empty() ? kindThen : from + " on " + kindThen;
        const std::string nowPlatform = side.Platform.empty() ? kindNow : side.Platform + " on " + kindNow;
        result.Note = side.IsRecord
            ? "The platforms differ: the old record was made on " + thenPlatform + " and the new one on " + nowPlatform
                + ": the processor fact is another register on each, so the HWIDs cannot be the same."
            : "The platforms differ: the record was made on " + thenPlatform + " and this is " + nowPlatform
                + ": the processor fact is another register on each, so the HWIDs cannot be the same.";
        return result;
    }
    if (from.empty() || side.Platform.empty() || from == side.Platform)
        return result;
    result.Note = side.IsRecord
        ? "The old record was made by the " + from + " build and the new one by the " + side.Platform
            + " build: the facts are read in other ways on each, so they may all differ."
        : "The record was made by the " + from + " build; on " + side.Platform
            + " the facts are read in other ways, so they may all differ.";
    return result;
}

} // namespace

Comparison Compare(const Record& record, const MachineFacts& now, const std::string& platform)
{
    return CompareFacts(record, now, {platform, false, true});
}

Comparison Compare(const Record& then, const Record& now)
{
    const std::string platform = RecordPlatform(now);
    return CompareFacts(then, now.Facts, {platform, true, now.ListsPassedOver && platform == "Linux"});
}

} // namespace tarnik
