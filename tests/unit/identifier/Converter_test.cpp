/*
 * Pins down the text helpers with fixed inputs and exact results: bytes to hex, text to MD5
 * digest, numbers to padded hex, slicing and upper-casing. The hex and digest tests are
 * table-driven, so a new case is a row, while the others list their cases in the test body. Digits
 * come out upper case from StrToHex and IntToHex but lower case from GetStrHashMD5, so a caller
 * that wants one form has to convert.
 */
#include "identifier/Converter.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarnik;

namespace {

struct HexCase {
    const char* name;
    std::string text;
    std::string hex;
};

void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

class StrToHexTest : public testing::TestWithParam<HexCase> {};

TEST_P(StrToHexTest, WritesEveryUtf8ByteAsTwoUpperCaseDigits)
{
    const HexCase& c = GetParam();
    EXPECT_EQ(StrToHex(c.text), c.hex);
    // Computed from the input and not from the table, so a row with a wrong expected length cannot
    // hide a lost or doubled digit.
    EXPECT_EQ(StrToHex(c.text).size(), 2 * c.text.size());
}

// AllNibbles passes its length, 5, because a string built from the bare literal would end at the
// leading zero byte.
INSTANTIATE_TEST_SUITE_P(Texts, StrToHexTest,
    testing::ValuesIn(std::vector<HexCase>{
        {"Empty", "", ""},
        {"Ascii", "abc", "616263"},
        {"TwoByteLetter", "\xC3\xA9", "C3A9"},                 // é
        {"SmallByteKeepsLeadingZero", "\n", "0A"},
        {"AllNibbles", std::string("\x00\x7F\x80\xFF\x10", 5), "007F80FF10"},
        {"Cyrillic", "\xD0\xBF\xD0\xBA", "D0BFD0BA"},          // пк
    }),
    [](const auto& info) { return info.param.name; });

struct DigestCase {
    const char* name;
    std::string text;
    std::string digest;
};

void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

class GetStrHashMD5Test : public testing::TestWithParam<DigestCase> {};

TEST_P(GetStrHashMD5Test, IsTheLowerCaseDigestOfTheUtf8Bytes)
{
    EXPECT_EQ(GetStrHashMD5(GetParam().text), GetParam().digest);
}

// The published MD5 test suite, and a text whose UTF-8 form differs from one byte per letter.
INSTANTIATE_TEST_SUITE_P(Vectors, GetStrHashMD5Test,
    testing::ValuesIn(std::vector<DigestCase>{
        {"Empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"A", "a", "0cc175b9c0f1b6a831c399e269772661"},
        {"Abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"MessageDigest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"Alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"AlphaNumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
            "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"EightyDigits",
            "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a"},
        // Not 3406877694691ddd1dfb0aca54681407 (one Latin-1 byte) nor ed71e8ff... (UTF-16).
        {"AccentedLetterAsUtf8", "\xC3\xA9", "66ddcd97cfdeabb2f6fb8a999b4bc76f"},
    }),
    [](const auto& info) { return info.param.name; });

TEST(IntToHex, ZeroPadsAndTakesTheValueAsUnsigned)
{
    EXPECT_EQ(IntToHex(0, 8), "00000000");
    EXPECT_EQ(IntToHex(0xABCD, 8), "0000ABCD");
    EXPECT_EQ(IntToHex(0xBFEBFBFF, 8), "BFEBFBFF");
    // The cast wraps -1 to 0xFFFFFFFF, which prints as eight digits with no sign.
    EXPECT_EQ(IntToHex(static_cast<std::uint32_t>(-1), 8), "FFFFFFFF");
    EXPECT_EQ(IntToHex(0x0A, 2), "0A");
}

// Positions start at 1 and the third argument is a count: from 5 for 8 drops "4445" and keeps
// "534B544F". A slice that runs past the end is cut short, and one that starts past the end, or at
// 0, is empty.
TEST(Copy, TakesWhatExistsAndNeverFails)
{
    EXPECT_EQ(Copy("4445534B544F5031", 5, 8), "534B544F");
    EXPECT_EQ(Copy("41424344", 5, 8), "4344");     // shorter than the slice
    EXPECT_EQ(Copy("4142", 5, 8), "");             // shorter than the start
    EXPECT_EQ(Copy("41424", 5, 8), "4");
    EXPECT_EQ(Copy("", 1, 8), "");
    EXPECT_EQ(Copy("ABC", 0, 2), "");
}

TEST(UpperCase, ChangesOnlyLatinLetters)
{
    EXPECT_EQ(UpperCase("d41d8cd98f00b204e9800998ecf8427e"), "D41D8CD98F00B204E9800998ECF8427E");
    // The two bytes of the accented letter pass through untouched, so upper-casing cannot break
    // UTF-8.
    EXPECT_EQ(UpperCase("z\xC3\xA9-09"), "Z\xC3\xA9-09");
}

} // namespace
