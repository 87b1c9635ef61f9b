#include "records/Requests.h"

#include "records/Environment.h"
#include "records/Record.h"
#include "records/Report.h"
#include "records/Warnings.h"

#include <stdexcept>

namespace tarnik {

MachineRun ReadMachine()
{
    MachineRun run;
    try {
        GatherMachineFacts(run.Facts, run.Progress);
        run.Composition = ComposeHWID(run.Facts);
    } catch (const std::exception&) {
        run.Failure = std::current_exception();
    }
    return run;
}

std::string FailureMessage(const MachineRun& run)
{
    if (!run.Failure)
        return {};
    try {
        std::rethrow_exception(run.Failure);
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string RecordJson(const MachineRun& run)
{
    if (!run.Failure)
        return WriteRecord(run.Facts, run.Composition, WarningsFor(run.Facts, ContainerMarker()));
    try {
        std::rethrow_exception(run.Failure);
    } catch (const std::exception& e) {
        return WriteFailedRecord(run.Facts, run.Progress, e);
    }
}

Comparison CompareWithMachine(const Record& record, const MachineRun& run)
{
    return Compare(record, run.Facts, ThisPlatform());
}

} // namespace tarnik
