// The keyboard-and-mouse host read and the wheel and focus events.
#include "hle/wpad/host_input.h"

#include <gtest/gtest.h>

#include "hle/wpad/remote_events.h"
#include "hle/wpad/wiimote_fixture.h"

namespace {
namespace B = TorvikWiimote::Button;

class HostInputTest : public WiimoteTest {};

TEST_F(HostInputTest, KeysAndMouseButtonsMapToTheRemote) {
  struct Case {
    SDL_Scancode key;
    uint16_t button;
  };
  // Some buttons have two keys, such as Return and Equals for Plus; each key is tried by itself.
  const Case cases[] = {
      {SDL_SCANCODE_Z, B::kA},         {SDL_SCANCODE_X, B::kB},         {SDL_SCANCODE_1, B::kOne},
      {SDL_SCANCODE_2, B::kTwo},       {SDL_SCANCODE_RETURN, B::kPlus}, {SDL_SCANCODE_EQUALS, B::kPlus},
      {SDL_SCANCODE_MINUS, B::kMinus}, {SDL_SCANCODE_BACKSPACE, B::kMinus}, {SDL_SCANCODE_H, B::kHome},
      {SDL_SCANCODE_UP, B::kUp},       {SDL_SCANCODE_W, B::kUp},        {SDL_SCANCODE_DOWN, B::kDown},
      {SDL_SCANCODE_S, B::kDown},      {SDL_SCANCODE_LEFT, B::kLeft},   {SDL_SCANCODE_A, B::kLeft},
      {SDL_SCANCODE_RIGHT, B::kRight}, {SDL_SCANCODE_D, B::kRight},
  };
  for (const Case& c : cases) {
    // Clearing the keys first leaves one held per case, and the exact comparison also catches a
    // key that sets an extra button.
    HostState().keys = {};
    HostState().keys[c.key] = 1;
    EXPECT_EQ(TorvikWiimote::ReadHost().buttons, c.button) << c.key;
  }
  HostState().keys = {};
  // With all three mouse buttons down, exactly A and B are reported, and the tilt request arrives
  // as its own flag rather than as a button bit.
  HostState().mouse.left = HostState().mouse.right = HostState().mouse.middle = true;
  const TorvikWiimote::HostInput input = TorvikWiimote::ReadHost();
  EXPECT_EQ(input.buttons, B::kA | B::kB);
  EXPECT_TRUE(input.tilt);
}

// The 800 by 600 window maps to -1 to 1 on both axes: x 800 gives 800 / 400 - 1 = 1, and y 450
// gives 450 / 300 - 1 = 0.5. An x of 5000 would give 11.5 and is held at 1.
TEST_F(HostInputTest, ThePointerSpansTheWindowAndIsClampedOutsideIt) {
  HostState().mouse.x = 800;
  HostState().mouse.y = 0;
  TorvikWiimote::HostInput input = TorvikWiimote::ReadHost();
  EXPECT_EQ(input.pointer[0], 1.0);
  EXPECT_EQ(input.pointer[1], -1.0);
  HostState().mouse.x = 5000;
  HostState().mouse.y = 450;
  input = TorvikWiimote::ReadHost();
  EXPECT_EQ(input.pointer[0], 1.0);
  EXPECT_EQ(input.pointer[1], 0.5);
}

TEST_F(HostInputTest, WithoutFocusOrWhileBlockedNothingIsReadAndMotionDoesNotPileUp) {
  HostState().keys[SDL_SCANCODE_Z] = 1;
  HostState().mouse.left = true;
  // This motion arrives while the window has no focus. The unfocused read must discard it, or the
  // first focused read below would report a jump of 50.
  HostState().motion[0] = 50;
  HostState().focus = nullptr;
  TorvikWiimote::HostInput input = TorvikWiimote::ReadHost();
  EXPECT_FALSE(input.usable);
  EXPECT_EQ(input.buttons, 0);
  // The width falls back to 1 instead of 0, so dividing by it stays defined.
  EXPECT_EQ(input.windowSize[0], 1);

  HostState().focus = FakeWiimoteHost::FakeWindow();
  input = TorvikWiimote::ReadHost();
  EXPECT_TRUE(input.usable);
  EXPECT_EQ(input.mouseMotion[0], 0.0);

  // Z and the left mouse button are still held, so the empty result comes from the block and not
  // from released input.
  HostState().inputBlocked = true;
  input = TorvikWiimote::ReadHost();
  EXPECT_FALSE(input.usable);
  EXPECT_EQ(input.buttons, 0);
}

TEST_F(HostInputTest, WheelAndFocusEvents) {
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.preciseY = 1.5f;
  TorvikWiimote::HandleSdlEvent(wheel);
  // A flipped wheel counts with the opposite sign: 1.5 - 0.5 leaves 1.0.
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  wheel.wheel.preciseY = 0.5f;
  TorvikWiimote::HandleSdlEvent(wheel);
  EXPECT_EQ(Local().wheelNotches, 1.0);
  HostState().inputBlocked = true;
  TorvikWiimote::HandleSdlEvent(wheel);
  EXPECT_EQ(Local().wheelNotches, 1.0);

  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Local().tiltMode = true;
  // Input is still blocked here, yet losing focus must end tilt mode and turn relative mouse mode
  // off, exactly once.
  TorvikWiimote::HandleSdlEvent(focus);
  EXPECT_FALSE(Local().tiltMode);
  EXPECT_EQ(HostState().relativeModes, std::vector<bool>{false});

  // The block is lifted first, so only the replay can be what ignores this wheel event.
  HostState().inputBlocked = false;
  HostState().replaying = true;
  TorvikWiimote::HandleSdlEvent(wheel);
  EXPECT_EQ(Local().wheelNotches, 1.0);
}
}  // namespace
