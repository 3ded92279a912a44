// The small SDK replacements: ES and SC queries, the IPL ROM fonts, the launch refusal, the sensor bar, the GX
// breakpoint line, the aspect hooks and the pad replacements.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/runtime_config_file.h"
#include "hle/gx/gx_breakpoints.h"
#include "hle/es/es_stubs.h"
#include "hle/ipl/ipl_rom.h"
#include "hle/launch/launch_dol.h"
#include "hle/sc/sc_replacements.h"
#include "hle/pad/pad_replacements.h"
#include "hle/vi/aspect_policy.h"
#include "hle/wpad/sensor_bar.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"
#include "support/death_test_style.h"
#include "support/guest_cpu_fixture.h"
#include "support/temp_folder.h"

namespace {
// Calls the SDK replacements directly and compares their results, the guest memory they write and
// the lines they log. The fixture initialises guest memory before each of its tests, and kOut is
// the guest address that receives most outputs. For the aspect and pad code, RecordedAspect and
// RecordedPad stand in for the host functions, and their static lists show which requests arrived
// and in what order. Those lists and settings such as widescreen are shared by the whole process,
// so tests clear or restore them.
constexpr uint32_t kOut = 0x80100000;

class SdkReplacements : public testing::Test {
 protected:
  void SetUp() override { Memory::Init(Memory::Config::WiiDefaults()); }
  // Reads up to the zero byte, with the text's own length as the running offset. The guest string
  // must be terminated, as there is no other limit.
  static std::string GuestText(uint32_t at) {
    std::string text;
    for (char c; (c = static_cast<char>(Memory::Read8(at + static_cast<uint32_t>(text.size())))) != '\0';) text += c;
    return text;
  }
};

TEST_F(SdkReplacements, EspQueriesAnswerTheTitleOrTheirError) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(ESP_GetTitleId_stub(0), kEsBadOutput);
  // Repeated calls fail the same way but add no second log line, as the comparison with exactly
  // two lines shows.
  EXPECT_EQ(ESP_GetTitleId_stub(0), kEsBadOutput);
  EXPECT_EQ(ESP_GetDataDir_stub(1, 2, kOut + 4), kEsBadOutput);
  EXPECT_EQ(ESP_GetDataDir_stub(1, 2, kOut + 4), kEsBadOutput);
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines,
            "[hle] ESP_GetTitleId: null output pointer, returning error\n"
            "[hle] ESP_GetDataDir: output pointer is not 32-byte aligned, returning error\n");
  // The four characters at the start of guest memory become the low word of the title id: "RABC"
  // is 0x52414243.
  for (uint32_t i = 0; i < 4; ++i) Memory::Write8(0x80000000 + i, static_cast<uint8_t>("RABC"[i]));
  ASSERT_EQ(ESP_GetTitleId_stub(kOut), 0);
  EXPECT_EQ(Memory::Read32(kOut), 0x00010004u);
  EXPECT_EQ(Memory::Read32(kOut + 4), 0x52414243u);
  ASSERT_EQ(ESP_GetDataDir_stub(0x00010004, 0x52414243, kOut + 32), 0);
  EXPECT_EQ(GuestText(kOut + 32), "/title/00010004/52414243/data");
  // An address outside guest memory gives the same error code as a null pointer.
  EXPECT_EQ(ESP_GetTitleId_stub(0x70000000), kEsBadOutput);
}

TEST_F(SdkReplacements, ScTablesAreSearchedByName) {
  const auto entry = [](uint32_t at, uint8_t code, const char* name) {
    Memory::Write8(at, code);
    // At the terminator the comma expression writes a zero byte and yields false, which ends the
    // loop. An empty name therefore still gets its terminator.
    for (uint32_t i = 0; name[i] != '\0' || (Memory::Write8(at + 1 + i, 0), false); ++i) Memory::Write8(at + 1 + i, name[i]);
  };
  // Area entries are 5 bytes apart, a code and a name of three letters with its zero. The region
  // entries below have two-letter names and are 4 bytes apart.
  entry(0x8069E1C8, 0, "JPN");
  entry(0x8069E1CD, 2, "EUR");
  entry(0x8069E1D2, 255, "");
  entry(0x8069E210, 1, "US");
  entry(0x8069E214, 2, "EU");
  EXPECT_EQ(ScAreaCode("EUR"), 2);
  EXPECT_EQ(ScAreaCode("JPN"), 0);
  // Names must match in full: "EURO" begins with a listed name but is not found.
  EXPECT_EQ(ScAreaCode("EURO"), -1);
  EXPECT_EQ(ScAreaCode("KOR"), -1);
  EXPECT_EQ(ScGameRegionCode("EU"), 2);
  EXPECT_EQ(ScGameRegionCode("EUR"), -1);
}

TEST_F(SdkReplacements, AspectAnswerFollowsTheWidescreenSetting) {
  const std::optional<bool> saved = RuntimeConfigFile::Get().widescreen;
  // With no setting at all the answer is 1. An explicit false gives 0, unless the 16:9 request
  // overrides it.
  RuntimeConfigFile::Get().widescreen.reset();
  EXPECT_EQ(SCGetAspectRatio_HLE(), 1);
  RuntimeConfigFile::Get().widescreen = false;
  SetQzrForceAspect169(false);
  EXPECT_EQ(SCGetAspectRatio_HLE(), 0);
  SetQzrForceAspect169(true);
  EXPECT_EQ(SCGetAspectRatio_HLE(), 1);
  SetQzrForceAspect169(false);
  RuntimeConfigFile::Get().widescreen = saved;
}

TEST_F(SdkReplacements, IplRomReadsFontsAndZerosElsewhere) {
  test_support::TempFolder folder;
  std::string western(0x3000, '\0');
  // Counting from 1 makes the font's first bytes nonzero, so they stand out from the zeros in
  // front of them.
  for (size_t i = 0; i < western.size(); ++i) western[i] = static_cast<char>(i + 1);
  test_support::WriteFile(folder / "font_western.bin", western);
  // The Japanese font ends where the western one begins; a short file leaves its tail zero.
  test_support::WriteFile(folder / "font_japanese.bin", "short");
  // The folders are tried in turn, and one that does not exist is passed over.
  IplRom rom({folder.path() / "missing", folder.path()});
  std::vector<uint8_t> out(0x40, 0xEE);
  testing::internal::CaptureStderr();
  // Starts 0x20 bytes before the western font, so one read covers the zero tail of the Japanese
  // font and the first 0x20 bytes of the western one. The 0xEE fill proves that the zeros were
  // really written.
  rom.Read(out.data(), 0x40, 0x001FCF00 - 0x20);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[ipl] loaded "), std::string::npos);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 0x20), std::vector<uint8_t>(0x20, 0));
  for (size_t i = 0; i < 0x20; ++i) EXPECT_EQ(out[0x20 + i], static_cast<uint8_t>(i + 1));
  // A read of length 0 succeeds, while an unmapped destination answers 0.
  EXPECT_EQ(OSReadROM_HLE(kOut, 0, 0x001AFF00), 1);
  EXPECT_EQ(OSReadROM_HLE(0x70000000, 4, 0), 0);
}

TEST_F(SdkReplacements, AMissingFontIsFatalWithItsMessage) {
  // In this style the child process starts the test binary afresh instead of continuing from a
  // fork of the running one.
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  test_support::TempFolder folder;
  IplRom rom({folder.path()});
  std::vector<uint8_t> out(16);
  EXPECT_DEATH(rom.Read(out.data(), 16, 0x001AFF00),
               "the game reads the IPL system font \\(font_japanese.bin\\) but it was not found");
}

TEST_F(SdkReplacements, LaunchingAnotherExecutableAborts) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  CpuContext ctx = ZeroedGuestContext();
  // r3 carries the first argument, the path. A null path is shown as '?' in the message.
  ctx.r[3] = 0;
  EXPECT_DEATH(OSLaunchDol_HLE(&ctx), "launch another executable from disc: '\\?' - not supported");
}

TEST_F(SdkReplacements, SensorBarReportsChangesAndAnswersThePreviousState) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(WPADSetSensorBarPower_HLE(1), 0);
  // Setting the same state again answers 1, the previous state, and logs nothing.
  EXPECT_EQ(WPADSetSensorBarPower_HLE(1), 1);
  EXPECT_EQ(WPADSetSensorBarPower_HLE(0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[wpad] sensor bar power on (HLE, no GPIO)\n[wpad] sensor bar power off (HLE, no GPIO)\n");
  testing::internal::CaptureStderr();
  GXEnableBreakPt_HLE(0x1234);
  GXEnableBreakPt_HLE(0x1234);
  const std::string gx = testing::internal::GetCapturedStderr();
  // The first and the last match coincide, so the repeated address was not logged twice.
  EXPECT_EQ(gx.find("GXEnableBreakPt(0x00001234) ignored"), gx.rfind("GXEnableBreakPt"));
}

struct RecordedAspect {
  static inline std::vector<std::string> calls;
  static void Lock(int32_t w, int32_t h) { calls.push_back("lock " + std::to_string(w) + ":" + std::to_string(h)); }
  static void Unlock() { calls.push_back("unlock"); }
  static void Policy(int32_t p) { calls.push_back("policy " + std::to_string(p)); }
};

TEST(DynamicAspect, AForcingRequestIsAppliedAtTheNextRealSurface) {
  RecordedAspect::calls.clear();
  DynamicAspect aspect({&RecordedAspect::Lock, &RecordedAspect::Unlock, &RecordedAspect::Policy});
  aspect.Configure(false, false);
  EXPECT_EQ(RecordedAspect::calls, (std::vector<std::string>{"policy 0", "lock 4:3"}));
  RecordedAspect::calls.clear();
  aspect.RequestForce169(true);
  // A surface of 0 by 0 does not count as real: the request is already visible in
  // WidescreenConfigured, but no host function is called until a surface has a size.
  aspect.UpdateSurface(0, 0);
  EXPECT_TRUE(aspect.WidescreenConfigured());
  EXPECT_TRUE(RecordedAspect::calls.empty());
  aspect.UpdateSurface(1280, 720);
  // Updating again with the same size brings no second unlock.
  aspect.UpdateSurface(1280, 720);
  EXPECT_EQ(RecordedAspect::calls, (std::vector<std::string>{"unlock", "policy 3", "policy 3"}));
}

struct RecordedPad {
  static inline std::vector<uint32_t> motorCommands;
  static int32_t Init() { return 5; }
  static uint32_t Read(PADStatus status[kPadPorts]) {
    status[0].button = 0x1234;
    status[0].stickX = -5;
    status[0].triggerLeft = 200;
    status[1].err = -1;
    return 0x80000000;
  }
  static int32_t Reset(uint32_t) { return 0; }
  static void Motor(int32_t, uint32_t command) { motorCommands.push_back(command); }
};

TEST_F(SdkReplacements, PadReplacementsPassTheirRequestsOn) {
  const PadHost host{&RecordedPad::Init, &RecordedPad::Read, &RecordedPad::Reset, &RecordedPad::Reset,
                     &RecordedPad::Motor};
  ScopedPadHost scoped(host);
  // The host's Init answers 5, and the replacement turns that into 1.
  EXPECT_EQ(PAD__Init_HLE(), 1);
  EXPECT_EQ(PAD__Reset_HLE(0xF), 0);
  RecordedPad::motorCommands.clear();
  PAD_HLE_SetRumbleEnabled(false);
  PAD__ControlMotor_HLE(0, 1);
  PAD__ControlMotor_HLE(0, 2);
  PAD_HLE_SetRumbleEnabled(true);
  PAD__ControlMotor_HLE(0, 1);
  // With rumble disabled, command 1 reaches the host as 0 while 2 passes unchanged. Once rumble is
  // enabled, 1 passes as it is.
  EXPECT_EQ(RecordedPad::motorCommands, (std::vector<uint32_t>{0, 2, 1}));
  // A null guest address answers 0 instead of the mask that the host read returns.
  EXPECT_EQ(PAD__Read_HLE(0), 0u);
  EXPECT_EQ(PAD__Read_HLE(kOut), 0x80000000u);
  EXPECT_EQ(Memory::Read16(kOut), 0x1234);
  // Signed fields keep their 8-bit pattern: -5 is stored as 0xFB, and the error -1 of port 1 as
  // 0xFF. That error sits at byte 10 of the second 12-byte record.
  EXPECT_EQ(Memory::Read8(kOut + 2), 0xFB);
  EXPECT_EQ(Memory::Read8(kOut + 6), 200);
  EXPECT_EQ(Memory::Read8(kOut + 12 + 10), 0xFF);
}
}  // namespace
