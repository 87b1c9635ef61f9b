// The console tool's exit statuses, named once for the tool and its tests. Scripts rely on the
// numbers: they never change.
#pragma once

namespace tarnik {

namespace Exit {
enum Status : int {
    Done = 0,      // the HWID (or the text asked for) was printed; with --against or --compare, the same HWID
    NoHWID = 1,    // the HWID could not be computed, or the output could not be written
    WrongUse = 2,  // a wrong argument, or a record that cannot be used
    OtherHWID = 3, // with --against or --compare: the HWIDs differ
};
} // namespace Exit

} // namespace tarnik
