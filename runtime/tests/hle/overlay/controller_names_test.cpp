// Native input names, binding texts and their thresholds.
#include <gtest/gtest.h>

#include "hle/overlay/controller_names.h"

namespace {
using ControllerNames::AxisCode;
using ControllerNames::FindNativeButton;
using settings_overlay::BindingText;
using settings_overlay::ConfiguredNativeButton;
using settings_overlay::NativeBindingConfig;

// Translates between input names, numeric codes and the texts stored in the config. A button's
// code is a small index; an axis code is 0x10000 + threshold x 256 + axis, plus 128 for the
// negative direction. Looking up a name ignores its threshold and gives the default code,
// ConfiguredNativeButton then applies the threshold from the text, and NativeBindingConfig and
// BindingText turn codes back into texts.
TEST(ControllerNames, LookupIsExactAfterTrimmingAndDropsTheThreshold) {
  EXPECT_EQ(FindNativeButton("Left_Trigger"), nullptr);
  ASSERT_NE(FindNativeButton("left_trigger "), nullptr);
  EXPECT_STREQ(FindNativeButton("\tleft_trigger@30")->name, "left_trigger");
  EXPECT_EQ(FindNativeButton("left"), nullptr);
  EXPECT_EQ(FindNativeButton(""), nullptr);
  EXPECT_EQ(FindNativeButton("disabled")->code, 0xFFFFFFFEu);
  EXPECT_EQ(FindNativeButton("unmapped")->code, 0xFFFFFFFFu);
  EXPECT_EQ(FindNativeButton("misc6")->code, 25u);
  // 65536 + 50 x 256 + 1 + 128
  EXPECT_EQ(FindNativeButton("left_stick_up")->code, 0x10000u + 12800u + 129u);
}

// A binding part as written in the config, with the code it must resolve to.
struct ThresholdCase {
  const char* part;
  uint32_t code;
};

class BindingThreshold : public testing::TestWithParam<ThresholdCase> {};

TEST_P(BindingThreshold, AppliesOnlyAWholeNumberFromOneToAHundred) {
  const ThresholdCase& c = GetParam();
  const ControllerNames::NativeButtonItem* item = FindNativeButton(c.part);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(ConfiguredNativeButton(*item, c.part), c.code) << c.part;
}

// "030" still reads as 30. A threshold of 0, 101, "3x" or nothing falls back to 50. 4294967326 is
// 2^32 + 30, so a parser that wrapped at 32 bits would wrongly accept it as 30. A plain button
// such as east has no threshold and keeps its code 1.
INSTANTIATE_TEST_SUITE_P(Parts, BindingThreshold,
                         testing::Values(ThresholdCase{"left_trigger@30", 0x10000u + 30u * 256u + 4u},
                                         ThresholdCase{"left_trigger@030", 0x10000u + 30u * 256u + 4u},
                                         ThresholdCase{"left_trigger@100", 0x10000u + 100u * 256u + 4u},
                                         ThresholdCase{"right_stick_left@1", 0x10000u + 256u + 2u + 128u},
                                         ThresholdCase{"left_trigger@0", 0x10000u + 50u * 256u + 4u},
                                         ThresholdCase{"left_trigger@101", 0x10000u + 50u * 256u + 4u},
                                         ThresholdCase{"left_trigger@3x", 0x10000u + 50u * 256u + 4u},
                                         ThresholdCase{"left_trigger@", 0x10000u + 50u * 256u + 4u},
                                         ThresholdCase{"left_trigger@4294967326", 0x10000u + 50u * 256u + 4u},
                                         ThresholdCase{"east@30", 1u}));

TEST(ControllerNames, BindingTextsNameTheInputAndItsThreshold) {
  EXPECT_EQ(NativeBindingConfig(AxisCode(4, false, 30)), "left_trigger@30");
  // The code is 0x10000 + 75 x 256 + 3 + 128: axis 3 in its negative direction, which is named
  // "up".
  EXPECT_EQ(NativeBindingConfig(AxisCode(3, true, 75)), "right_stick_up@75");
  EXPECT_EQ(NativeBindingConfig(0xFFFFFFFEu), "disabled");
  EXPECT_EQ(NativeBindingConfig(0xFFFFFFFFu), "unmapped");
  // 26 is one past misc6 and has no name, so it is written like an unmapped input.
  EXPECT_EQ(NativeBindingConfig(26u), "unmapped");
  EXPECT_EQ(NativeBindingConfig(1u), "east");
  // An unmapped secondary is left out together with its comma, while code 0 in the next case is
  // south and must be written.
  EXPECT_EQ(BindingText(1u, 0xFFFFFFFFu), "east");
  EXPECT_EQ(BindingText(1u, 0u), "east,south");
  EXPECT_EQ(BindingText(0xFFFFFFFEu, AxisCode(5, false, 20)), "disabled,right_trigger@20");
}
}  // namespace
