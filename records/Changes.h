// What changed between a record and the machine now, or between two records, fact by fact, and
// the likely cause.
#pragma once

#include "identifier/MachineFacts.h"
#include "records/Record.h"

#include <string>
#include <vector>

namespace tarnik {

struct FactChange {
    Fact Of;
    bool Changed = false;
    std::string From, To;               // the fact's value then and now: FactHex, the name as its bytes
    std::string FromAdapter, ToAdapter; // the adapter's names, where known
    bool MovesHWID = false;             // the part the HWID takes differs
    std::string CauseCode;              // stable, for scripts; empty when unchanged
    std::string Cause;                  // the likely cause in plain words
};

struct Comparison {
    std::string RecordHWID, HWID;
    bool SameHWID = false;
    std::vector<FactChange> Facts; // all four, in the order of the slice table
    std::string Note;              // about the record as a whole; empty when there is none
};

// The record against the machine now (--against). `platform` is the one this runs on: "Linux"
// or "Windows".
Comparison Compare(const Record& then, const MachineFacts& now, const std::string& platform);

// An old record against a new one (--compare): the same comparison, with the new record's facts
// in the place of the machine's. Only what the records hold is used; a cause that needs more is
// said to be one that cannot be told from the records.
Comparison Compare(const Record& then, const Record& now);

} // namespace tarnik
