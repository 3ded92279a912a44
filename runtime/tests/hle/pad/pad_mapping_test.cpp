// Controller mapping files: the bytes of a stored record, the checks on reading and the refused files.
#include <gtest/gtest.h>

#include <array>

#include "hle/pad/pad_buttons.h"
#include "hle/pad/pad_mapping.h"

namespace {

// Checks the controller mapping code on byte vectors held in memory, with no device and no file on
// disk. Most tests build a default mapping with Defaults, change a few fields and turn it into
// bytes with StoredFile. They then read those bytes at fixed offsets or hand them to LoadMapping
// with a second mapping to fill. The rest look at the default tables and at the file names built
// from a pad's identity. The default tables are shared state: SetDefaultTables changes what later
// DefaultButtons and DefaultAxes calls answer, so a test that replaces them must put them back.
const GamepadIdentity kPad = {"Test Pad", 1, 0x045E, 0x028E, false};

// The braces value-initialise the mapping first, so a field that none of the three default sets
// fills still has a known value.
ControllerMapping Defaults(const GamepadIdentity& pad) {
  ControllerMapping mapping{};
  mapping.deadZones = DefaultDeadZones(pad);
  SetDefaultButtons(pad, mapping);
  mapping.axisMappings = DefaultAxes();
  return mapping;
}

// Lowest byte first. Only the top byte needs the cast: the others fit in an int after the shift,
// but a top byte of 0x80 or more shifted by 24 would not. Offsets are not checked, so callers
// assert the file size first.
uint32_t Le32(const std::vector<uint8_t>& file, size_t offset) {
  return file[offset] | file[offset + 1] << 8 | file[offset + 2] << 16 | static_cast<uint32_t>(file[offset + 3]) << 24;
}

// Overwrites four bytes in place, lowest first, so the value 2 becomes 02 00 00 00. The vector
// must already reach offset + 4.
void Put32(std::vector<uint8_t>& file, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Passing false and 0 asks for the single-controller layout, which holds one record. The vector
// starts empty and StoreMapping gives it its size.
std::vector<uint8_t> StoredFile(ControllerMapping mapping) {
  std::vector<uint8_t> file;
  StoreMapping(mapping, false, 0, file);
  return file;
}

TEST(PadMapping, SingleControllerFileHasItsBytesInPlace) {
  ControllerMapping mapping = Defaults(kPad);
  mapping.rumbleIntensityLow = 0x1234;
  mapping.rumbleIntensityHigh = 0xABCD;
  const std::vector<uint8_t> file = StoredFile(mapping);
  // 302 = 32 header bytes + 10 for the dead zones + 12 buttons of 8 + 10 axes of 16 + 4 for the
  // rumble intensities. This has to be an ASSERT, because the reads below index the vector
  // unchecked.
  ASSERT_EQ(file.size(), 302u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "CTRL");
  EXPECT_EQ(Le32(file, 4), 3u);
  EXPECT_EQ(file[8], 0);
  for (size_t i = 9; i < 32; ++i) EXPECT_EQ(file[i], 0) << i;
  // Dead zones: flags 1, 1, then 8000, 8000, 31150, 31150.
  const uint8_t deadZones[] = {1, 1, 0x40, 0x1F, 0x40, 0x1F, 0xAE, 0x79, 0xAE, 0x79};
  // The 16-bit values are stored lowest byte first: 8000 is 0x1F40 and 31150 is 0x79AE. The ten
  // bytes end at offset 42, where the button entries begin.
  EXPECT_TRUE(std::equal(std::begin(deadZones), std::end(deadZones), file.begin() + 32));
  // Button 0: south (0) feeds A (0x100); button 6: none feeds L (0x40).
  EXPECT_EQ(Le32(file, 42), 0u);
  EXPECT_EQ(Le32(file, 46), 0x100u);
  // Entry 6 starts at 42 + 48 = 90. An unbound input is stored as all ones, which keeps it apart
  // from native button 0.
  EXPECT_EQ(Le32(file, 42 + 6 * 8), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(file, 46 + 6 * 8), 0x40u);
  // Axis 2: left Y, direction -1, no button, "Left Y+".
  EXPECT_EQ(Le32(file, 138 + 2 * 16), 1u);
  // Axis entry 2 starts at 138 + 32 = 170 and has four 32-bit fields. Le32 is unsigned, so a
  // stored -1 reads as 0xFFFFFFFF, both for the direction and for the missing button.
  EXPECT_EQ(Le32(file, 142 + 2 * 16), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(file, 146 + 2 * 16), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(file, 150 + 2 * 16), 2u);
  EXPECT_EQ(file[298] | file[299] << 8, 0x1234);
  EXPECT_EQ(file[300] | file[301] << 8, 0xABCD);
}

TEST(PadMapping, ReadBackGivesTheStoredMappingWithSecondariesUnbound) {
  ControllerMapping stored = Defaults(kPad);
  stored.deadZones.mainStickDeadZone = 1234;
  stored.buttonMappings[6].nativeButton = 9;
  // An axis entry can be driven by a button instead: native axis -1 together with a button number
  // has to pass the axis check.
  stored.axisMappings[4].nativeAxis = -1;
  stored.axisMappings[4].nativeButton = 3;
  stored.rumbleIntensityLow = 7;
  ControllerMapping loaded = Defaults(kPad);
  // The file has no room for secondary bindings. Binding one beforehand shows that loading clears
  // it instead of leaving the old value in place.
  loaded.altButtonMappings[0].nativeButton = 5;
  std::vector<std::string> warnings;
  const std::vector<uint8_t> file = StoredFile(stored);
  ASSERT_TRUE(LoadMapping(file, file.size(), kPad, 0, loaded, warnings));
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(loaded.deadZones.mainStickDeadZone, 1234);
  EXPECT_EQ(loaded.buttonMappings[6].nativeButton, 9u);
  EXPECT_EQ(loaded.axisMappings[4].nativeButton, 3);
  EXPECT_EQ(loaded.rumbleIntensityLow, 7);
  for (size_t i = 0; i < kButtonMappingCount; ++i) {
    EXPECT_EQ(loaded.altButtonMappings[i].nativeButton, kNoNativeButton);
    EXPECT_EQ(loaded.altButtonMappings[i].padButton, loaded.buttonMappings[i].padButton);
  }
}

TEST(PadMapping, FilesOfAnotherVersionOrSizeAreRefusedWhole) {
  std::vector<uint8_t> version2 = StoredFile(Defaults(kPad));
  Put32(version2, 4, 2);
  std::vector<uint8_t> badMagic = StoredFile(Defaults(kPad));
  badMagic[0] = 'X';
  std::vector<uint8_t> oversized = StoredFile(Defaults(kPad));
  // The limit is the size of a full adapter file, 32 + 4 * 266 = 1096 bytes, so one byte more
  // gives the 1097 of the warning.
  oversized.resize(kAdapterMappingFileBytes + 1);
  std::vector<uint8_t> truncated = StoredFile(Defaults(kPad));
  // Two bytes short of 302, so the header is intact and only the end of the record is cut off.
  truncated.resize(300);
  const std::pair<std::vector<uint8_t>, const char*> cases[] = {
      {version2, "Invalid controller mapping version! (Expected 3, found 2)"},
      {badMagic, "Invalid controller mapping magic!"},
      {{'C', 'T'}, "Invalid controller mapping magic!"},
      {oversized, "Controller mapping file is too large (1097 bytes)"},
      {truncated, "Controller mapping file is damaged (300 bytes)"},
  };
  for (const auto& [file, warning] : cases) {
    ControllerMapping mapping = Defaults(kPad);
    // Serves as a marker: a successful load would reset this binding, so finding 5 afterwards
    // proves that the refusal came before any write to the mapping.
    mapping.altButtonMappings[0].nativeButton = 5;
    std::vector<std::string> warnings;
    EXPECT_FALSE(LoadMapping(file, file.size(), kPad, 0, mapping, warnings)) << warning;
    EXPECT_EQ(warnings, std::vector<std::string>{warning});
    EXPECT_EQ(mapping.altButtonMappings[0].nativeButton, 5u);  // untouched
  }
}

TEST(PadMapping, EachFailedPartReturnsToItsDefaultsAlone) {
  constexpr char kDeadZones[] = "invalid deadzone data in file, resetting to defaults";
  constexpr char kAxes[] = "corrupt axis data in file, resetting axes to defaults";
  constexpr char kButtons[] = "corrupt button data in file, resetting buttons to defaults";
  const struct {
    void (*damage)(ControllerMapping&);
    std::vector<const char*> warnings;
    void (*check)(const ControllerMapping&);
  } cases[] = {
      {[](ControllerMapping& m) { m.deadZones.cStickDeadZone = 40000; }, {kDeadZones},
       [](const ControllerMapping& m) {
         EXPECT_EQ(m.deadZones.cStickDeadZone, 8000);
         EXPECT_EQ(m.buttonMappings[0].nativeButton, 3u);  // kept from the file
       }},
      {[](ControllerMapping& m) { m.axisMappings[3].padAxis = 4; }, {kAxes},
       [](const ControllerMapping& m) {
         // The default entry 3 feeds pad axis 3, and a 4 there fails the check. The axes are reset
         // while the changed button binding survives.
         EXPECT_EQ(m.axisMappings[3].padAxis, 3);
         EXPECT_EQ(m.buttonMappings[0].nativeButton, 3u);
       }},
      {[](ControllerMapping& m) {
         m.axisMappings[9].nativeAxis = 6;
         m.buttonMappings[7].padButton = 0;
       },
       {kAxes, kButtons},
       [](const ControllerMapping& m) {
         EXPECT_EQ(m.buttonMappings[7].padButton, 0x20);
         // Button 0 held a valid 3 in the file, but the bad entry 7 resets the whole button table,
         // so it falls back to 0 as well.
         EXPECT_EQ(m.buttonMappings[0].nativeButton, 0u);
         EXPECT_EQ(m.axisMappings[9].nativeAxis, 5);
       }},
  };
  for (const auto& c : cases) {
    ControllerMapping stored = Defaults(kPad);
    stored.buttonMappings[0].nativeButton = 3;
    c.damage(stored);
    // Starts without defaults, so the default values seen by the checks must have been filled in
    // by LoadMapping itself.
    ControllerMapping loaded{};
    std::vector<std::string> warnings;
    const std::vector<uint8_t> file = StoredFile(stored);
    // The port differs from the one used for storing. For a single-controller file it shows up in
    // the warning text and does not select another record.
    ASSERT_TRUE(LoadMapping(file, file.size(), kPad, 1, loaded, warnings));
    std::vector<std::string> expected;
    for (const char* warning : c.warnings) expected.push_back(std::string("__PADLoadMapping port=1: ") + warning);
    EXPECT_EQ(warnings, expected);
    c.check(loaded);
  }
}

TEST(PadMapping, AdapterPortsShareOneFileRecordByRecord) {
  const GamepadIdentity adapter = {"GameCube Adapter", 11, 0x057E, 0x0337, true};
  ControllerMapping port2 = Defaults(adapter);
  port2.deadZones.mainStickDeadZone = 222;
  std::vector<uint8_t> file;
  // Storing port 2 into an empty file also creates the records of ports 0 and 1 as zeros: 32 + 3 *
  // 266 = 830 bytes. An adapter record is 266 bytes, the 270 of a single one less the four rumble
  // bytes.
  StoreMapping(port2, true, 2, file);
  ASSERT_EQ(file.size(), 32u + 3 * 266);
  EXPECT_EQ(file[8], 1);
  ControllerMapping loaded{};
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadMapping(file, file.size(), adapter, 2, loaded, warnings));
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(loaded.deadZones.mainStickDeadZone, 222);
  // Port 0's record is still zeros: no dead zones, axes and buttons reset.
  ASSERT_TRUE(LoadMapping(file, file.size(), adapter, 0, loaded, warnings));
  // A dead zone of 0 passes the check and is kept. The two warnings therefore come from the axes
  // and the buttons.
  EXPECT_EQ(loaded.deadZones.mainStickDeadZone, 0);
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_EQ(loaded.buttonMappings[6].nativeButton, 22u);  // misc 3, which SDL2 never reports
  StoreMapping(port2, true, 3, file);
  EXPECT_EQ(file.size(), kAdapterMappingFileBytes);
}

// The native input of each of the twelve entries, in the stored order A, B, X, Y, Start, Z, L, R, Up, Down, Left,
// Right; SDL gamepad buttons south 0, east 1, west 2, north 3, back 4, start 6, shoulders 9 and 10, D-pad 11 to
// 14, misc 3 and 4 22 and 23.
TEST(PadMapping, DefaultTablesFollowNameTypeAndProduct) {
  constexpr uint32_t kNone = kNoNativeButton;
  using Natives = std::array<uint32_t, kButtonMappingCount>;
  constexpr Natives kStandard = {0, 1, 2, 3, 6, 10, kNone, kNone, 11, 12, 13, 14};
  constexpr Natives kNsoGamecube = {0, 2, 1, 3, 6, 4, 9, 10, 11, 12, 13, 14};
  constexpr Natives kGamecube = {0, 2, 1, 3, 6, 10, 22, 23, 11, 12, 13, 14};
  constexpr Natives kWiiUPro = {1, 0, 3, 2, 6, 4, kNone, kNone, 11, 12, 13, 14};
  const struct {
    GamepadIdentity pad;
    Natives natives;
    // Is 1 for the pads whose table leaves L and R unbound, where a press has to be derived from
    // the analog trigger value, and 0 for those with native buttons for L and R.
    uint8_t triggerButtonsFromAnalog;
  } cases[] = {
      {{"Unknown", 0, 1, 2, false}, kStandard, 1},
      {{"Standard Pad", 1, 1, 3, false}, kStandard, 1},
      {{"Xbox 360 Controller", 2, 0x045E, 0x028E, false}, kStandard, 1},
      {{"Xbox One Controller", 3, 0x045E, 0x02EA, false}, kStandard, 1},
      {{"PS3 Controller", 4, 0x054C, 0x0268, false}, kStandard, 1},
      {{"PS4 Controller", 5, 0x054C, 0x09CC, false}, kStandard, 1},
      {{"DualSense Wireless Controller", 6, 0x054C, 0x0CE6, false}, kStandard, 1},
      {{"Switch Pro Controller", 7, 0x057E, 0x2009, false}, kStandard, 1},
      {{"Joy-Con (L)", 8, 0x057E, 0x2006, false}, kStandard, 1},
      {{"Joy-Con (R)", 9, 0x057E, 0x2007, false}, kStandard, 1},
      {{"Joy-Con pair", 10, 0x057E, 0x2008, false}, kStandard, 1},
      {{"NSO GameCube Controller", 7, 0x057E, 0x2073, false}, kNsoGamecube, 0},
      {{"GameCube Controller", 11, 0x057E, 0x0337, true}, kGamecube, 0},
      {{"Nintendo Wii U Pro Controller", 7, 0x057E, 0x0330, false}, kWiiUPro, 1},
      {{"Nintendo Wii U Pro Controller", 0, 0x057E, 0x0330, false}, kWiiUPro, 1},
  };
  // The type alone does not choose the table: three pads of type 7 get three different ones, and
  // the Wii U Pro Controller gets the same one under types 7 and 0.
  for (const auto& c : cases) {
    const auto& buttons = DefaultButtons(c.pad);
    for (size_t i = 0; i < kButtonMappingCount; ++i) {
      EXPECT_EQ(buttons[i].nativeButton, c.natives[i]) << c.pad.name << " type " << c.pad.type << " entry " << i;
      EXPECT_EQ(buttons[i].padButton, kPadButtonOrder[i]) << c.pad.name << " entry " << i;
    }
    EXPECT_EQ(DefaultDeadZones(c.pad).triggerButtonsFromAnalog, c.triggerButtonsFromAnalog) << c.pad.name;
  }
}

TEST(PadMapping, ReplacingOneTypesTableLeavesTheOthersAlone) {
  const GamepadIdentity ps3 = {"PS3 Controller", 4, 0x054C, 0x0268, false};
  const GamepadIdentity xbox = {"Xbox 360 Controller", 2, 0x045E, 0x028E, false};
  // Plain auto makes copies, so the saved tables keep their contents when SetDefaultTables
  // replaces the live ones.
  const auto savedButtons = DefaultButtons(ps3);
  const auto savedAxes = DefaultAxes();
  auto buttons = savedButtons;
  buttons[0].nativeButton = 3;
  auto axes = savedAxes;
  axes[0].nativeAxis = 2;
  SetDefaultTables(buttons, axes, 4);
  EXPECT_EQ(DefaultButtons(ps3)[0].nativeButton, 3u);
  EXPECT_EQ(DefaultButtons(xbox)[0].nativeButton, 0u);
  EXPECT_EQ(DefaultAxes()[0].nativeAxis, 2);
  SetDefaultTables(buttons, savedAxes, 10);  // no table of its own: only the axes change
  EXPECT_EQ(DefaultButtons({"Joy-Con pair", 10, 0x057E, 0x2008, false})[0].nativeButton, 0u);
  EXPECT_EQ(DefaultAxes()[0].nativeAxis, 0);
  // Puts back the buttons of type 4 for the tests that follow. The axes, one table for all types,
  // were already restored by the call for type 10.
  SetDefaultTables(savedButtons, savedAxes, 4);
}

TEST(PadMapping, FileNamesStayInsideTheConfigurationFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"Xbox 360 Controller", "Xbox 360 Controller_045E_028E.controller"},
      {"../../etc/passwd", "etcpasswd_045E_028E.controller"},
      {"..\\..\\x", "x_045E_028E.controller"},
      {".\x01./pad\n", "pad_045E_028E.controller"},
      {"", "_045E_028E.controller"},
      {"a.b", "a.b_045E_028E.controller"},
  };
  // Slashes, backslashes and control characters are dropped, and so are leading dots, while a dot
  // inside the name stays. The order matters: "../../etc/passwd" without slashes is
  // "....etcpasswd", and only then can all the dots in front be removed. The two ids follow as
  // four hex digits each.
  for (const auto& [name, file] : cases) {
    EXPECT_EQ(MappingFileName({name, 1, 0x045E, 0x028E, false}), file) << name;
  }
}

}  // namespace
