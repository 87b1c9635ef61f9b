// MIDR_EL1 as sysfs shows it: the kernel's text and hostile files, and which CPU is taken, from
// crafted trees (on any processor: it is plain file reading).
#include "identifier/Errors.h"
#include "identifier/MainID.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarnik;

namespace {

// Feeds literal strings to the two text parsers, then points the sysfs reader at folder trees
// built under a temporary root. The table rows share one parameterized check. The CPUs fixture
// writes cpuN folders, each with an online flag and perhaps a register file, and a test completes
// its tree before it calls the reader. Together the cases fix the order of choice: the
// lowest-numbered CPU whose file holds something decides, while bad text or a failed read raises
// an exception instead of passing to the next CPU.
struct TextCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold letters,
    // digits and underscores only.
    const char* Name;
    std::string Text;
    bool Valid;
    std::uint32_t Value;
    const char* Why; // part of the reason when not valid
};

class RegisterText : public testing::TestWithParam<TextCase> {};

TEST_P(RegisterText, ReadsTheKernelsFormOnly)
{
    const TextCase& c = GetParam();
    // Starts at 1 so that the zero expected after a refusal, and in the "zero" row, must have been
    // written by the parser.
    std::uint32_t value = 1;
    std::string reason;
    EXPECT_EQ(ParseMIDR(c.Text, value, reason), c.Valid) << reason;
    if (c.Valid) {
        EXPECT_EQ(value, c.Value);
    } else {
        EXPECT_EQ(value, 0u);
        EXPECT_NE(reason.find(c.Why), std::string::npos) << reason;
        // The file's bytes reach a terminal escaped.
        EXPECT_EQ(reason.find_first_of(std::string("\x1b\r\0", 3)), std::string::npos) << reason;
    }
}

// One final newline is optional, a second is refused. 1091555380 is 0x410FD034 in decimal, so that
// row fails for its form and not its value. The row with seventeen digits would fit 32 bits
// without its leading zeros, yet length alone refuses it. The row with a NUL gives its length, 12,
// because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(MIDR, RegisterText, testing::ValuesIn(std::vector<TextCase>{
    {"kernel", "0x00000000410fd034\n", true, 0x410FD034, ""},
    {"upper_case", "0X00000000410FD034\n", true, 0x410FD034, ""},
    {"no_newline", "0x00000000410fd034", true, 0x410FD034, ""},
    {"short", "0x410fd034\n", true, 0x410FD034, ""},
    {"zero", "0x0000000000000000\n", true, 0, ""},
    {"empty", "", false, 0, "empty"},
    {"newline_only", "\n", false, 0, "0x"},
    {"no_0x", "00000000410fd034\n", false, 0, "does not start with 0x"},
    {"decimal", "1091555380\n", false, 0, "does not start with 0x"},
    {"only_0x", "0x\n", false, 0, "not 0x and hexadecimal digits"},
    {"garbage", "garbage\n", false, 0, "does not start with 0x"},
    {"space_inside", "0x410f d034\n", false, 0, "not 0x and hexadecimal digits"},
    {"two_newlines", "0x410fd034\n\n", false, 0, "not 0x and hexadecimal digits"},
    {"leading_space", " 0x410fd034\n", false, 0, "does not start with 0x"},
    {"sign", "0x-410fd034\n", false, 0, "not 0x and hexadecimal digits"},
    {"nul_inside", std::string("0x410f\0d034\n", 12), false, 0, "not 0x and hexadecimal digits"},
    {"control_bytes", "0x\x1b[31m\r\n", false, 0, "\\x1B[31m\\x0D"},
    {"high_bits", "0x0000000100000000\n", false, 0, "bits 63 to 32"},
    {"seventeen_digits", "0x000000000410fd034\n", false, 0, "longer"},
    {"overlong", "0x" + std::string(4096, '0') + "\n", false, 0, "longer"},
}), [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.Name); });

TEST(CPUList, RangesAndSingles)
{
    // Ranges include both ends: 0-3 gives 0, 1, 2 and 3.
    EXPECT_EQ(ParseCPUList("0-3,5\n"), (std::vector<int>{0, 1, 2, 3, 5}));
    EXPECT_EQ(ParseCPUList("4"), (std::vector<int>{4}));
    // An empty result is the sign of failure, and one bad part voids the whole list: "0," does not
    // give 0.
    for (const char* bad : {"", "\n", "a", "3-1", "0-", "-1", "0,,1", "0,", "1 2", "99999999"})
        EXPECT_TRUE(ParseCPUList(bad).empty()) << bad;
}

class CPUs : public Tree {
protected:
    // A null midr leaves the register file out, while "" creates it empty; the reader treats the
    // two differently in its note.
    void CPU(int n, const char* midr, bool online = true)
    {
        const std::string folder = "cpu" + std::to_string(n);
        fs::create_directories(root / folder);
        Write(folder + "/online", online ? "1\n" : "0\n");
        if (midr) {
            fs::create_directories(root / folder / "regs/identification");
            Write(folder + "/regs/identification/midr_el1", midr);
        }
    }
    std::string File(int n) { return (root / ("cpu" + std::to_string(n)) / "regs/identification/midr_el1").string(); }
};

TEST_F(CPUs, LowestNumberedCPUThatHasTheFile)
{
    // As text "cpu10" sorts before "cpu2", so CPU 2 is taken only if the numbers are compared as
    // numbers.
    CPU(10, "0x00000000414fd0b1\n");
    CPU(2, "0x00000000412fd050\n");
    CPU(1, nullptr, false);
    fs::create_directories(root / "cpufreq"); // not a CPU
    fs::create_directories(root / "cpu01");   // not the kernel's name of one
    const MIDRReading r = ReadMIDRFromSysfs(root.string());
    ASSERT_TRUE(r.Found);
    EXPECT_EQ(r.Value, 0x412FD050u);
    EXPECT_EQ(r.CPU, 2);
    EXPECT_EQ(r.Path, File(2));
    // The bracket closes right after cpu1, so neither cpufreq nor cpu01 may be listed there as a
    // CPU passed over.
    EXPECT_NE(r.Note.find("(cpu1: offline)"), std::string::npos) << r.Note;
    EXPECT_NE(r.Note.find("the cores differ (also cpu10 414FD0B1)"), std::string::npos) << r.Note;
}

TEST_F(CPUs, NoneHasIt)
{
    CPU(0, nullptr);
    CPU(1, nullptr);
    CPU(2, nullptr, false);
    Write("online", "0-1\n");
    const MIDRReading r = ReadMIDRFromSysfs(root.string());
    EXPECT_FALSE(r.Found);
    // Neighbours with the same reason are joined, cpu0 and cpu1 into cpu0-1; cpu2 has another
    // reason and stands apart.
    EXPECT_EQ(r.Note, "no CPU shows midr_el1 in sysfs (cpu0-1: no midr_el1, cpu2: offline)");
    EXPECT_EQ(LowestOnlineCPU(root.string()), 0);
    // A missing root is reported as not found, without an exception.
    EXPECT_FALSE(ReadMIDRFromSysfs((root / "missing").string()).Found);
}

TEST_F(CPUs, AFileThatIsNoRegisterFailsRatherThanTakeTheNextCPU)
{
    CPU(0, "garbage\n");
    // A good value waits on the next CPU, so a reader that skipped the bad file would return and
    // reach FAIL.
    CPU(1, "0x00000000410fd034\n");
    try {
        ReadMIDRFromSysfs(root.string());
        FAIL() << "no failure";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(File(0) + " is not a register value"), std::string::npos) << e.what();
        EXPECT_EQ(e.Kind, FailureKind::NoProcessorId);
    }
}

TEST_F(CPUs, AnEmptyFileIsACPUWithoutAValue)
{
    // ParseMIDR refuses empty text as well, but here the reader must pass over the CPU and only
    // mention it in the note.
    CPU(0, "");
    CPU(1, "0x00000000410fd034\n");
    const MIDRReading r = ReadMIDRFromSysfs(root.string());
    EXPECT_EQ(r.CPU, 1);
    EXPECT_NE(r.Note.find("(cpu0: empty midr_el1)"), std::string::npos) << r.Note;
}

TEST_F(CPUs, AnUnreadableFileFails)
{
    // Null keeps CPU() from writing a regular file at the path that must become a folder.
    CPU(0, nullptr);
    fs::create_directories(File(0)); // a folder where the file should be: reading it fails
    EXPECT_THROW(ReadMIDRFromSysfs(root.string()), Exception);
}

} // namespace
