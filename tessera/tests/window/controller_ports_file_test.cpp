// "controller_ports.dat": the bytes of four port records, the files refused as a whole, serial normalisation.
#include "tessera/window/controller_ports_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using namespace tessera::input;

// Takes the string's length, not a terminator, so the zero bytes inside the hand-built files
// survive; `char` values above 0x7F wrap to the same byte.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Lowest byte first whatever the host's own order: `Le32(2)` is 02 00 00 00 and `Le32(257)` is 01
// 01 00 00. The casts keep only the low eight bits of each shift.
std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// One port as the file holds it: a state byte, then each string behind its 32-bit length and
// without a terminator. A record with two empty strings therefore takes 1 + 4 + 4 = 9 bytes.
std::string Record(uint8_t state, const std::string& guid, const std::string& serial) {
  return std::string(1, static_cast<char>(state)) + Le32(static_cast<uint32_t>(guid.size())) + guid +
         Le32(static_cast<uint32_t>(serial.size())) + serial;
}

const std::string kGuid = "030000005e0400008e02000014010000";

// Covers each state, and an assigned port whose controller has no serial. The encoding test below
// ties the states to their bytes: free 0, emptied 1, assigned 2.
PortPreferences FourPorts() {
  PortPreferences preferences;
  preferences[0] = {kPortAssigned, {kGuid, "ab12cd"}};
  preferences[1] = {kPortEmptied, {}};
  preferences[2] = {kPortFree, {}};
  preferences[3] = {kPortAssigned, {"05000000", ""}};
  return preferences;
}

TEST(ControllerPortsFile, FourPortRecordsArePackedAfterMagicAndVersion) {
  // Built by hand rather than read back, so a layout change made to both the encoder and the
  // decoder still fails here. The total is 8 + 47 + 9 + 9 + 17 = 90 bytes.
  const std::string expected = std::string("CPRT") + Le32(2) + Record(2, kGuid, "ab12cd") + Record(1, "", "") +
                               Record(0, "", "") + Record(2, "05000000", "");
  EXPECT_EQ(encode_port_preferences(FourPorts()), Bytes(expected));
}

TEST(ControllerPortsFile, ReadBackGivesTheFourRecordsAndIgnoresTrailingBytes) {
  std::vector<uint8_t> file = encode_port_preferences(FourPorts());
  file.push_back(0xEE);
  const auto decoded = decode_port_preferences(file);
  ASSERT_TRUE(decoded);
  for (size_t port = 0; port < 4; ++port) {
    EXPECT_EQ((*decoded)[port].state, FourPorts()[port].state) << port;
    EXPECT_EQ((*decoded)[port].identity.guid, FourPorts()[port].identity.guid) << port;
    EXPECT_EQ((*decoded)[port].identity.serial, FourPorts()[port].identity.serial) << port;
  }
}

TEST(ControllerPortsFile, DamagedFilesAreRefusedAsAWhole) {
  // Three good records stand before the bad one, so a decoder that kept what it had read so far
  // would fail these cases.
  const std::string ports = Record(0, "", "") + Record(0, "", "") + Record(0, "", "");
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"version 1", std::string("CPRT") + Le32(1) + ports + Record(0, "", "")},
      {"version 3", std::string("CPRT") + Le32(3) + ports + Record(0, "", "")},
      {"magic", std::string("CPRX") + Le32(2) + ports + Record(0, "", "")},
      {"state 3", std::string("CPRT") + Le32(2) + ports + Record(3, "", "")},
      {"string of 257 bytes", std::string("CPRT") + Le32(2) + ports + Record(2, std::string(257, 'a'), "")},
      {"short last record", std::string("CPRT") + Le32(2) + ports + std::string(1, '\0') + Le32(0)},
      {"no records", std::string("CPRT") + Le32(2)},
      {"empty", ""},
  };
  // The short record stops after its first length: 8 + 27 + 5 = 40 bytes, where the smallest whole
  // file has 44.
  for (const auto& c : cases) EXPECT_FALSE(decode_port_preferences(Bytes(c.bytes))) << c.what;
  // 256 bytes is the longest string taken.
  EXPECT_TRUE(decode_port_preferences(
      Bytes(std::string("CPRT") + Le32(2) + ports + Record(2, std::string(256, 'a'), std::string(256, 'b')))));
}

TEST(ControllerPortsFile, LongStringsAreStoredAsTheirFirst256Bytes) {
  PortPreferences preferences;
  // The decoder refuses a string of 257 bytes, so the encoder must cut it; otherwise one long name
  // would make the whole saved file unreadable.
  preferences[1] = {kPortAssigned, {std::string(300, 'g'), std::string(257, 's')}};
  const auto decoded = decode_port_preferences(encode_port_preferences(preferences));
  ASSERT_TRUE(decoded);
  EXPECT_EQ((*decoded)[1].identity.guid, std::string(256, 'g'));
  EXPECT_EQ((*decoded)[1].identity.serial, std::string(256, 's'));
}

TEST(ControllerPortsFile, SerialsAreLoweredWithoutColonsAndDashes) {
  EXPECT_EQ(normalize_serial("AB:CD-12:Ef"), "abcd12ef");
  EXPECT_TRUE(serial_matches("AA-BB", "aabb"));
  // An empty serial matches nothing, not even another empty one: two controllers without a serial
  // are not thereby the same controller.
  EXPECT_FALSE(serial_matches("", ""));
  EXPECT_FALSE(serial_matches("aabb", ""));
}
}  // namespace
