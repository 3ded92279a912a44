// The pad API over SDL's virtual gamepads: PADRead through the registry's ports and the mapping, the mapping and
// keyboard files in a temporary configuration folder, motors, block and suppression, port moves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "hle/pad/pad_buttons.h"
#include "hle/pad/pad_input.h"
#include "hle/pad/pad_mapping.h"
#include "hle/pad/pad_state.h"
#include "support/death_test_style.h"
#include "support/fifo_feeder.h"
#include "support/game_input_flow.h"
#include "support/limited_space.h"
#include "support/temp_folder.h"
#include "tessera/core/config.h"
#include "tessera/tests/log_capture.h"
#include "tessera/tests/virtual_gamepad.h"

namespace {
using tessera::testing::VirtualGamepad;
namespace input = tessera::input;

constexpr char kPadName[] = "Pad API Test";
// The name is built from the pad's name and its vendor and product numbers in four hex digits, so
// it must change together with kPadName and the numbers given in Plug().
constexpr char kMappingFile[] = "Pad API Test_045E_028E.controller";

// The test pad's mapping file with the type's defaults except that B presses A.
std::vector<uint8_t> MappingFileWhereBPressesA() {
  ControllerMapping mapping{};
  mapping.deadZones = {1, 1, 8000, 8000, 31150, 31150};
  mapping.buttonMappings = DefaultButtons({kPadName, 2, 0x045E, 0x028E, false});
  // Entry 0 is the one for A. South then presses nothing, so a test can tell from either button
  // whether this file was used.
  mapping.buttonMappings[0].nativeButton = SDL_CONTROLLER_BUTTON_B;
  mapping.axisMappings = DefaultAxes();
  std::vector<uint8_t> bytes;
  StoreMapping(mapping, false, 0, bytes);
  return bytes;
}

// Runs the API against a temporary configuration folder. Plug() creates a virtual pad and
// registers it, the test sets its buttons and axes, and Read() carries them through PADRead into
// status_. Configuration folder, port preferences and keyboard table belong to the process and not
// to the fixture, so what a test changes there has to be put back.
class PadApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }

  void SetUp() override {
    // g_config keeps a bare pointer, so the text lives in a member and must not be changed while
    // the pointer is in use.
    folderText_ = folder_.path().string();
    saved_ = tessera::g_config.configDirectory;
    tessera::g_config.configDirectory = folderText_.c_str();
    input::forget_port_preferences();
    test_support::LetGameInputFlow();
  }
  void TearDown() override {
    // The pad goes while configDirectory still names the temporary folder; the old folder is put
    // back afterwards, before folderText_ is destroyed.
    Unplug();
    test_support::LetGameInputFlow();
    tessera::g_config.configDirectory = saved_;
    input::forget_port_preferences();
  }

  // The registry gives out its own id, kept in id_; removal and refresh take SDL's id from
  // pad_->id() instead. Call Unplug() before plugging again, or the old pad is destroyed while
  // still registered.
  uint32_t Plug() {
    pad_ = std::make_unique<VirtualGamepad>(kPadName, 0x045E, 0x028E);
    id_ = input::add_controller(pad_->id());
    return id_;
  }
  // Does nothing without a pad, so tests may unplug on their own and TearDown() can still call it.
  // The registry is told first because the id comes from the pad that reset() destroys.
  void Unplug() {
    if (!pad_) return;
    input::remove_controller(pad_->id());
    pad_.reset();
  }
  // SDL's state is updated first so that PADRead sees what the test has just set. Returns
  // PADRead's port mask, with port 0 in the highest bit.
  uint32_t Read() {
    VirtualGamepad::Update();
    return PADRead(status_);
  }

  test_support::TempFolder folder_;
  std::string folderText_;
  const char* saved_ = nullptr;
  std::unique_ptr<VirtualGamepad> pad_;
  uint32_t id_ = input::kRefusedController;
  PADStatus status_[kPadPorts];
  // Takes in warnings and above, so an empty list means that nothing was complained about. Lines
  // pile up until CapturedLines() is cleared.
  tessera::testing::ScopedLogCapture logs_{LOG_WARNING};
};

TEST_F(PadApiTest, WithoutControllersEveryPortReadsNoController) {
  EXPECT_EQ(Read(), 0u);
  for (const PADStatus& port : status_) {
    EXPECT_EQ(port.err, -1);
    EXPECT_EQ(port.button, 0);
    EXPECT_EQ(port.stickX, 0);
  }
}

TEST_F(PadApiTest, AVirtualPadIsReadThroughItsPortAndDefaultMapping) {
  Plug();
  ASSERT_EQ(input::player_index(id_), 0);
  pad_->SetButton(SDL_CONTROLLER_BUTTON_A, true);
  pad_->SetButton(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  pad_->SetButton(SDL_CONTROLLER_BUTTON_GUIDE, true);
  pad_->SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  // SDL's Y axis grows downwards, so full up is -32768 and must come out positive. Turned round
  // and scaled it would be 128, one more than stickY can hold, hence the 127 below.
  pad_->SetAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
  pad_->SetAxis(SDL_CONTROLLER_AXIS_RIGHTX, 8001);
  pad_->SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 31152);
  // Triggers are scaled by 128: 31152 gives 243 and 31000 gives 242. The analogue value is
  // reported on both sides of the 31150 threshold; just the L or R button depends on it.
  pad_->SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 31000);
  EXPECT_EQ(Read(), 0x80000000u);  // port 0 read, and it has rumble
  const PADStatus& pad = status_[0];
  EXPECT_EQ(pad.err, 0);
  EXPECT_EQ(pad.button, kPadA | kPadUp | kPadL);
  EXPECT_EQ(pad.stickX, 127);
  EXPECT_EQ(pad.stickY, 127);
  // 8001 / 256 is 31.25, cut to 31.
  EXPECT_EQ(pad.substickX, 31);
  EXPECT_EQ(pad.triggerLeft, 243);
  EXPECT_EQ(pad.triggerRight, 242);  // below its threshold: no R
  EXPECT_EQ(pad.extraButtons[0], 0x40);  // guide
  for (uint32_t port = 1; port < kPadPorts; ++port) EXPECT_EQ(status_[port].err, -1) << port;
  // The first read loaded the mapping: no file, so the type's defaults.
  uint32_t count = 0;
  const PADButtonMapping* buttons = PADGetButtonMappings(0, &count);
  ASSERT_EQ(count, 12u);
  EXPECT_EQ(buttons[0].nativeButton, 0u);
  EXPECT_EQ(buttons[0].padButton, kPadA);
  EXPECT_EQ(PADGetAltButtonMappings(0, &count)[6].nativeButton, kNoNativeButton);
  EXPECT_EQ(PADGetName(0), std::string(kPadName));
  EXPECT_EQ(PADGetName(1), nullptr);
}

TEST_F(PadApiTest, AMappingIsWrittenToItsFileAndReadBack) {
  Plug();
  Read();
  PADSetButtonMapping(0, {SDL_CONTROLLER_BUTTON_B, kPadA});
  // Port 2 has no pad, yet its keyboard bindings are saved by the same PADSerializeMappings call
  // as port 0's mapping.
  PADSetKeyButtonBinding(2, {SDL_SCANCODE_SPACE, kPadStart});
  PADSetKeyboardActive(2, true);
  PADSerializeMappings();
  const std::string file = test_support::ReadFile(folder_ / kMappingFile);
  ASSERT_EQ(file.size(), kSingleMappingFileBytes);
  EXPECT_EQ(file.substr(0, 4), "CTRL");
  EXPECT_EQ(static_cast<uint8_t>(file[42]), SDL_CONTROLLER_BUTTON_B);  // primary entry 0's native button
  EXPECT_EQ(test_support::ReadFile(folder_ / kKeyboardBindingsFile).size(), kKeyboardBindingsFileBytes);

  // Puts the defaults back in memory, so that B pressing A below can come only from the file. The
  // refresh then makes the next read load the mapping again.
  PADRestoreDefaultMapping(0);
  ASSERT_TRUE(input::refresh_controller(pad_->id()));
  pad_->SetButton(SDL_CONTROLLER_BUTTON_B, true);
  Read();
  // B's own entry was not changed, so the one native button now presses two pad buttons.
  EXPECT_EQ(status_[0].button, kPadA | kPadB);  // B presses A again: the file was read
  EXPECT_TRUE(logs_.lines().empty());
  // The keyboard table outlives the fixture, so a binding left here would reach later tests.
  PADClearKeyBindings(2);
}

TEST_F(PadApiTest, AnOversizedOrDamagedMappingFileIsRefusedAndTheDefaultsStay) {
  const std::vector<uint8_t> bytes = MappingFileWhereBPressesA();
  const struct {
    const char* what;
    std::string file;
    std::string warning;
  } cases[] = {
      {"oversized", std::string(bytes.begin(), bytes.end()) + std::string(kAdapterMappingFileBytes, '\0'),
       "Controller mapping file is too large (" + std::to_string(bytes.size() + kAdapterMappingFileBytes) +
           " bytes)"},
      {"short", std::string(bytes.begin(), bytes.begin() + 100), "Controller mapping file is damaged (100 bytes)"},
  };
  for (const auto& c : cases) {
    // The file has to be in place before the first read after plugging in, since that read loads
    // the mapping. Unplugging at the end of each round makes the next round load again.
    test_support::WriteFile(folder_ / kMappingFile, c.file);
    Plug();
    pad_->SetButton(SDL_CONTROLLER_BUTTON_A, true);
    Read();
    // With the file's mapping south would press nothing, so A proves that the defaults are in use.
    EXPECT_EQ(status_[0].button, kPadA) << c.what;  // the defaults: south is A
    ASSERT_FALSE(logs_.lines().empty()) << c.what;
    // Warnings of earlier rounds are still in the list, so the newest one is compared.
    EXPECT_EQ(logs_.lines().back().message, c.warning);
    Unplug();
  }
}

// A large file is named with its own size, which the file system gives: it is not read whole (these are sparse).
TEST_F(PadApiTest, LargeMappingAndKeyboardFilesAreRefusedWithTheirOwnSizes) {
  constexpr uintmax_t kLargeFileBytes = 100u << 20;
  const std::vector<uint8_t> mappingBytes = MappingFileWhereBPressesA();
  test_support::WriteFile(folder_ / kMappingFile, std::string(mappingBytes.begin(), mappingBytes.end()));
  // resize_file needs an existing file, so an empty one is made first. The mapping file begins
  // with valid contents, which leaves its size as the reason to refuse it.
  test_support::WriteFile(folder_ / kKeyboardBindingsFile, "");
  for (const char* name : {kMappingFile, kKeyboardBindingsFile}) {
    std::filesystem::resize_file(folder_ / name, kLargeFileBytes);
  }
  PadState::State& pad = PadState::Get();
  const KeyboardBindings savedKeys = pad.keyboard;
  const bool savedLoaded = pad.keyboardBindingsLoaded;
  // The keyboard file is loaded once per process; clearing the flag makes the next read load it
  // again. Table and flag are saved above and put back at the end for the tests that follow.
  pad.keyboardBindingsLoaded = false;
  Plug();
  pad_->SetButton(SDL_CONTROLLER_BUTTON_A, true);
  Read();
  EXPECT_EQ(status_[0].button, kPadA) << "the defaults: south is A";
  std::vector<std::string> warnings;
  for (const auto& line : logs_.lines()) warnings.push_back(line.message);
  const std::string size = std::to_string(kLargeFileBytes);
  // Exactly these two warnings, in either order: the test does not depend on which file is read
  // first.
  EXPECT_THAT(warnings, testing::UnorderedElementsAre("Controller mapping file is too large (" + size + " bytes)",
                                                      "keyboard_bindings.dat: too large (" + size + " bytes)"));
  pad.keyboard = savedKeys;
  pad.keyboardBindingsLoaded = savedLoaded;
}

TEST_F(PadApiTest, AFifoOrADeviceInPlaceOfAControllerFileIsRefusedWithoutBlocking) {
  // Each file holds what a reader that took it for a file would use: B pressing A, space pressing Start on port 0.
  const std::vector<uint8_t> mappingBytes = MappingFileWhereBPressesA();
  KeyboardBindings keys{};
  keys.fill(DefaultKeyboardBindings());
  // Port 0 is made active in the file, so a loader that accepted it would also take the port away
  // from the gamepad and change the button checked below.
  keys[0].active = true;
  keys[0].buttons[4].key = SDL_SCANCODE_SPACE;
  const std::vector<uint8_t> keyBytes = StoreKeyboardBindings(keys);

  PadState::State& pad = PadState::Get();
  const KeyboardBindings savedKeys = pad.keyboard;
  const bool savedLoaded = pad.keyboardBindingsLoaded;
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link to /dev/null");
    struct Place {
      std::filesystem::path path;
      std::vector<uint8_t> bytes;
    };
    const Place places[] = {{folder_ / kMappingFile, mappingBytes},
                            {folder_ / kKeyboardBindingsFile, keyBytes},
                            {folder_ / input::kPortPreferencesFile, {}}};
    std::vector<std::unique_ptr<test_support::FifoFeeder>> feeders;
    for (const Place& place : places) {
      if (fifo) {
        feeders.push_back(std::make_unique<test_support::FifoFeeder>(
            place.path, std::string(place.bytes.begin(), place.bytes.end())));
      } else {
        // A link to a device that opens without blocking and reads as empty, so a loader can't
        // rely on a hanging open or on the link itself to notice it.
        std::filesystem::create_symlink("/dev/null", place.path);
      }
    }
    // Preferences and keyboard table are both marked as not loaded before Plug() and Read(), so
    // all three paths are opened again in each round.
    input::forget_port_preferences();
    pad.keyboardBindingsLoaded = false;
    Plug();
    pad_->SetButton(SDL_CONTROLLER_BUTTON_B, true);
    Read();
    EXPECT_EQ(status_[0].button, kPadB) << "the type's defaults, not the mapping in the FIFO";
    EXPECT_EQ(pad.keyboard[0].buttons[4].key, -1) << "the keyboard table as it was";
    EXPECT_FALSE(pad.keyboard[0].active);
    std::vector<std::string> warnings;
    for (const auto& line : logs_.lines()) warnings.push_back(line.message);
    for (const Place& place : places) {
      const std::string quoted = "'" + place.path.string() + "'";
      // One line per path must name it and give the reason; a second one would mean that the same
      // file was tried or reported twice.
      EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                              [&](const std::string& line) {
                                return line.find(quoted) != std::string::npos &&
                                       line.find("is not a regular file") != std::string::npos;
                              }),
                1)
          << testing::PrintToString(warnings);
    }
    Unplug();
    // The feeders end before their paths are removed.
    feeders.clear();
    for (const Place& place : places) std::filesystem::remove(place.path);
    // Both rounds use the same paths. Without this the second round would also count the first
    // round's warnings and find two per file.
    tessera::testing::CapturedLines().clear();
  }
  pad.keyboard = savedKeys;
  pad.keyboardBindingsLoaded = savedLoaded;
}

TEST_F(PadApiTest, AKeyboardActivePortNeverReadsItsGamepad) {
  Plug();
  pad_->SetButton(SDL_CONTROLLER_BUTTON_A, true);
  PADSetKeyboardActive(0, true);
  // The port counts as connected, err 0, but the mask stays 0 because a keyboard has no rumble to
  // report.
  EXPECT_EQ(Read(), 0u);
  EXPECT_EQ(status_[0].err, 0);
  EXPECT_EQ(status_[0].button, 0);  // no window has keyboard focus here
  // Shows that the pad was merely passed over, and leaves the port's keyboard flag off for later
  // tests.
  PADSetKeyboardActive(0, false);
  Read();
  EXPECT_EQ(status_[0].button, kPadA);
}

TEST_F(PadApiTest, HeldInputStaysHiddenAfterTheBlockUntilReleased) {
  Plug();
  pad_->SetButton(SDL_CONTROLLER_BUTTON_A, true);
  pad_->SetButton(SDL_CONTROLLER_BUTTON_BACK, true);
  // 25664 / 128 is 200.5, read as 200; 3840 further down is exactly 30.
  pad_->SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 25664);  // 200
  PADBlockInput(true);
  Read();
  EXPECT_EQ(status_[0].err, 0);
  EXPECT_EQ(status_[0].button, 0);
  EXPECT_EQ(status_[0].triggerRight, 0);
  EXPECT_EQ(status_[0].extraButtons[0], 0x20);  // back stays visible
  PADBlockInput(false);
  Read();
  EXPECT_EQ(status_[0].button, 0);
  // A second read with A still held: the suppression has to last until release and not just for
  // the first read after the block.
  Read();
  EXPECT_EQ(status_[0].button, 0);
  EXPECT_EQ(status_[0].triggerRight, 0);
  pad_->SetButton(SDL_CONTROLLER_BUTTON_A, false);
  // The trigger need not return to 0: 30 is low enough to count as released.
  pad_->SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 3840);  // 30
  // This read has to see the release. Without it the next press would look like the old one still
  // being held and stay hidden.
  Read();
  pad_->SetButton(SDL_CONTROLLER_BUTTON_A, true);
  pad_->SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 25664);
  Read();
  EXPECT_EQ(status_[0].button, kPadA);
  EXPECT_EQ(status_[0].triggerRight, 200);
}

TEST_F(PadApiTest, MotorCommandsUseTheStoredStrengths) {
  Plug();
  // A reference into the pad's own record, so it follows each command, but is valid only while
  // pad_ lives.
  const tessera::testing::GamepadRequests& requests = pad_->requests();
  PADControlMotor(0, 1);
  EXPECT_EQ(requests.rumbleLow, 0x7FFF);
  EXPECT_EQ(requests.rumbleHigh, 0x7FFF);
  // Storing the strengths is one step and sending them another: the next start command passes 100
  // and 200 on to the device.
  ASSERT_TRUE(PADSetRumbleIntensity(0, 100, 200));
  PADControlMotor(0, 1);
  EXPECT_EQ(requests.rumbleLow, 100);
  EXPECT_EQ(requests.rumbleHigh, 200);
  PADControlMotor(0, 0);
  EXPECT_EQ(requests.rumbleLow, 0);
  // Comparing the number of calls also catches a command that repeats the values already set,
  // which the strengths alone would not show.
  const int calls = requests.rumbleCalls;
  PADControlMotor(0, 7);  // unknown command
  PADControlMotor(1, 1);  // empty port
  EXPECT_EQ(requests.rumbleCalls, calls);
  // A value no call here returns: it stays as it was for the empty port, while the virtual pad,
  // whose charge is not known, sets it to -1.
  float level = 0.5f;
  EXPECT_EQ(PADGetBatteryState(1, &level), tessera::sdl::PowerState::Error);
  EXPECT_EQ(level, 0.5f);
  PADGetBatteryState(0, &level);
  EXPECT_EQ(level, -1.0f);
}

TEST_F(PadApiTest, MovingAPadToAnotherPortIsRememberedInThePortsFile) {
  Plug();
  PADSetPortForIndex(0, 2);
  EXPECT_EQ(PADGetIndexForPort(2), 0);
  EXPECT_EQ(PADGetIndexForPort(0), -1);
  Read();
  EXPECT_EQ(status_[0].err, -1);
  EXPECT_EQ(status_[2].err, 0);
  // PADSerializeMappings is not called in this test; the ports file is written without it.
  const std::string file = test_support::ReadFile(folder_ / tessera::input::kPortPreferencesFile);
  const auto saved = tessera::input::decode_port_preferences(std::vector<uint8_t>(file.begin(), file.end()));
  ASSERT_TRUE(saved);
  // The port left behind is recorded as emptied, a state of its own beside the assigned one.
  EXPECT_EQ((*saved)[0].state, tessera::input::kPortEmptied);
  EXPECT_EQ((*saved)[2].state, tessera::input::kPortAssigned);
  PADClearPort(2);
  EXPECT_EQ(PADGetIndexForPort(2), -1);
}

TEST_F(PadApiTest, OnAFullDiskTheOldFilesStayAndEachFailedWriteIsLogged) {
  test_support::ForEachLimitedSpace(folder_.path(), [&](test_support::LimitedSpace& space) {
    const std::filesystem::path& folder = space.folder();
    // configDirectory points into this local text, so the fixture's folder is set again before the
    // lambda returns.
    const std::string folderText = folder.string();
    tessera::g_config.configDirectory = folderText.c_str();
    Plug();
    Read();
    PADSetButtonMapping(0, {SDL_CONTROLLER_BUTTON_B, kPadA});
    PADSerializeMappings();
    // The file is named after the pad as SDL names it, which an earlier pad of the same product may have set.
    std::filesystem::path mappingFile;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".controller") mappingFile = entry.path();
    }
    ASSERT_FALSE(mappingFile.empty());
    // The first save had room, so whole files exist. Their contents are kept to compare with what
    // is there after the failed save.
    const std::string oldMapping = test_support::ReadFile(mappingFile);
    const std::string oldKeys = test_support::ReadFile(folder / kKeyboardBindingsFile);
    ASSERT_EQ(oldMapping.size(), kSingleMappingFileBytes);
    ASSERT_EQ(oldKeys.size(), kKeyboardBindingsFileBytes);

    space.LeaveRoom(0);
    // Both tables are changed after the good save, so a write that got through would differ from
    // the old contents.
    PADSetButtonMapping(0, {SDL_CONTROLLER_BUTTON_X, kPadA});
    PADSetKeyButtonBinding(1, {SDL_SCANCODE_SPACE, kPadStart});
    tessera::testing::CapturedLines().clear();
    PADSerializeMappings();
    EXPECT_EQ(test_support::ReadFile(mappingFile), oldMapping);
    EXPECT_EQ(test_support::ReadFile(folder / kKeyboardBindingsFile), oldKeys);
    std::string messages;
    for (const auto& line : logs_.lines()) messages += line.message + "\n";
    // The two files fail separately: an error on the first must not keep the second from being
    // tried and logged.
    for (const std::filesystem::path& file : {mappingFile, folder / kKeyboardBindingsFile}) {
      EXPECT_NE(messages.find("Failed to write '" + file.string() + "': " +
                              std::strerror(space.fullError())),
                std::string::npos)
          << messages;
    }
    PADClearKeyBindings(1);
    Unplug();
    tessera::g_config.configDirectory = folderText_.c_str();
  });
}

TEST_F(PadApiTest, ALedColourReachesTheDeviceAtTheNextRead) {
  Plug();
  Read();
  const int sentAtStart = pad_->requests().ledCalls;
  EXPECT_EQ(pad_->requests().led[0], 255);  // white until told otherwise
  ASSERT_TRUE(PADSetColor(0, 10, 20, 30));
  // Setting a colour just stores it; the device hears of it in PADRead, and once per change.
  EXPECT_EQ(pad_->requests().ledCalls, sentAtStart);
  Read();
  EXPECT_EQ(pad_->requests().ledCalls, sentAtStart + 1);
  EXPECT_EQ(pad_->requests().led[2], 30);
  Read();
  EXPECT_EQ(pad_->requests().ledCalls, sentAtStart + 1);  // sent once
  EXPECT_FALSE(PADSetColor(1, 1, 2, 3));
}

TEST_F(PadApiTest, RebindingSeesTheLowestButtonAndTheFirstAxisPulled) {
  EXPECT_EQ(PADGetNativeButtonPressed(0), -1);
  Plug();
  pad_->SetButton(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  pad_->SetButton(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  pad_->SetAxis(SDL_CONTROLLER_AXIS_RIGHTY, -16384);
  pad_->SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20000);
  VirtualGamepad::Update();
  // Right shoulder is 10 and D-pad left 13 in SDL's numbering, so the lower one wins, whichever
  // was pressed first.
  EXPECT_EQ(PADGetNativeButtonPressed(0), SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  EXPECT_EQ(PADGetNativeAxisPulled(0), std::make_pair(3, -1));
  // One step short of -16384, where a stick counts as pulled. The right stick drops out and the
  // search goes on to axis 4, the left trigger, with direction 1.
  pad_->SetAxis(SDL_CONTROLLER_AXIS_RIGHTY, -16383);
  VirtualGamepad::Update();
  EXPECT_EQ(PADGetNativeAxisPulled(0), std::make_pair(4, 1));
  EXPECT_EQ(PADGetNativeAxisPulled(1), std::make_pair(-1, 1));
}

TEST(PadDefaults, TheTablesCannotChangeOncePADInitRan) {
  // The threadsafe style runs the test binary anew for the child instead of just forking, so
  // threads started by earlier tests do no harm there.
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  const struct {
    std::array<PADButtonMapping, kButtonMappingCount> buttons;
    std::array<PADAxisMapping, kAxisMappingCount> axes;
  } tables{};
  EXPECT_DEATH(
      {
        tessera::g_config.logSink = nullptr;  // the fatal line goes to standard error
        PADInit();
        PADSetDefaultMapping(&tables, 1);
      },
      "PADSetDefaultMapping called after PADInit\\(\\)!");
}

TEST(PadNames, OnlySingleButtonBitsAndKnownAxesHaveNames) {
  EXPECT_STREQ(PADGetButtonName(kPadStart), "Start");
  EXPECT_EQ(PADGetButtonName(0x80), nullptr);
  // Two bits at once have no name, even where each of them has one.
  EXPECT_EQ(PADGetButtonName(0x03), nullptr);
  EXPECT_STREQ(PADGetAxisName(3), "Left Y-");
  EXPECT_STREQ(PADGetAxisDirectionLabel(5), "Left");
  EXPECT_EQ(PADGetAxisName(10), nullptr);
  EXPECT_STREQ(PADGetNativeButtonName(11), "dpup");
  EXPECT_STREQ(PADGetNativeButtonName(25), "misc6");
  // Native axes are numbered apart from pad axes: 3 is "Left Y-" above, but SDL's right Y as a
  // native axis.
  EXPECT_STREQ(PADGetNativeAxisName(4), "lefttrigger");
}
}  // namespace
