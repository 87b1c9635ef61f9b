#include "identifier/AdapterInfoWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using namespace tarnik;

// The adapter buffer is the only array the walk allocates: count them to see it released, and
// keep the size of the latest to see that the walk asks for no more than it has.
namespace {
int liveArrays = 0;
std::size_t latestArraySize = 0;
}
void* operator new[](std::size_t size)
{
    ++liveArrays;
    latestArraySize = size;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete[](void* p) noexcept
{
    if (p)
        --liveArrays;
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    operator delete[](p);
}

namespace tarnik {
// Found by argument lookup, so beside ListedAdapter rather than in the unnamed namespace.
static bool operator==(const ListedAdapter& a, const ListedAdapter& b)
{
    return a.Name == b.Name && a.Address == b.Address && a.Verdict == b.Verdict && a.UntoldReason == b.UntoldReason;
}

static void PrintTo(const ListedAdapter& a, std::ostream* os)
{
    *os << "{" << a.Name << ", " << a.Address << ", " << (VerdictCode(a.Verdict)[0] ? VerdictCode(a.Verdict) : "taken")
        << ", " << a.UntoldReason << "}";
}
} // namespace tarnik

namespace {

// IP_ADAPTER_INFO as far as the walk reads it, and a name for each: "a0", "a1", ...
struct AdapterEntry {
    AdapterEntry* Next;
    char Name[24];
    std::uint32_t AddressLength;
    unsigned char Address[MaxAdapterAddressLength];
};

// One answer of the system's adapter query: a result code, the size it reports back, and the
// entries it writes into the buffer (addresses as byte lists).
struct Answer {
    std::uint32_t status;
    std::uint32_t bufLen; // written back unless it is Keep
    std::vector<std::vector<unsigned char>> adapters;
};
constexpr std::uint32_t Keep = 0xFFFFFFFF;

// Plays a list of answers and records what the walk asked with.
struct FakeQuery {
    std::vector<Answer> answers;
    std::vector<std::uint32_t> askedWith;

    std::uint32_t operator()(AdapterEntry* buffer, std::uint32_t* BufLen)
    {
        const Answer& a = answers.at(askedWith.size());
        askedWith.push_back(*BufLen);
        if (*BufLen > latestArraySize || a.adapters.size() * sizeof(AdapterEntry) > *BufLen) {
            ADD_FAILURE() << "a buffer of " << latestArraySize << " bytes, said to hold " << *BufLen;
            return AdapterStatus::NoData;
        }
        // The whole buffer must be ours to write.
        std::memset(buffer, 0xCC, *BufLen);
        for (std::size_t i = 0; i < a.adapters.size(); ++i) {
            AdapterEntry& e = buffer[i];
            e.Next = i + 1 < a.adapters.size() ? &buffer[i + 1] : nullptr;
            std::snprintf(e.Name, sizeof e.Name, "a%zu", i);
            e.AddressLength = static_cast<std::uint32_t>(a.adapters[i].size());
            // copy_n, not memcpy: an empty address has no data pointer to copy from.
            std::copy_n(a.adapters[i].begin(), std::min<std::size_t>(a.adapters[i].size(), 8), e.Address);
        }
        if (a.bufLen != Keep)
            *BufLen = a.bufLen;
        return a.status;
    }
};

// The walk as the Windows build runs it, with the list it makes and the entry it takes.
std::string Walk(FakeQuery& query, std::vector<ListedAdapter>& listed, std::string* taken = nullptr)
{
    return FirstAdapterMacAddress<AdapterEntry>(std::ref(query), [](const AdapterEntry& e) { return std::string(e.Name); },
        listed, [&](const AdapterEntry& e) {
            if (taken)
                *taken = e.Name;
        });
}

std::string Walk(FakeQuery& query)
{
    std::vector<ListedAdapter> listed;
    return Walk(query, listed);
}

struct WalkCase {
    const char* name;
    std::vector<Answer> answers;
    std::string address;                    // expected result, when no failure is
    const char* failure;                    // expected message of an Exception
    std::vector<std::uint32_t> askedWith;   // BufLen of each query
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

const std::vector<unsigned char> Six = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const std::vector<unsigned char> Other = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const std::vector<unsigned char> None = {};

class AdapterWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(AdapterWalk, AnswersEachResultCode)
{
    const WalkCase& c = GetParam();
    FakeQuery query{c.answers, {}};
    const int arraysBefore = liveArrays;
    if (c.failure) {
        try {
            Walk(query);
            ADD_FAILURE() << "no failure";
        } catch (const EOSError& e) {
            ADD_FAILURE() << "operating-system error " << e.what();
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.failure);
        }
    } else {
        EXPECT_EQ(Walk(query), c.address);
    }
    EXPECT_EQ(query.askedWith, c.askedWith);
    EXPECT_EQ(liveArrays, arraysBefore) << "adapter buffer not released";
}

INSTANTIATE_TEST_SUITE_P(ResultCodes, AdapterWalk,
    testing::ValuesIn(std::vector<WalkCase>{
        {"FirstAdapterWithAnAddress", {{0, Keep, {Six, Other}}}, "001A2B3C4D5E", nullptr, {15360}},
        {"SkipsAdaptersWithoutAddress", {{0, Keep, {None, None, Six, Other}}}, "001A2B3C4D5E", nullptr, {15360}},
        {"EightByteAddress", {{0, Keep, {{1, 2, 3, 4, 5, 6, 7, 8}}}}, "0102030405060708", nullptr, {15360}},
        {"NoAdapterHasAnAddress", {{0, Keep, {None, None}}}, "", nullptr, {15360}},
        {"SuccessWithZeroLength", {{0, 0, {}}}, "", NoAdapterMessage, {15360}},
        {"NotSupported", {{50, Keep, {}}}, "", AdaptersNotSupportedMessage, {15360}},
        {"NoData", {{232, Keep, {}}}, "", NoAdapterMessage, {15360}},
        {"GrowsTheBufferOnOverflow", {{111, 40000, {}}, {0, Keep, {None, Six}}}, "001A2B3C4D5E", nullptr,
            {15360, 40000}},
        {"GrowsAsOftenAsAsked", {{111, 20000, {}}, {111, 30000, {}}, {232, Keep, {}}}, "", NoAdapterMessage,
            {15360, 20000, 30000}},
    }),
    [](const auto& info) { return info.param.name; });

// A host full of containers lists more adapters than the first buffer holds: the walk asks
// again with the size the system needs, and finds the address at the end of the long list.
TEST(AdapterWalk, ManyAdaptersGrowTheBuffer)
{
    std::vector<std::vector<unsigned char>> adapters(2000, None);
    adapters.back() = Six;
    const auto needed = static_cast<std::uint32_t>(adapters.size() * sizeof(AdapterEntry));
    ASSERT_GT(needed, InitialAdapterBufLen);
    FakeQuery query{{{AdapterStatus::BufferOverflow, needed, {}}, {AdapterStatus::Success, Keep, adapters}}, {}};
    const int arraysBefore = liveArrays;
    EXPECT_EQ(Walk(query), "001A2B3C4D5E");
    EXPECT_EQ(query.askedWith, (std::vector<std::uint32_t>{InitialAdapterBufLen, needed}));
    EXPECT_EQ(liveArrays, arraysBefore);
}

// Every adapter of the system's list with its verdict: those before the one taken lack an
// address, those after come after it; the one taken is marked.
struct Verdicts {
    const char* name;
    std::vector<std::vector<unsigned char>> adapters;
    std::vector<ListedAdapter> listed;
    const char* taken; // the entry the Windows build describes; empty: none
};

void PrintTo(const Verdicts& c, std::ostream* os) { *os << c.name; }

class AdapterVerdicts : public testing::TestWithParam<Verdicts> {};

TEST_P(AdapterVerdicts, ListEveryAdapterOnce)
{
    const Verdicts& c = GetParam();
    FakeQuery query{{{AdapterStatus::Success, Keep, c.adapters}}, {}};
    std::vector<ListedAdapter> listed{{"stale", "", AdapterVerdict::Untold, "from an earlier walk"}};
    std::string taken;
    Walk(query, listed, &taken);
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(taken, c.taken);
    // The walk would take an adapter when it came first exactly when it has an address: the one
    // taken and those after it with one.
    for (const ListedAdapter& a : listed)
        EXPECT_EQ(a.Eligible(), a.Verdict != AdapterVerdict::NoHardwareAddress && !a.Address.empty()) << a.Name;
}

const char NoAddress[] = "no hardware address";

INSTANTIATE_TEST_SUITE_P(Lists, AdapterVerdicts,
    testing::ValuesIn(std::vector<Verdicts>{
        {"FirstTaken", {Six, Other},
            {{"a0", "001A2B3C4D5E", AdapterVerdict::Taken}, {"a1", "020000000001", AdapterVerdict::AfterInSystemList}}, "a0"},
        {"PassedOverBeforeAndAfter", {None, None, Six, Other, None},
            {{"a0", "", AdapterVerdict::NoHardwareAddress}, {"a1", "", AdapterVerdict::NoHardwareAddress}, {"a2", "001A2B3C4D5E", AdapterVerdict::Taken},
                {"a3", "020000000001", AdapterVerdict::AfterInSystemList}, {"a4", "", AdapterVerdict::AfterInSystemList}},
            "a2"},
        {"NoneHasAnAddress", {None, None}, {{"a0", "", AdapterVerdict::NoHardwareAddress}, {"a1", "", AdapterVerdict::NoHardwareAddress}}, ""},
    }),
    [](const auto& info) { return info.param.name; });

TEST(AdapterWalk, AnyOtherCodeIsTheOperatingSystemErrorWithThatCode)
{
    for (std::uint32_t code : {5u, 8u, 87u}) {
        FakeQuery query{{{code, Keep, {}}}, {}};
        const int arraysBefore = liveArrays;
        try {
            Walk(query);
            ADD_FAILURE() << "no failure for " << code;
        } catch (const EOSError& e) {
            EXPECT_EQ(e.ErrorCode, code);
            EXPECT_EQ(GetLastOSError(), code);
            const std::string expected = "System Error.  Code: " + std::to_string(code) + ".\n" + SysErrorMessage(code);
            EXPECT_EQ(e.what(), expected);
        }
        EXPECT_EQ(query.askedWith.size(), 1u) << "the query must not be repeated";
        EXPECT_EQ(liveArrays, arraysBefore);
    }
}

TEST(SysErrorMessage, HasNoTrailingStopsOrLineBreaks)
{
    for (std::uint32_t code : {2u, 5u, 8u}) {
        const std::string text = SysErrorMessage(code);
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_NE(text.back(), '.');
        EXPECT_NE(text.back(), '\n');
        EXPECT_NE(text.back(), ' ');
    }
    EXPECT_EQ(TrimTrailing("Access is denied. \r\n"), "Access is denied");
    EXPECT_EQ(TrimTrailing("..."), "");
}

} // namespace
