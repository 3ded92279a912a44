/*
 * Tests the scrambled text of the settings file, from single key bytes up to whole files. Stored
 * bytes are the text XORed with a key that depends on the position; DecodeText undoes that,
 * ParseEntries splits the text into a map and HasIdentity judges the map. EncodeNew goes the other
 * way, from a serial to a complete file, and the last test runs its output back through decoding
 * and parsing.
 */
#include "hle/nand/setting_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using RuntimeNandSettings::SettingsMap;

// XOR undoes itself, so the result is what DecodeText turns back into the plain text. Positions
// count from the first byte, so pieces scrambled separately cannot be joined.
std::vector<uint8_t> Scramble(const std::string& plain) {
  std::vector<uint8_t> stored(plain.begin(), plain.end());
  for (size_t i = 0; i < stored.size(); ++i) stored[i] ^= RuntimeNandSettings::ScrambleKeyByte(i);
  return stored;
}

TEST(SettingFormat, KnownAnswerOfTheConsoleKey) {
  // 0x73B5DBFA rotated left by 0..3 bits gives the key bytes FA F4 E9 D3.
  EXPECT_EQ(Scramble("AREA"), (std::vector<uint8_t>{0xBB, 0xA6, 0xAC, 0x92}));
  // Rotating a 32-bit word by 32 bits gives the same word, so the key repeats every 32 bytes.
  EXPECT_EQ(RuntimeNandSettings::ScrambleKeyByte(32), RuntimeNandSettings::ScrambleKeyByte(0));
  EXPECT_EQ(RuntimeNandSettings::ScrambleKeyByte(31), 0xFD);  // the key rotated right by one bit
}

TEST(SettingFormat, DecodeStopsAtZeroAndDropsCarriageReturns) {
  // The length of 12 keeps the embedded zero and the C=3 behind it; built from the bare literal,
  // the string would end at the zero and the stop would go untested.
  std::vector<uint8_t> stored = Scramble(std::string("A=1\r\nB=2\0C=3", 12));
  EXPECT_EQ(RuntimeNandSettings::DecodeText(stored), "A=1\nB=2");
}

TEST(SettingFormat, ParseEntriesRules) {
  // A line with an empty key or no equals sign is skipped, only the first equals sign splits, the
  // first of two SERNO lines wins, and the last line counts without a newline.
  const SettingsMap settings = RuntimeNandSettings::ParseEntries("=skip\nnoequals\nKEY=a=b\nSERNO=1\nSERNO=2\nLAST=x");
  EXPECT_EQ(settings, (SettingsMap{{"KEY", "a=b"}, {"SERNO", "1"}, {"LAST", "x"}}));
}

struct IdentityCase {
  const char* name;
  std::string serial, code, area, game;
  bool valid;
};
// GoogleTest would otherwise print the parameter as raw bytes.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }


class SettingIdentity : public testing::TestWithParam<IdentityCase> {};

TEST_P(SettingIdentity, FollowsTheFieldRules) {
  const IdentityCase& c = GetParam();
  const SettingsMap settings{{"SERNO", c.serial}, {"CODE", c.code}, {"AREA", c.area}, {"GAME", c.game}};
  EXPECT_EQ(RuntimeNandSettings::HasIdentity(settings), c.valid);
}

// The rows with a bad serial keep the other fields of the valid row, so the serial alone decides:
// nine digits with leading zeros pass, but all zeros, a letter, ten digits or nothing do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingIdentity,
    testing::Values(IdentityCase{"valid", "700000123", "LEH", "EUR", "EU", true},
                    IdentityCase{"leading_zeros", "000000001", "LEH", "EUR", "EU", true},
                    IdentityCase{"all_zero", "000000000", "LEH", "EUR", "EU", false},
                    IdentityCase{"letter", "12345678a", "LEH", "EUR", "EU", false},
                    IdentityCase{"ten_digits", "1234567890", "LEH", "EUR", "EU", false},
                    IdentityCase{"empty_serial", "", "LEH", "EUR", "EU", false},
                    IdentityCase{"code_six", "1", "ABCDEF", "EUR", "EU", false},
                    IdentityCase{"area_four", "1", "LEH", "EURO", "EU", false},
                    IdentityCase{"game_three", "1", "LEH", "EUR", "EUR", false},
                    IdentityCase{"empty_game", "1", "LEH", "EUR", "", false}),
    [](const auto& info) { return info.param.name; });

TEST(SettingFormat, SerialFromTheClock) {
  EXPECT_EQ(RuntimeNandSettings::GenerateSerial(1'700'000'123), "700000123");
  EXPECT_EQ(RuntimeNandSettings::GenerateSerial(5), "000000005");
  // The serial is produced even when all its digits are zero; it is EncodeNew that refuses it, as
  // it refuses the empty serial of a negative clock.
  EXPECT_EQ(RuntimeNandSettings::GenerateSerial(2'000'000'000), "000000000");
  EXPECT_EQ(RuntimeNandSettings::GenerateSerial(-1), "");
  EXPECT_FALSE(RuntimeNandSettings::EncodeNew(RuntimeNandSettings::GenerateSerial(2'000'000'000)));
  EXPECT_FALSE(RuntimeNandSettings::EncodeNew(""));
}

TEST(SettingFormat, NewFileReadsBackExactlyItsEightLines) {
  const SettingsMap expected{{"AREA", "EUR"}, {"MODEL", "RVL-001(EUR)"}, {"DVD", "0"}, {"MPCH", "0x7FFE"},
                             {"CODE", "LEH"}, {"VIDEO", "PAL"},          {"GAME", "EU"}};
  // Many serials, so the empty-line insertion is exercised wherever a key byte matches a text byte.
  for (int64_t t = 1; t < 2'000'000'000; t += 7'654'321) {
    const std::string serial = RuntimeNandSettings::GenerateSerial(t);
    const auto bytes = RuntimeNandSettings::EncodeNew(serial);
    ASSERT_TRUE(bytes) << serial;
    const std::string text = RuntimeNandSettings::DecodeText(*bytes);
    SettingsMap want = expected;
    want.emplace("SERNO", serial);
    EXPECT_EQ(RuntimeNandSettings::ParseEntries(text), want) << serial;
    // Nothing follows the last line: the tail decodes to zero, not to key bytes.
    EXPECT_TRUE(text.ends_with("GAME=EU\n")) << serial;
    const size_t textEnd = text.size() + 8;  // each of the eight lines lost its "\r"
    // A stored byte is zero exactly where the text byte equals its key byte, since x ^ x is 0. An
    // inserted empty line shifts the text to other key bytes and so avoids it.
    for (size_t i = 0; i < textEnd; ++i) EXPECT_NE((*bytes)[i], 0) << serial << " at " << i;
  }
}
}  // namespace
