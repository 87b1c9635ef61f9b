// Every request the console tool and the library answer, by one code path: this machine's HWID,
// its facts explained, its record (--json), a record compared with it (--against) and two records
// compared (--compare). Each answers with one Outcome, from which the console tool derives its exit
// status and the library its code, each in one place.
#pragma once

#include "identifier/MachineFacts.h"
#include "records/Changes.h"
#include "records/Record.h"

#include <exception>
#include <string>
#include <string_view>

namespace tarnik {

// A record given to a request: a file ("-": standard input) or text in the caller's memory, which
// must outlive the request, and how messages name it: "record", or "old record" and "new record"
// when two are compared. A message about a file names it too ("the record 'x' is not JSON: ..."),
// one about text does not ("the record is not JSON: ...").
struct RecordInput {
    static RecordInput File(const std::string& path, const std::string& what = "record");
    static RecordInput Text(std::string_view text, const std::string& what = "record");
    bool IsFile = false;
    std::string Path;
    std::string_view Content;
    std::string What;
};

// What a request about this machine alone answers with.
enum class Answer {
    HWID,    // the 32 digits and a line break
    Explain, // the facts, the fragments and the warnings (--explain)
    Record,  // the record (--json)
};

// How a comparison is told.
enum class Told { Text, Json };

struct Outcome {
    enum class Result {
        Done,      // answered; for a comparison, the same HWID
        OtherHWID, // a comparison: the HWIDs differ
        Failed,    // see Failure
    };
    Result Of = Result::Done;
    // What the request answers with. After a failure of the machine: what was learned before it,
    // where the answer has a form for it (--json's failure object, --explain's facts); else empty.
    std::string Output;
    // This machine's HWID, when the request read the machine and it could be computed.
    std::string HWID;
    // The comparison, for a comparison that was made.
    Comparison Compared;
    // Why it failed: a record that cannot be used (RecordError), the machine's failure (Exception,
    // EOSError, with their kind), memory ...; null unless Failed.
    std::exception_ptr Failure;
    // The failure's message; empty when there is none.
    std::string FailureMessage() const;
    // The failure's kind; FailureKind::Other when there is none.
    FailureKind FailureOf() const;
};

// This machine: its HWID, its facts explained, or its record. Never throws.
Outcome AskMachine(Answer answer);

// A record against this machine. An unusable record ends the request before anything is read of
// the machine. Never throws.
Outcome AskAgainst(const RecordInput& record, Told told);

// An old record against a new one; nothing of this machine is read. Never throws.
Outcome AskCompare(const RecordInput& old, const RecordInput& now, Told told);

} // namespace tarnik
