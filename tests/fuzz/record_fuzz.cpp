// Fuzz target: the record reader, and what --against and --compare do with whatever it accepts.
// An input with a form feed is two records, the old one before it and the new one after it
// (a form feed is no part of a record: JSON allows it nowhere); an input without one is
// compared with this fixed machine, with itself, and with a fixed record of each platform.
#include "records/Changes.h"
#include "records/Record.h"
#include "records/Report.h"
#include "tests/support/SampleFacts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using namespace tarnik;

namespace {

MachineFacts Now()
{
    MachineFacts f = SampleFacts();
    f.Adapter.Listed = {{"eth0", "001A2B3C4D5E", AdapterVerdict::Taken}, {"wlan0", "3C7C3F000001", AdapterVerdict::AfterOnBus},
        {"veth1", "02AABBCCDDEE", AdapterVerdict::Virtual}};
    return f;
}

// The worked example's record from the Linux build and from the Windows build.
Record Fixed(bool windows)
{
    Record r;
    r.Version = "1.0.0.0";
    r.Facts = SampleFacts();
    r.HWID = ComposeHWID(r.Facts).HWID;
    r.Facts.SystemVolume = windows ? "C:\\" : "/";
    r.ListsPassedOver = true;
    if (windows) {
        r.Facts.Adapter.Name = "Intel(R) Ethernet Connection I219-V";
        r.Facts.Adapter.Source = AddressSource::SystemOrder;
    } else {
        r.Facts.Adapter.Listed = {{"wlan0", "", AdapterVerdict::AfterOnBus}, {"lo", "", AdapterVerdict::Loopback}};
    }
    return r;
}

bool Printable(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n')
            return false;
    return true;
}

// A record, or nothing when the reader refuses it with a message fit for a terminal.
std::optional<Record> Read(std::string_view text)
{
    try {
        Record record = ParseRecord(text);
        // What is accepted is a record whose facts make its HWID.
        if (record.HWID.size() != 32 || ComposeHWID(record.Facts).HWID != record.HWID)
            std::abort();
        return record;
    } catch (const RecordError& e) {
        if (!Printable(e.what()))
            std::abort();
    }
    return std::nullopt;
}

// What holds of every comparison: the verdict follows from the slices, and nothing from a record
// reaches a terminal raw.
void Check(const Comparison& c, const std::string& text)
{
    bool moved = false;
    for (const FactChange& change : c.Facts) {
        if (change.MovesHWID && !change.Changed)
            std::abort();
        if (change.Changed == change.CauseCode.empty())
            std::abort();
        moved = moved || change.MovesHWID;
    }
    if (c.Facts.size() != 4 || c.SameHWID != (c.RecordHWID == c.HWID) || c.SameHWID == moved)
        std::abort();
    if (!Printable(text))
        std::abort();
}

void Against(const Record& record, const MachineFacts& now)
{
    const Comparison c = Compare(record, now, "Linux");
    Check(c, ComparisonText(record, c));
    ComparisonJson(record, c);
}

void Between(const Record& old, const Record& now)
{
    const Comparison c = Compare(old, now);
    if (c.RecordHWID != old.HWID || c.HWID != now.HWID)
        std::abort();
    Check(c, ComparisonText(old, now, c));
    ComparisonJson(old, now, c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const MachineFacts now = Now();
    static const Record fromLinux = Fixed(false), fromWindows = Fixed(true);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = text.find('\f');
    if (cut != std::string_view::npos) {
        const std::optional<Record> old = Read(text.substr(0, cut)), young = Read(text.substr(cut + 1));
        if (old && young)
            Between(*old, *young);
        return 0;
    }
    const std::optional<Record> record = Read(text);
    if (!record)
        return 0;
    Against(*record, now);
    // A record compared with itself has no change at all.
    const Comparison self = Compare(*record, *record);
    for (const FactChange& change : self.Facts)
        if (change.Changed)
            std::abort();
    if (!self.SameHWID)
        std::abort();
    for (const Record* fixed : {&fromLinux, &fromWindows}) {
        Between(*record, *fixed);
        Between(*fixed, *record);
    }
    return 0;
}
