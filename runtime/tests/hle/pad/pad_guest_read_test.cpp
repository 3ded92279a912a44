// The game's pad read reaches a real (virtual SDL) gamepad: PAD__Read_HLE writes its 12-byte guest records.
#include <gtest/gtest.h>

#include "hle/pad/pad_replacements.h"
#include "support/game_input_flow.h"
#include "support/guest_memory_fixture.h"
#include "support/temp_folder.h"
#include "tessera/core/config.h"
#include "tessera/tests/virtual_gamepad.h"

namespace {
class PadGuestReadTest : public GuestMemoryTest {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
  void SetUp() override {
    GuestMemoryTest::SetUp();
    saved_ = tessera::g_config.configDirectory;
    tessera::g_config.configDirectory = folderText_.c_str();
    tessera::input::forget_port_preferences();
    test_support::LetGameInputFlow();
  }
  void TearDown() override {
    tessera::g_config.configDirectory = saved_;
    tessera::input::forget_port_preferences();
  }
  test_support::TempFolder folder_;
  std::string folderText_ = folder_.path().string();
  const char* saved_ = nullptr;
};

TEST_F(PadGuestReadTest, TheGuestRecordsCarryTheGamepadOfPortZero) {
  tessera::testing::VirtualGamepad pad("Guest Read Pad", 0x045E, 0x028F);
  const uint32_t id = tessera::input::add_controller(pad.id());
  pad.SetButton(SDL_CONTROLLER_BUTTON_A, true);
  pad.SetButton(SDL_CONTROLLER_BUTTON_START, true);
  pad.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
  pad.SetTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  tessera::testing::VirtualGamepad::Update();
  EXPECT_EQ(PAD__Read_HLE(kData), 0x80000000u);
  // A and Start, stick X -127, right trigger 255 with R pressed from the analog value.
  EXPECT_EQ(Bytes(kData, 12), (std::vector<uint8_t>{0x11, 0x20, 0x81, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0}));
  EXPECT_EQ(Memory::Read8(kData + 12 + 10), 0xFF);  // port 1: no controller
  tessera::input::remove_controller(static_cast<tessera::sdl::JoystickId>(id));
}
}  // namespace
