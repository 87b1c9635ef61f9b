#include "records/Requests.h"

#include "records/Environment.h"
#include "records/Record.h"
#include "records/Report.h"
#include "records/Warnings.h"

#include <utility>

namespace tarnik {

namespace {

// This machine's facts, read once, and its HWID when it could be computed.
struct MachineRun {
    MachineFacts Facts;
    Gathering Progress; // short of complete only with a failure
    HWIDComposition Composition;
    std::exception_ptr Failure; // why the HWID could not be computed; null when it was
};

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

std::string MessageOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The record of the run: with its warnings; after a failure, the error and the facts read before it.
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

Record Read(const RecordInput& input)
{
    return input.IsFile ? LoadRecord(input.Path, input.What) : ReadRecord(input.Content, "the " + input.What);
}

Outcome Failed(std::exception_ptr failure, std::string output = {})
{
    Outcome outcome;
    outcome.Of = Outcome::Result::Failed;
    outcome.Failure = std::move(failure);
    outcome.Output = std::move(output);
    return outcome;
}

Outcome Compared(Comparison comparison, std::string output)
{
    Outcome outcome;
    outcome.Of = comparison.SameHWID ? Outcome::Result::Done : Outcome::Result::OtherHWID;
    outcome.Compared = std::move(comparison);
    outcome.Output = std::move(output);
    return outcome;
}

} // namespace

RecordInput RecordInput::File(const std::string& path, const std::string& what)
{
    return {true, path, {}, what};
}

RecordInput RecordInput::Text(std::string_view text, const std::string& what)
{
    return {false, {}, text, what};
}

std::string Outcome::FailureMessage() const
{
    return Failure ? MessageOf(Failure) : std::string();
}

FailureKind Outcome::FailureOf() const
{
    if (!Failure)
        return FailureKind::Other;
    try {
        std::rethrow_exception(Failure);
    } catch (const std::exception& e) {
        return KindOf(e);
    } catch (...) {
        return FailureKind::Other;
    }
}

Outcome AskMachine(Answer answer)
{
    try {
        const MachineRun machine = ReadMachine();
        if (machine.Failure) {
            // Scripts and readers get what was learned before the failure.
            std::string known;
            if (answer == Answer::Record)
                known = RecordJson(machine);
            else if (answer == Answer::Explain)
                known = ExplainFailure(machine.Facts, machine.Progress, MessageOf(machine.Failure));
            return Failed(machine.Failure, std::move(known));
        }
        Outcome outcome;
        outcome.HWID = machine.Composition.HWID;
        switch (answer) {
        case Answer::HWID: outcome.Output = machine.Composition.HWID + "\n"; break;
        case Answer::Explain:
            outcome.Output = Explain(machine.Facts, machine.Composition, WarningsFor(machine.Facts, ContainerMarker()));
            break;
        case Answer::Record: outcome.Output = RecordJson(machine); break;
        }
        return outcome;
    } catch (const std::exception&) {
        return Failed(std::current_exception());
    }
}

Outcome AskAgainst(const RecordInput& input, Told told)
{
    try {
        const Record record = Read(input);
        const MachineRun machine = ReadMachine();
        if (machine.Failure)
            return Failed(machine.Failure, told == Told::Json ? RecordJson(machine) : std::string());
        Comparison comparison = Compare(record, machine.Facts, ThisPlatform());
        std::string output = told == Told::Json ? ComparisonJson(record, comparison) : ComparisonText(record, comparison);
        return Compared(std::move(comparison), std::move(output));
    } catch (const std::exception&) {
        return Failed(std::current_exception());
    }
}

Outcome AskCompare(const RecordInput& old, const RecordInput& now, Told told)
{
    try {
        const Record then = Read(old);
        const Record later = Read(now);
        Comparison comparison = Compare(then, later);
        std::string output = told == Told::Json ? ComparisonJson(then, later, comparison)
                                                : ComparisonText(then, later, comparison);
        return Compared(std::move(comparison), std::move(output));
    } catch (const std::exception&) {
        return Failed(std::current_exception());
    }
}

} // namespace tarnik
