// The library's codes come from a failure's kind, never from its words: each kind thrown with its
// own message and with another wording gives the same code, and the message is passed on as it is.
#include "records/Record.h"
#include "identifier/AdapterLimits.h"
#include "identifier/Errors.h"
#include "library/Codes.h"
#include "library/tarnik_hwid.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

using namespace tarnik;

namespace {

// Throws one failure per table row, catches it as a standard exception and checks what Coded makes
// of it: code, system code and message. Each row carries its own throwing function, so the same
// check serves the project's exception types and a plain standard one. Two further tests cover
// running out of memory and the lookup from a code to its name.
struct KindCase {
    const char* Name;
    std::function<void(const std::string&)> Throw;
    std::string Words;
    int Code;
    std::uint32_t SystemCode;
};

class Codes : public testing::TestWithParam<KindCase> {};

TEST_P(Codes, FollowTheKindWhateverTheWords)
{
    const KindCase& c = GetParam();
    // The prefix defeats a comparison of the whole message or its start, and the unrelated text
    // defeats a search for a phrase inside it.
    for (const std::string& words : {c.Words, std::string("Reworded: ") + c.Words, std::string("anything else")}) {
        try {
            c.Throw(words);
            FAIL() << "nothing thrown";
        } catch (const std::exception& e) {
            // The catch is by reference, so the thrown object keeps its real type for Coded;
            // caught by value it would be sliced to std::exception and its kind lost.
            const CodedFailure coded = Coded(e);
            EXPECT_EQ(coded.Code, c.Code) << words;
            EXPECT_EQ(coded.SystemCode, c.SystemCode) << words;
            EXPECT_EQ(coded.Message, words);
        }
    }
}

// NoAdapterApi and NoProcessorId share one code, so a kind cannot be worked back from its code. An
// Exception made without a kind and a std::runtime_error both end as internal errors. Only
// EOSError brings a system code, the 13 it is built with.
INSTANTIATE_TEST_SUITE_P(Kinds, Codes, testing::ValuesIn(std::vector<KindCase>{
    {"NoAdapter", [](const std::string& m) { throw Exception(FailureKind::NoAdapter, m); }, NoAdapterMessage,
        TARNIK_HWID_E_NO_ADAPTER, 0},
    {"NoAdapterApi", [](const std::string& m) { throw Exception(FailureKind::NoAdapterApi, m); },
        AdaptersNotSupportedMessage, TARNIK_HWID_E_UNSUPPORTED, 0},
    {"NoProcessorId", [](const std::string& m) { throw Exception(FailureKind::NoProcessorId, m); },
        "The processor's MIDR_EL1 cannot be read: ...", TARNIK_HWID_E_UNSUPPORTED, 0},
    {"System", [](const std::string& m) { throw EOSError(13, m); }, "System Error.  Code: 13.\nPermission denied",
        TARNIK_HWID_E_SYSTEM, 13},
    {"Record", [](const std::string& m) { throw RecordError(m); }, "the record is not JSON: x", TARNIK_HWID_E_RECORD, 0},
    {"NoMemoryOfOurs", [](const std::string& m) { throw Exception(FailureKind::NoMemory, m); }, "Out of memory.",
        TARNIK_HWID_E_NO_MEMORY, 0},
    // A message that reads like another kind's is still of its own kind.
    {"OtherWithNoAdapterWords", [](const std::string& m) { throw Exception(m); }, NoAdapterMessage,
        TARNIK_HWID_E_INTERNAL, 0},
    {"Standard", [](const std::string& m) { throw std::runtime_error(m); }, NoAdapterMessage, TARNIK_HWID_E_INTERNAL, 0},
}), [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.Name); });

TEST(Codes, RunningOutOfMemoryIsNoMemory)
{
    // The text of bad_alloc differs between standard libraries, so a fixed message is expected
    // here, unlike in the table, where the thrown words come back.
    const CodedFailure coded = Coded(std::bad_alloc());
    EXPECT_EQ(coded.Code, TARNIK_HWID_E_NO_MEMORY);
    EXPECT_EQ(coded.Message, "Out of memory.");
}

TEST(Codes, EveryCodeHasItsHeaderName)
{
    // Written out by hand: a code added to the header needs its pair here to be checked.
    const std::pair<int, const char*> names[] = {{TARNIK_HWID_OK, "TARNIK_HWID_OK"},
        {TARNIK_HWID_DIFFERENT, "TARNIK_HWID_DIFFERENT"}, {TARNIK_HWID_E_ARGUMENT, "TARNIK_HWID_E_ARGUMENT"},
        {TARNIK_HWID_E_BUFFER_TOO_SMALL, "TARNIK_HWID_E_BUFFER_TOO_SMALL"},
        {TARNIK_HWID_E_NO_ADAPTER, "TARNIK_HWID_E_NO_ADAPTER"}, {TARNIK_HWID_E_SYSTEM, "TARNIK_HWID_E_SYSTEM"},
        {TARNIK_HWID_E_UNSUPPORTED, "TARNIK_HWID_E_UNSUPPORTED"}, {TARNIK_HWID_E_RECORD, "TARNIK_HWID_E_RECORD"},
        {TARNIK_HWID_E_NO_MEMORY, "TARNIK_HWID_E_NO_MEMORY"}, {TARNIK_HWID_E_INTERNAL, "TARNIK_HWID_E_INTERNAL"}};
    // EXPECT_STREQ accepts a null pointer, so a code without a name fails the test rather than
    // crashing it.
    for (const auto& [code, name] : names)
        EXPECT_STREQ(CodeName(code), name);
    // An unknown number gives null, not a placeholder text. INT32_MIN has no positive counterpart
    // in 32 bits, so a lookup that simply negates the code would overflow on it.
    for (const int code : {2, -9, 100, -100, INT32_MIN, INT32_MAX})
        EXPECT_EQ(CodeName(code), nullptr) << code;
}

} // namespace
