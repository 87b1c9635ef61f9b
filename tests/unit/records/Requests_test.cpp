#include "records/Requests.h"

#include "tests/support/SampleFacts.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace tarnik;

namespace {

std::string RecordOf(const MachineFacts& f)
{
    return WriteRecord(f, ComposeHWID(f), {});
}

MachineFacts Renamed()
{
    MachineFacts f = SampleFacts();
    f.ComputerName = "LAPTOP77";
    return f;
}

} // namespace

// Two records compared: the outcome holds the comparison and its answer; the exit status and the
// library's code are derived from it alone.
TEST(Requests, CompareAnswersWithTheComparison)
{
    const std::string old = RecordOf(SampleFacts()), renamed = RecordOf(Renamed());
    const Outcome same = AskCompare(RecordInput::Text(old, "old record"), RecordInput::Text(old, "new record"), Told::Text);
    EXPECT_EQ(same.Of, Outcome::Result::Done);
    EXPECT_TRUE(same.Compared.SameHWID);
    EXPECT_EQ(same.Output.rfind("The new record's HWID is the same as the old record's.\n", 0), 0u) << same.Output;
    EXPECT_FALSE(same.Failure);
    EXPECT_EQ(same.FailureMessage(), "");

    const Outcome other = AskCompare(RecordInput::Text(old, "old record"), RecordInput::Text(renamed, "new record"), Told::Json);
    EXPECT_EQ(other.Of, Outcome::Result::OtherHWID);
    EXPECT_FALSE(nlohmann::json::parse(other.Output)["same_hwid"].get<bool>());
    EXPECT_TRUE(other.HWID.empty()); // nothing of this machine was read
}

// A record that cannot be used: a failure of its kind, named as the caller gave it, and no answer.
TEST(Requests, AnUnusableRecordIsAFailureOfItsKind)
{
    const std::string good = RecordOf(SampleFacts());
    struct Case {
        RecordInput old, now;
        const char* message;
    } cases[] = {
        {RecordInput::Text("[1, 2]", "old record"), RecordInput::Text(good, "new record"),
         "the old record is not a record of tarnik-hwid --json: it has no \"hwid\" and no \"facts\""},
        {RecordInput::Text(good, "old record"), RecordInput::Text("", "new record"),
         "the new record is not JSON: "},
        {RecordInput::File("/nonexistent/tarnik-old.json", "old record"), RecordInput::Text(good, "new record"),
         "cannot read the old record '/nonexistent/tarnik-old.json': "},
    };
    for (const Case& c : cases) {
        const Outcome o = AskCompare(c.old, c.now, Told::Json);
        EXPECT_EQ(o.Of, Outcome::Result::Failed) << c.message;
        EXPECT_EQ(o.FailureOf(), FailureKind::UnusableRecord) << c.message;
        EXPECT_EQ(o.FailureMessage().rfind(c.message, 0), 0u) << o.FailureMessage();
        EXPECT_EQ(o.Output, "");
    }
    // --against stops at the record too, before the machine is read.
    const Outcome against = AskAgainst(RecordInput::Text("[1, 2]"), Told::Json);
    EXPECT_EQ(against.FailureOf(), FailureKind::UnusableRecord);
    EXPECT_EQ(against.FailureMessage().rfind("the record is not a record", 0), 0u) << against.FailureMessage();
    EXPECT_TRUE(against.HWID.empty());
}
