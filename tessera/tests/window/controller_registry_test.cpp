// The controller registry over SDL's virtual gamepads: registration, ports, saved port preferences and rumble.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "runtime/tests/support/kill_points.h"
#include "runtime/tests/support/limited_space.h"
#include "tessera/core/config.h"
#include "tessera/window/input.h"
#include "virtual_gamepad.h"

namespace {
using namespace tessera::input;
using tessera::testing::VirtualGamepad;

// A virtual gamepad known to the registry for the scope.
struct RegisteredPad {
  // `pad` is declared before `id` and so is built first; the registration that sets `id` needs the
  // gamepad to exist already.
  RegisteredPad(const char* name, uint16_t vendor, uint16_t product)
      : pad(std::make_unique<VirtualGamepad>(name, vendor, product)), id(add_controller(pad->id())) {}
  ~RegisteredPad() { Unplug(); }
  // Takes the pad out of the registry while the gamepad still exists, then destroys it. The null
  // check lets a test unplug early and the destructor call this again without a second removal.
  void Unplug() {
    if (!pad) return;
    remove_controller(pad->id());
    pad.reset();
  }
  std::unique_ptr<VirtualGamepad> pad;
  // Keeps its value after `Unplug`; it is `kRefusedController` if the registry did not take the
  // pad.
  uint32_t id;
};

// The buffer holds 32 hex digits and the terminator. SDL finds a joystick by instance id only
// while it is open, so call this for a pad that is still registered.
std::string GuidText(uint32_t id) {
  char text[33] = {};
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_JoystickFromInstanceID(static_cast<SDL_JoystickID>(id))), text,
                            sizeof(text));
  return text;
}

// Gives each test an empty configuration folder and forgotten preferences, so no saved port passes
// from one test to the next.
class ControllerRegistryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }

  void SetUp() override {
    // `mkdtemp` replaces the six X characters in place, so it needs this writable string, which
    // afterwards holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "tessera-ports-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // `configDirectory` is a bare pointer, so the text it points to is held in a member that lives
    // as long as the test.
    folderText_ = folder_.string();
    saved_ = tessera::g_config.configDirectory;
    tessera::g_config.configDirectory = folderText_.c_str();
    // Preferences are cached once read. Dropping them here makes the first use in the test read
    // from the new folder.
    forget_port_preferences();
  }
  void TearDown() override {
    // The old pointer goes back first: a test may have left the setting pointing at one of its own
    // local strings, which are gone by now.
    tessera::g_config.configDirectory = saved_;
    forget_port_preferences();
    std::filesystem::remove_all(folder_);
  }
  // A file that does not exist reads as an empty vector, which tests use to show that nothing was
  // saved.
  std::vector<uint8_t> PortsFile() const {
    std::ifstream file(folder_ / "controller_ports.dat", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path folder_;
  std::string folderText_;
  const char* saved_ = nullptr;
  // Captures from warnings upwards, so the tests can count exactly the lines that a failure logs.
  tessera::testing::ScopedLogCapture logs_{LOG_WARNING};
};

TEST_F(ControllerRegistryTest, AnAddedPadIsRegisteredOnceAndTakesTheFirstFreePort) {
  RegisteredPad pad("Registry Pad", 0x045E, 0x028E);
  ASSERT_NE(pad.id, kRefusedController);
  // Adding the same pad again returns its existing id and leaves the count at one.
  EXPECT_EQ(add_controller(pad.pad->id()), pad.id);
  EXPECT_EQ(controller_count(), 1u);
  EXPECT_EQ(player_index(pad.id), 0);
  const GameController* controller = get_controller_for_player(0);
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->vendorId, 0x045E);
  EXPECT_EQ(controller->productId, 0x028E);
  EXPECT_FALSE(controller->mappingLoaded);
  EXPECT_EQ(controller->mapping.deadZones.mainStickDeadZone, 8000);
  EXPECT_EQ(controller->mapping.rumbleIntensityLow, 0x7FFF);
  EXPECT_EQ(controller_name(pad.id), "Registry Pad");
  EXPECT_EQ(get_instance_for_player(0), pad.id);
  EXPECT_FALSE(get_instance_for_player(1));
  // An id that was never registered has no port, reported as -1.
  EXPECT_EQ(player_index(pad.id + 1000), -1);

  set_player_index(pad.id, 3);
  // Compares pointers: changing the port leaves the controller's record where it was. After
  // `Unplug` the pointer must not be used any more.
  EXPECT_EQ(get_controller_for_player(3), controller);
  pad.Unplug();
  EXPECT_EQ(controller_count(), 0u);
  EXPECT_EQ(get_controller_for_player(3), nullptr);
  EXPECT_TRUE(PortsFile().empty());  // nothing persisted on its own
}

TEST_F(ControllerRegistryTest, ASavedPortWaitsForItsControllerAcrossARestart) {
  {
    RegisteredPad a("Pad A", 0x1234, 0x0001);
    // Saved while the pad is still registered, since the identity comes from its record; the end
    // of the block then unplugs it.
    persist_controller_for_player(0, &controllers().find(a.id)->second);
    // A null controller saves the port as deliberately emptied, which differs from port 1, never
    // chosen and still free.
    persist_controller_for_player(2, nullptr);
  }
  const auto saved = decode_port_preferences(PortsFile());
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)[0].state, kPortAssigned);
  EXPECT_EQ((*saved)[0].identity.guid.size(), 32u);
  EXPECT_EQ((*saved)[2].state, kPortEmptied);
  EXPECT_EQ((*saved)[1].state, kPortFree);

  forget_port_preferences();  // as at the next start
  // B connects first and has another product id, so its identity is not the one saved for port 0.
  RegisteredPad b("Pad B", 0x1234, 0x0002);
  EXPECT_EQ(player_index(b.id), -1);  // port 0 is A's, so B loses the port SDL gave it
  RegisteredPad a("Pad A", 0x1234, 0x0001);
  EXPECT_EQ(player_index(a.id), 0);
  EXPECT_EQ(GuidText(a.id), (*saved)[0].identity.guid);
  // A's return does not move B: it stays without a port although port 1 is saved as free.
  EXPECT_EQ(player_index(b.id), -1);
}

TEST_F(ControllerRegistryTest, AnInvalidPortsFileIsIgnoredWithAWarning) {
  // The explicit length of 8 keeps the zero bytes, which would otherwise end the literal early:
  // the magic and version 1, a version the decoder refuses.
  std::ofstream(folder_ / "controller_ports.dat", std::ios::binary) << std::string("CPRT\x01\0\0\0", 8);
  // `SetUp` only dropped the cache, so this first call is the one that reads the file and logs the
  // warning.
  const PortPreferences& preferences = port_preferences();
  for (const PortPreference& port : preferences) EXPECT_EQ(port.state, kPortFree);
  ASSERT_EQ(logs_.lines().size(), 1u);
  EXPECT_EQ(logs_.lines()[0].module, "tessera::input");
  EXPECT_EQ(logs_.lines()[0].message,
            "Ignoring invalid controller port preference file '" + (folder_ / "controller_ports.dat").string() + "'");
}

TEST_F(ControllerRegistryTest, AnUnwritablePortsFileWarnsAndKeepsTheChoiceInMemory) {
  // A regular file in the path's middle stops the folder from being created even for a user whom
  // permissions would not stop.
  const std::string blocked = (folder_ / "blocked").string();
  std::ofstream(blocked) << "a file where the folder should be";
  const std::string below = blocked + "/config";
  tessera::g_config.configDirectory = below.c_str();
  persist_controller_for_player(1, nullptr);
  EXPECT_EQ(port_preferences()[1].state, kPortEmptied);
  ASSERT_EQ(logs_.lines().size(), 1u);
  // `rfind` from position 0 tests for a prefix; the system's error text after it is left open.
  EXPECT_EQ(logs_.lines()[0].message.rfind("Failed to create controller port preference directory '" + below + "': ", 0),
            0u)
      << logs_.lines()[0].message;
}

TEST_F(ControllerRegistryTest, EveryKillLeavesAWholePortsFile) {
  const std::filesystem::path path = folder_ / "controller_ports.dat";
  bool saved = false;
  test_support::RunKillPoints({
      [] {
        // Never returns, so a kill always ends it. Cycling through ports 0 to 3 keeps saves
        // following one another.
        for (uint32_t port = 0;; port = (port + 1) % 4) persist_controller_for_player(port, nullptr);
      },
      [&](int killPoint) {
        std::error_code error;
        // A kill before the first save finished leaves no file, which is allowed; only a file that
        // exists must be whole.
        if (!std::filesystem::exists(path, error)) return;
        ASSERT_TRUE(decode_port_preferences(PortsFile())) << "torn file after kill point " << killPoint;
        // Set only after a file has decoded, so the run cannot pass on kills that all came before
        // the first save.
        saved = true;
      },
      [&] { return saved; },
  });
}

TEST_F(ControllerRegistryTest, OnAFullDiskTheOldPortsFileStaysAndTheFailureIsLogged) {
  test_support::ForEachLimitedSpace(folder_, [&](test_support::LimitedSpace& space) {
    const std::filesystem::path& folder = space.folder();
    const std::string folderText = folder.string();
    tessera::g_config.configDirectory = folderText.c_str();
    forget_port_preferences();
    persist_controller_for_player(0, nullptr);
    const std::filesystem::path path = folder / "controller_ports.dat";
    std::ifstream before(path, std::ios::binary);
    const std::string old{std::istreambuf_iterator<char>(before), std::istreambuf_iterator<char>()};
    // With an empty old file the comparison below would also hold for a save that had wiped it.
    ASSERT_FALSE(old.empty());
    space.LeaveRoom(0);
    // Drops lines from earlier rounds and from the first save, so the count below covers the
    // failed save alone.
    tessera::testing::CapturedLines().clear();
    persist_controller_for_player(1, nullptr);
    std::ifstream after(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), std::istreambuf_iterator<char>()), old);
    ASSERT_EQ(logs_.lines().size(), 1u);
    EXPECT_EQ(logs_.lines()[0].message, "Failed to write controller port preference file '" + path.string() +
                                            "': " + std::strerror(space.fullError()));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp" + std::to_string(::getpid())))
        << "no staged file is left";
    // `folderText` dies with this round, so the setting must point back to the member's text
    // before the lambda returns.
    tessera::g_config.configDirectory = folderText_.c_str();
  });
}

// A run killed while it wrote the preferences leaves its stage beside them, named after its process: the next
// start removes it, and never the stage of a process still running, nor files that are not stages of that file.
TEST_F(ControllerRegistryTest, TheStartRemovesOnlyTheStagesOfEndedRuns) {
  const pid_t ended = ::fork();
  // `_Exit` ends the child at once, without running the test program's exit handlers or any
  // further tests in it.
  if (ended == 0) std::_Exit(0);
  ASSERT_GT(ended, 0);
  // Until it is waited for, an ended child still holds its process id and would look like a
  // running process.
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const auto stage = [&](const std::string& suffix) { return folder_ / ("controller_ports.dat.tmp" + suffix); };
  // Near misses that must stay: this process, process 1, which is always running, a suffix that is
  // no number, the ended id with a letter after it, and another file's stage.
  const std::vector<std::filesystem::path> kept = {stage(std::to_string(::getpid())), stage("1"), stage("abc"),
                                                   stage(std::to_string(ended) + "x"),
                                                   folder_ / ("keyboard_bindings.dat.tmp" + std::to_string(ended))};
  for (const std::filesystem::path& file : kept) std::ofstream(file) << "staged";
  std::ofstream(stage(std::to_string(ended))) << "left by a killed run";
  initialize();
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER);  // initialize's share
  EXPECT_FALSE(std::filesystem::exists(stage(std::to_string(ended))));
  for (const std::filesystem::path& file : kept) EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

TEST_F(ControllerRegistryTest, WithoutAConfigurationFolderPreferencesLiveInMemoryOnly) {
  tessera::g_config.configDirectory = nullptr;
  persist_controller_for_player(3, nullptr);
  // Ports run from 0 to 3, so this call must change nothing and log nothing.
  persist_controller_for_player(7, nullptr);  // no such port
  EXPECT_EQ(port_preferences()[3].state, kPortEmptied);
  EXPECT_TRUE(logs_.lines().empty());
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

TEST_F(ControllerRegistryTest, RumbleReachesTheDeviceAndUnknownIdsAreIgnored) {
  RegisteredPad pad("Rumble Pad", 0x045E, 0x028E);
  EXPECT_TRUE(controller_has_rumble(pad.id));
  controller_rumble(pad.id, 100, 200, 50);
  EXPECT_EQ(pad.pad->requests().rumbleCalls, 1);
  EXPECT_EQ(pad.pad->requests().rumbleLow, 100);
  EXPECT_EQ(pad.pad->requests().rumbleHigh, 200);
  controller_rumble(pad.id + 1000, 1, 1, 1);
  shutdown();
  // The second call is `shutdown` stopping the motors with strength 0. Had the unknown id reached
  // the device, the count would be 3.
  EXPECT_EQ(pad.pad->requests().rumbleCalls, 2);
  EXPECT_EQ(pad.pad->requests().rumbleLow, 0);
  EXPECT_EQ(controller_count(), 1u);  // shutdown closes nothing
}
}  // namespace
