// "keyboard_bindings.dat": the 740 bytes of the four port records, the checks per port and refused files.
#include <gtest/gtest.h>

#include "hle/pad/keyboard_bindings_file.h"

namespace {

// Four ports, each with the stock bindings: inactive and with no key bound, which the table marks
// as -1. The tests then change single entries, so what differs after a load can be traced to them.
KeyboardBindings Defaults() {
  KeyboardBindings bindings;
  bindings.fill(DefaultKeyboardBindings());
  return bindings;
}

// The top byte is shifted as unsigned, which also makes the whole sum unsigned before the cast, so
// FD FF FF FF comes back as -3. Needs four bytes from offset on; nothing checks the range.
int32_t Le32(const std::vector<uint8_t>& file, size_t offset) {
  return static_cast<int32_t>(file[offset] | file[offset + 1] << 8 | file[offset + 2] << 16 |
                              static_cast<uint32_t>(file[offset + 3]) << 24);
}

TEST(KeyboardBindingsFile, FourPortRecordsFollowTheHeader) {
  KeyboardBindings bindings = Defaults();
  bindings[1].active = true;
  bindings[1].buttons[0].key = 4;   // A on the scancode of "a"
  bindings[1].axes[9].key = -3;     // Trigger R on the right mouse button
  const std::vector<uint8_t> file = StoreKeyboardBindings(bindings);
  ASSERT_EQ(file.size(), 740u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "KBND");
  EXPECT_EQ(Le32(file, 4), 3);
  for (size_t i = 8; i < 32; ++i) EXPECT_EQ(file[i], 0) << i;
  // A record is 177 bytes: the active byte, then 12 button and 10 axis entries of 8 bytes each
  // (key, then identifier). Four of them after the 32-byte header give 740.
  constexpr size_t kPort1 = 32 + 177;
  EXPECT_EQ(file[32], 0);
  EXPECT_EQ(file[kPort1], 1);
  EXPECT_EQ(Le32(file, kPort1 + 1), 4);
  EXPECT_EQ(Le32(file, kPort1 + 5), 0x100);                 // A, with its padding
  EXPECT_EQ(Le32(file, kPort1 + 1 + 11 * 8 + 4), 0x02);     // the last button entry is Right
  // Axis entries follow the 12 buttons directly, so axis 9 is entry 12 + 9 = 21.
  EXPECT_EQ(Le32(file, kPort1 + 1 + 21 * 8), -3);
  EXPECT_EQ(Le32(file, kPort1 + 1 + 21 * 8 + 4), 9);
  EXPECT_EQ(Le32(file, 32 + 3 * 177 + 1), -1);

  // Port 1 starts inactive and unbound here, so the values expected below can come only from the
  // file.
  KeyboardBindings loaded = Defaults();
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadKeyboardBindings(file, file.size(), loaded, warnings));
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(loaded[1].active);
  EXPECT_EQ(loaded[1].buttons[0].key, 4);
  EXPECT_EQ(loaded[1].axes[9].key, -3);
}

TEST(KeyboardBindingsFile, APortOutOfOrderLosesOnlyThatPart) {
  KeyboardBindings bindings = Defaults();
  bindings[1].active = true;
  bindings[1].buttons[0].key = 4;
  bindings[1].axes[0].key = 7;
  // The swap puts A's identifier and its key 4 in entry 1, where the loader expects another
  // button.
  std::swap(bindings[1].buttons[0], bindings[1].buttons[1]);
  bindings[2].active = true;  // no key bound: loads inactive
  KeyboardBindings loaded = Defaults();
  std::vector<std::string> warnings;
  const std::vector<uint8_t> file = StoreKeyboardBindings(bindings);
  ASSERT_TRUE(LoadKeyboardBindings(file, file.size(), loaded, warnings));
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "keyboard_bindings.dat port=1: corrupt button identifiers, resetting to defaults"});
  // Key 4 sat in this entry, so -1 shows that the port's buttons were reset and not put back in
  // order.
  EXPECT_EQ(loaded[1].buttons[1].key, -1);
  EXPECT_EQ(loaded[1].buttons[0].padButton, 0x100);
  EXPECT_EQ(loaded[1].axes[0].key, 7);
  // Key 7 on axis 0 survives the button reset, and one bound key is enough to keep the port
  // active.
  EXPECT_TRUE(loaded[1].active);
  EXPECT_FALSE(loaded[2].active);
}

TEST(KeyboardBindingsFile, RefusedFilesLeaveTheTableAlone) {
  std::vector<uint8_t> version2 = StoreKeyboardBindings(Defaults());
  // Low byte of the little-endian version that follows the four magic bytes.
  version2[4] = 2;
  std::vector<uint8_t> oversized = StoreKeyboardBindings(Defaults());
  oversized.push_back(0);
  std::vector<uint8_t> truncated = StoreKeyboardBindings(Defaults());
  truncated.resize(700);
  const std::pair<std::vector<uint8_t>, const char*> cases[] = {
      {version2, "keyboard_bindings.dat: version mismatch (expected 3, got 2)"},
      {{'K', 'B', 'N', 'X', 3, 0, 0, 0}, "keyboard_bindings.dat: invalid magic"},
      {oversized, "keyboard_bindings.dat: too large (741 bytes)"},
      {truncated, "keyboard_bindings.dat: damaged (700 bytes)"},
  };
  for (const auto& [file, warning] : cases) {
    KeyboardBindings loaded = Defaults();
    // Neither a default nor a value from the files, so a table that was reset or partly filled
    // before the refusal would show.
    loaded[0].buttons[0].key = 9;
    std::vector<std::string> warnings;
    EXPECT_FALSE(LoadKeyboardBindings(file, file.size(), loaded, warnings)) << warning;
    EXPECT_EQ(warnings, std::vector<std::string>{warning});
    EXPECT_EQ(loaded[0].buttons[0].key, 9);
  }
}

}  // namespace
