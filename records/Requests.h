// What the console tool and the library both answer, by one code path: this machine's facts and
// HWID, its record (--json), and a record compared with it (--against).
#pragma once

#include "identifier/HWIDInformation.h"
#include "records/Changes.h"
#include "records/Record.h"

#include <exception>
#include <string>

namespace tarnik {

// This machine's facts, read once, and its HWID when it could be computed.
struct MachineRun {
    MachineFacts Facts;
    Gathering Progress; // short of complete only with a failure
    HWIDComposition Composition;
    // Why the HWID could not be computed (Exception, EOSError, ...); null when it was.
    std::exception_ptr Failure;
};

// Reads the facts and composes the HWID; a failure is kept in the answer, with the facts read
// before it.
MachineRun ReadMachine();

// The failure's message; empty when there is none.
std::string FailureMessage(const MachineRun& run);

// --json: the record, with its warnings; after a failure, the error and the facts read before it.
std::string RecordJson(const MachineRun& run);

// --against: a record compared with the machine, which has its HWID.
Comparison CompareWithMachine(const Record& record, const MachineRun& run);

} // namespace tarnik
