// The console tool's exit statuses, named once: the tool returns them, and the build writes its
// man page's table from the one below. Scripts rely on the numbers: they never change.
#pragma once

#include "records/Requests.h"

namespace tarnik {

namespace Exit {
enum Status : int {
    Done = 0,
    NoHWID = 1,
    WrongUse = 2,
    OtherHWID = 3,
};

// Each status with what it means, in the man page's words (scdoc).
struct Meaning {
    Status Code;
    const char* Name;
    const char* Text;
};
inline constexpr Meaning Meanings[] = {
    {Done, "Done",
        "The HWID (or the text asked for) was printed. With *--against*: the HWID is the same as the record's; "
        "with *--compare*: the two records hold the same HWID."},
    {NoHWID, "NoHWID",
        "The HWID could not be computed, for instance because the computer has no network adapter, or the output "
        "could not be written. The reason is printed on standard error."},
    {WrongUse, "WrongUse",
        "A wrong argument was given (one line that names it is printed on standard error), or a record given to "
        "*--against* or *--compare* cannot be used (which one and why is printed on standard error)."},
    {OtherHWID, "OtherHWID",
        "With *--against*: the HWID is not the record's; with *--compare*: the new record's HWID is not the old "
        "one's."},
};
} // namespace Exit

// The console tool's exit status for what a request answered: the one place it is derived. A
// record that cannot be used is a wrong use; any other failure means no HWID.
inline Exit::Status StatusOf(const Outcome& outcome)
{
    switch (outcome.Of) {
    case Outcome::Result::Done: return Exit::Done;
    case Outcome::Result::OtherHWID: return Exit::OtherHWID;
    case Outcome::Result::Failed: break;
    }
    return outcome.FailureOf() == FailureKind::UnusableRecord ? Exit::WrongUse : Exit::NoHWID;
}

} // namespace tarnik
