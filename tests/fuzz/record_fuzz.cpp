// Fuzz target: the record reader, and what --against does with whatever it accepts.
#include "cli/Changes.h"
#include "cli/Record.h"
#include "cli/Report.h"
#include "tests/unit/SampleFacts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

MachineFacts Now()
{
    MachineFacts f = SampleFacts();
    f.Adapter.Listed = {{"eth0", "001A2B3C4D5E", true, ""}, {"wlan0", "3C7C3F000001", true, "physical, after eth0 on the bus"},
        {"veth1", "02AABBCCDDEE", false, "virtual: no device on a bus behind it"}};
    return f;
}

bool Printable(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const MachineFacts now = Now();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const Record record = ParseRecord(text);
        // What is accepted is a record whose facts make its HWID.
        if (record.HWID.size() != 32 || ComposeHWID(record.Facts).HWID != record.HWID)
            std::abort();
        const Comparison comparison = Compare(record, now, "Linux");
        // Nothing from the record reaches a terminal raw.
        if (!Printable(ComparisonText(record, comparison)))
            std::abort();
        ComparisonJson(record, comparison);
    } catch (const RecordError& e) {
        if (!Printable(e.what()))
            std::abort();
    }
    return 0;
}
