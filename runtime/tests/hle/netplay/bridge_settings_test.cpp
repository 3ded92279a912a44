// The bridge's environment settings: strict numbers, limits, the secret taken out of the environment.
#include "hle/netplay/bridge_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/temp_folder.h"

namespace {
using Quenbrisk::Netplay::BridgeSettings;
using Quenbrisk::Netplay::ReadBridgeSettings;
using test_support::ScopedEnvironment;

// Exactly the accepted length; the table below also tries 63 and 65 bytes.
const std::string kSecret(64, 's');

// An empty optional leaves the variable unset, while an empty string sets it to nothing. The
// reader tells the two apart for the port: unset means offline, empty is an error.
struct Case {
  const char* name;
  std::optional<std::string> port;
  std::optional<std::string> player;
  std::optional<std::string> delay;
  std::optional<std::string> secret;
  const char* message;
};

// Sets every variable anew for each row, which is needed because ReadBridgeSettings removes the
// secret. The tape variables are cleared, as either of them would replace the expected message
// with the one about tape mode.
std::string MessageOf(const Case& c) {
  ScopedEnvironment port("TORVIK_NETPLAY_BRIDGE_PORT", c.port);
  ScopedEnvironment player("TORVIK_NETPLAY_PLAYER", c.player);
  ScopedEnvironment delay("TORVIK_NETPLAY_INPUT_DELAY", c.delay);
  ScopedEnvironment secret("TORVIK_NETPLAY_BRIDGE_SECRET", c.secret);
  ScopedEnvironment record("TORVIK_INPUT_RECORD", std::nullopt);
  ScopedEnvironment replay("TORVIK_INPUT_REPLAY", std::nullopt);
  try {
    const std::optional<BridgeSettings> settings = ReadBridgeSettings();
    return settings ? "on" : "off";
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
}

TEST(BridgeSettings, EverySettingIsCheckedStrictly) {
  // Numbers may have leading spaces and a plus sign, but nothing after the digits. Port 0 and
  // delay 1 have messages of their own, while values above the limit, such as 65536 or 31, get the
  // general one; the accepted delays thus run from 2 to 30. A number too long for 64 bits is
  // refused and does not wrap round to a valid port.
  const Case cases[] = {
      {"no port", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "off"},
      {"all good", "4000", "1", "2", kSecret, "on"},
      {"leading spaces and a sign", "  +4000", " 0", "30", kSecret, "on"},
      {"empty port", "", "0", "2", kSecret, "Missing online bridge setting"},
      {"no player", "4000", std::nullopt, "2", kSecret, "Missing online bridge setting"},
      {"empty delay", "4000", "0", "", kSecret, "Missing online bridge setting"},
      {"port 0", "0", "0", "2", kSecret, "Invalid online bridge port"},
      {"port 65536", "65536", "0", "2", kSecret, "Invalid online bridge setting"},
      {"port with letters", "4000abc", "0", "2", kSecret, "Invalid online bridge setting"},
      {"port with a trailing space", "4000 ", "0", "2", kSecret, "Invalid online bridge setting"},
      {"negative port", "-4000", "0", "2", kSecret, "Invalid online bridge setting"},
      {"port nan", "nan", "0", "2", kSecret, "Invalid online bridge setting"},
      {"port beyond 64 bits", "99999999999999999999", "0", "2", kSecret, "Invalid online bridge setting"},
      {"player 2", "4000", "2", "2", kSecret, "Invalid online bridge setting"},
      {"delay 1", "4000", "0", "1", kSecret, "Invalid online input delay"},
      {"delay 31", "4000", "0", "31", kSecret, "Invalid online bridge setting"},
      {"delay 2.5", "4000", "0", "2.5", kSecret, "Invalid online bridge setting"},
      {"no secret", "4000", "0", "2", std::nullopt, "Invalid online bridge secret"},
      {"63-byte secret", "4000", "0", "2", std::string(63, 's'), "Invalid online bridge secret"},
      {"65-byte secret", "4000", "0", "2", std::string(65, 's'), "Invalid online bridge secret"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageOf(c), c.message) << c.name;
}

TEST(BridgeSettings, ReadsTheValuesAndRemovesTheSecretFromTheEnvironment) {
  // Port, player and delay are each at their highest accepted value.
  ScopedEnvironment port("TORVIK_NETPLAY_BRIDGE_PORT", "65535");
  ScopedEnvironment player("TORVIK_NETPLAY_PLAYER", "1");
  ScopedEnvironment delay("TORVIK_NETPLAY_INPUT_DELAY", "30");
  ScopedEnvironment secret("TORVIK_NETPLAY_BRIDGE_SECRET", kSecret);
  const std::optional<BridgeSettings> settings = ReadBridgeSettings();
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->port, 65535);
  EXPECT_EQ(settings->channel, 1);
  EXPECT_EQ(settings->inputDelay, 30u);
  EXPECT_EQ(settings->secret, kSecret);
  // The scoped variable is still alive here, so it was ReadBridgeSettings that removed the secret.
  EXPECT_EQ(std::getenv("TORVIK_NETPLAY_BRIDGE_SECRET"), nullptr);
}

TEST(BridgeSettings, SecretIsRemovedEvenWhenOnlinePlayIsOffOrRefused) {
  // Without a port the call returns normally with online play off; with port 0 it throws. The
  // secret must be gone on both paths, so its removal cannot wait until the other settings have
  // been accepted.
  for (const std::optional<std::string>& portValue : {std::optional<std::string>(), std::optional<std::string>("0")}) {
    ScopedEnvironment port("TORVIK_NETPLAY_BRIDGE_PORT", portValue);
    ScopedEnvironment secret("TORVIK_NETPLAY_BRIDGE_SECRET", kSecret);
    // The exception is expected for one of the two values and ignored, since only the environment
    // afterwards matters here.
    try {
      ReadBridgeSettings();
    } catch (const std::invalid_argument&) {
    }
    EXPECT_EQ(std::getenv("TORVIK_NETPLAY_BRIDGE_SECRET"), nullptr);
  }
}

TEST(BridgeSettings, OnlinePlayExcludesTapes) {
  for (const char* tapeVariable : {"TORVIK_INPUT_RECORD", "TORVIK_INPUT_REPLAY"}) {
    ScopedEnvironment port("TORVIK_NETPLAY_BRIDGE_PORT", "4000");
    // An empty value is enough: the variable counts as soon as it is set. The test sets no player,
    // delay or secret, yet expects the tape message, so this check has to come before those
    // settings are examined.
    ScopedEnvironment tape(tapeVariable, "");
    try {
      ReadBridgeSettings();
      ADD_FAILURE() << tapeVariable;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Online play cannot run together with input tape mode");
    }
  }
}
}  // namespace
