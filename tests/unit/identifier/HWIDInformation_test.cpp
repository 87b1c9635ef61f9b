#include "identifier/AdapterInfoWalk.h"
#include "identifier/Errors.h"
#include "identifier/HWIDInformation.h"
#include "tests/support/SampleFacts.h"

#include <gtest/gtest.h>
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstdio>

#include <string>

using namespace tarnik;

namespace {

// The processor's text as the hardware gives it, read here without the code under test.
std::string ProcessorTextHere()
{
    unsigned int eax = 0, edx = 0;
#if defined(__i386__) || defined(__x86_64__)
    // Leaf 1's EAX then EDX, as the instruction itself gives them.
    unsigned int ebx = 0, ecx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return "no leaf 1";
#elif defined(__aarch64__)
    // MIDR_EL1, from sysfs where the kernel shows it (cpu0), else with mrs (an emulator's).
    unsigned long long midr = 0;
    if (FILE* file = std::fopen("/sys/devices/system/cpu/cpu0/regs/identification/midr_el1", "r")) {
        if (std::fscanf(file, "%llx", &midr) != 1)
            midr = ~0ull;
        std::fclose(file);
    } else {
        __asm__ volatile("mrs %0, midr_el1" : "=r"(midr));
    }
    eax = static_cast<unsigned int>(midr);
    edx = eax & 0xFFF00000u;
#endif
    char text[17];
    std::snprintf(text, sizeof text, "%08X%08X", eax, edx);
    return text;
}

// Checks the form only: 32 digits, upper case. A lower-case digest fails here.
bool IsHWID(const std::string& text)
{
    return text.size() == 32 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(ComposeHWID, WorkedExample)
{
    const HWIDComposition c = ComposeHWID(SampleFacts());
    EXPECT_EQ(c.PC_Name_H, "534B544F");
    EXPECT_EQ(c.CPU_ID_H, "306C3BFE");
    EXPECT_EQ(c.MAC_H, "1A2B3C4D5E");
    EXPECT_EQ(c.HDD_H, "00ABCD");
    // The full fragments have 8, 8, 10 and 6 digits, 32 together; the fragment order is part of
    // the result.
    EXPECT_EQ(c.Joined, "534B544F306C3BFE1A2B3C4D5E00ABCD");
    EXPECT_EQ(c.HWID, "DF527EE7C6EC073CECD4AE02722EF80B");
}

TEST(FormatCPUID, WritesEaxThenEdxAsUnsigned)
{
    // The second and third values, 1 and 2, must leave no trace in the text. The cast is needed
    // because 0xBFEBFBFF is above the largest int32_t.
    EXPECT_EQ(FormatCPUID({0x000306C3, 1, 2, static_cast<std::int32_t>(0xBFEBFBFF)}), "000306C3BFEBFBFF");
    EXPECT_EQ(FormatCPUID({-1, 0, 0, 0}), "FFFFFFFF00000000");
}

struct NameCase {
    const char* name;
    std::string computerName;
    std::string PC_Name_H;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class ComputerNameSlice : public testing::TestWithParam<NameCase> {};

// Bytes count, not characters.
TEST_P(ComputerNameSlice, TakesBytesThreeToSix)
{
    MachineFacts facts = SampleFacts();
    facts.ComputerName = GetParam().computerName;
    const HWIDComposition c = ComposeHWID(facts);
    EXPECT_EQ(c.PC_Name_H, GetParam().PC_Name_H);
    EXPECT_TRUE(IsHWID(c.HWID)) << c.HWID;
}

// The slice is taken from the hex form, two digits a byte: "ABCDEF" is 414243444546, and dropping
// the first four digits leaves 43444546. Short names give a shorter or empty fragment, and a cut
// may fall anywhere in a character, since bytes that are not UTF-8 are taken as they come.
INSTANTIATE_TEST_SUITE_P(Names, ComputerNameSlice,
    testing::ValuesIn(std::vector<NameCase>{
        {"Empty", "", ""},
        {"TwoBytes", "PC", ""},
        {"ThreeBytes", "PC1", "31"},
        {"FourBytes", "ABCD", "4344"},
        {"SixBytes", "ABCDEF", "43444546"},
        {"Long", "A-VERY-LONG-HOST-NAME", "56455259"},
        {"ThreeCyrillicLetters", "\xD0\xBF\xD0\xBA\xD0\xBC", "D0BAD0BC"}, // пкм: six bytes
        {"InvalidUtf8", "\xFF\xFE\xFD\xC3", "FDC3"},
    }),
    [](const auto& info) { return info.param.name; });

TEST(ComposeHWID, SlicesAdapterAndVolume)
{
    MachineFacts facts = SampleFacts();
    facts.AdapterAddress = "0011223344556677"; // eight bytes: still bytes two to six
    // Skips the first two digits and takes ten, so the last two bytes of a long address have no
    // effect.
    EXPECT_EQ(ComposeHWID(facts).MAC_H, "1122334455");
    facts.AdapterAddress = "0A";               // one byte
    EXPECT_EQ(ComposeHWID(facts).MAC_H, "");
    facts.VolumeSerial = "FFFFFFFF";
    EXPECT_EQ(ComposeHWID(facts).HDD_H, "FFFFFF");
}

TEST(ComposeHWID, EmptyFragmentsStillGiveAHWID)
{
    MachineFacts facts;
    facts.VolumeSerial = "00000000";
    const HWIDComposition c = ComposeHWID(facts);
    // The adjoining literals are one string: eight zeros from the processor and six from the
    // volume. The empty name and address add nothing, not even padding.
    EXPECT_EQ(c.Joined, "00000000" "000000");
    EXPECT_TRUE(IsHWID(c.HWID)) << c.HWID;
}

// The real queries of this machine (Linux, or Windows under Wine). A machine without a network
// adapter has no HWID; that failure is tested with crafted adapter lists.
TEST(GetHWID, IsStableAndWellFormedOnThisMachine)
{
    std::string first;
    try {
        first = GetHWID();
    } catch (const Exception& e) {
        if (std::string(e.what()) == NoAdapterMessage)
            GTEST_SKIP() << "this machine has no network adapter";
        throw;
    }
    EXPECT_TRUE(IsHWID(first)) << first;
    EXPECT_EQ(GetHWID(), first);
    MachineFacts facts;
    GatherMachineFacts(facts);
    EXPECT_EQ(ComposeHWID(facts).HWID, first);
    // The processor fact as the hardware gives it here.
    EXPECT_EQ(GetCPUIDStr(), ProcessorTextHere());
    const std::string volume = GetHDDID();
    EXPECT_EQ(volume.size(), 8u);
    EXPECT_EQ(volume.find_first_not_of("0123456789ABCDEF"), std::string::npos) << volume;
}

} // namespace
