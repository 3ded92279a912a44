// A port's status from its keyboard and mouse bindings: keys and mouse buttons, opposing directions, clamping.
#include <gtest/gtest.h>

#include <array>

#include "hle/pad/keyboard_read.h"
#include "hle/pad/pad_buttons.h"

namespace {
constexpr int kKeyA = 4;
constexpr int kKeyD = 7;
constexpr int kKeyQ = 20;

struct Keys {
  std::array<uint8_t, 64> down{};
  uint32_t mouse = 0;
  KeyboardInput input() const { return {down.data(), static_cast<int>(down.size()), mouse}; }
};

KeyboardPortBindings Bound() {
  KeyboardPortBindings bindings = DefaultKeyboardBindings();
  bindings.buttons[0].key = kKeyQ;  // A
  bindings.buttons[4].key = -2;     // Start on the left mouse button
  bindings.axes[0].key = kKeyD;     // Left X+
  bindings.axes[1].key = kKeyA;     // Left X-
  bindings.axes[6].key = kKeyA;     // Right Y+
  bindings.axes[8].key = -6;        // Trigger L on the second extra mouse button
  return bindings;
}

TEST(KeyboardRead, KeysAndMouseButtonsPressTheirBindings) {
  Keys keys;
  keys.down[kKeyQ] = 1;
  keys.mouse = 1u << 0 | 1u << 4;
  PADStatus status{};
  ReadKeyboard(Bound(), keys.input(), status);
  EXPECT_EQ(status.button, kPadA | kPadStart);
  EXPECT_EQ(status.triggerLeft, 255);
  EXPECT_EQ(status.stickX, 0);
}

TEST(KeyboardRead, OpposingKeysCancelAndSumsAreClamped) {
  const struct {
    bool d, a;
    int8_t startX, stickX, substickY;
  } cases[] = {
      {true, false, 0, 127, 0}, {false, true, 0, -127, 127}, {true, true, 0, 0, 127}, {true, false, 100, 127, 0},
      {false, true, -100, -127, 127},
  };
  for (const auto& c : cases) {
    Keys keys;
    keys.down[kKeyD] = c.d;
    keys.down[kKeyA] = c.a;
    PADStatus status{};
    status.stickX = c.startX;
    ReadKeyboard(Bound(), keys.input(), status);
    EXPECT_EQ(status.stickX, c.stickX) << c.d << c.a << int(c.startX);
    EXPECT_EQ(status.substickY, c.substickY) << c.d << c.a;
  }
}

TEST(KeyboardRead, OnlyKnownKeyCodesAreEverDown) {
  Keys keys;
  keys.down.fill(1);
  keys.mouse = 0x1F;
  const KeyboardInput input = keys.input();
  EXPECT_TRUE(KeyDown(input, 63));
  EXPECT_FALSE(KeyDown(input, 64));  // past the state array
  EXPECT_FALSE(KeyDown(input, -1));
  EXPECT_TRUE(KeyDown(input, -2));
  EXPECT_TRUE(KeyDown(input, -6));
  EXPECT_FALSE(KeyDown(input, -7));
}
}  // namespace
