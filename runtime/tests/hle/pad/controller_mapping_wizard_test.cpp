// The controller mapping wizard on an SDL virtual joystick that is no gamepad: the capture steps fed with the
// joystick events SDL would send, the mapping line it saves, "gamecontrollerdb.txt" in a temporary user-data
// folder, and SDL's own built-in mapping lines through the line parser.
#include "hle/pad/controller_mapping_wizard.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <stdexcept>
#include <string>

#include "hle/pad/gamepad_mapping_line.h"
#include "support/fifo_feeder.h"
#include "support/scoped_user_data.h"
#include "support/substring_count.h"
#include "support/temp_folder.h"

namespace {
namespace wizard = controller_mapping_wizard;
using test_support::ReadFile;
using test_support::WriteFile;

// Drives the controller mapping wizard with SDL events made by hand and a clock that moves only
// when a test moves it, then checks the bindings, the messages and the saved mapping line. The
// wizard's state is global: Start opens a session for one joystick, HandleSdlEvent, Skip and Back
// move through its 16 steps, and Save or Stop ends it. The MappingFile tests cover reading and
// rewriting gamecontrollerdb.txt, with its limits on file kind, size, log output and number of
// mappings. The MappingLines tests check the line parser by itself.
wizard::Clock::time_point g_now{};
wizard::Clock::time_point FakeNow() { return g_now; }
// Longer than the 350 ms during which the wizard ignores input after a step, so one such move
// makes the next event count.
constexpr auto kPast = std::chrono::milliseconds(400);

// Owns one virtual SDL joystick for the length of a test: the constructor attaches and opens it,
// the destructor closes and detaches it. SDL's joystick subsystem has to be running before one is
// made.
class VirtualJoystick {
 public:
  explicit VirtualJoystick(const char* name) {
    SDL_VirtualJoystickDesc desc{};
    // SDL refuses a description whose version field does not match.
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = 6;
    desc.nbuttons = 12;
    desc.nhats = 1;
    desc.vendor_id = 0x1234;
    desc.product_id = 0x5678;
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) throw std::runtime_error(SDL_GetError());
    // A device index can shift when joysticks come or go, while the instance ID stays, so the ID
    // is what is kept.
    id_ = SDL_JoystickGetDeviceInstanceID(index);
    joystick_ = SDL_JoystickOpen(index);
  }
  ~VirtualJoystick() {
    SDL_JoystickClose(joystick_);
    // Detaching needs the device index, which may have changed since the attach, so it is looked
    // up again by the instance ID.
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
      if (SDL_JoystickGetDeviceInstanceID(index) == id_) SDL_JoystickDetachVirtual(index);
    }
  }
  SDL_JoystickID id() const { return id_; }
  std::string Guid() const {
    // A GUID is written as 32 hexadecimal digits, plus the terminating zero.
    char text[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick_), text, sizeof(text));
    return text;
  }
  // The resting value the next step change takes as baseline.
  void Rest(int axis, int16_t value) {
    SDL_JoystickSetVirtualAxis(joystick_, axis, value);
    // The value set on a virtual joystick can be read only after an update.
    SDL_JoystickUpdate();
  }

 private:
  SDL_JoystickID id_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

// The fixture for a running wizard session on stick_. Its helpers build one event each for this
// joystick and pass it straight to the wizard, without SDL's event queue.
class WizardTest : public ::testing::Test {
 protected:
  // Runs before any fixture object exists. SetUp would be too late, as stick_ is a member and
  // attaches its joystick while the fixture is constructed.
  static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError(); }
  void SetUp() override {
    // One axis rests at the low end and one at the high end, as triggers can. Both are set before
    // Start, so the first step already has them as its baseline.
    stick_.Rest(4, -32768);
    stick_.Rest(5, 32767);
    ASSERT_TRUE(wizard::Start(stick_.id()));
    Later();
  }
  void TearDown() override { wizard::Stop(); }

  static void Later() { g_now += kPast; }
  void Send(const SDL_Event& event) {
    // The clock moves on after the event, so each event sent this way falls outside the ignored
    // time. Tests of that time call HandleSdlEvent themselves.
    wizard::HandleSdlEvent(event);
    Later();
  }
  SDL_Event ButtonEvent(uint8_t button, SDL_JoystickID from) {
    SDL_Event event{};
    event.type = SDL_JOYBUTTONDOWN;
    event.jbutton.which = from;
    event.jbutton.button = button;
    return event;
  }
  void Button(uint8_t button) { Send(ButtonEvent(button, stick_.id())); }
  void Hat(uint8_t value) {
    SDL_Event event{};
    event.type = SDL_JOYHATMOTION;
    event.jhat.which = stick_.id();
    event.jhat.value = value;
    Send(event);
  }
  void Axis(uint8_t axis, int16_t value) {
    SDL_Event event{};
    event.type = SDL_JOYAXISMOTION;
    event.jaxis.which = stick_.id();
    event.jaxis.axis = axis;
    event.jaxis.value = value;
    Send(event);
  }
  // Moves forward only: a step at or before the current one skips nothing. Step 16 is the end,
  // after the last control.
  void SkipTo(uint32_t step) {
    while (wizard::CurrentStep() < step) wizard::Skip();
    Later();
  }

  test_support::TempFolder temp_;
  test_support::ScopedUserData userData_{temp_.path()};
  wizard::ScopedClock clock_{&FakeNow};
  // The comma and the line break would each split a mapping line, so the saved name shows whether
  // they are replaced.
  VirtualJoystick stick_{"Wizard, Test\nPad"};
};

TEST_F(WizardTest, CapturesEveryKindOfControlAndSavesTheMappingLine) {
  ASSERT_TRUE(wizard::IsActive());
  EXPECT_EQ(wizard::DeviceName(), "Wizard, Test\nPad");
  // Steps 0 to 5 are a, b, x, y, start and the right shoulder, so each button number equals its
  // step.
  for (uint8_t button = 0; button < 6; ++button) Button(button);
  Axis(4, 32767);  // L: resting at -32768, pulled up
  Button(6);       // R: a button is accepted at a trigger step
  // Steps 8 to 11 are the directional pad. SDL's hat values are bits: up 1, right 2, down 4 and
  // left 8, hence h0.8 for left in the line below.
  Hat(SDL_HAT_UP);
  Hat(SDL_HAT_DOWN);
  Hat(SDL_HAT_LEFT);
  Hat(SDL_HAT_RIGHT);
  // The stick steps ask for left and up, which are negative in SDL. A negative move therefore
  // gives a plain axis, and a positive one gets the "~" of an inverted axis.
  Axis(0, -20000);  // left
  Axis(1, 20000);   // down instead of up: inverted
  wizard::Skip();
  wizard::Skip();
  ASSERT_EQ(wizard::CurrentStep(), 16u);
  // Six buttons, two triggers, four hat directions and two stick axes make 14; the two skipped
  // steps count for nothing and leave no field in the line.
  EXPECT_EQ(wizard::CapturedCount(), 14u);

  // Both the comma and the line break in the name become spaces, and the comma's own following
  // space makes two in a row.
  const std::string line = stick_.Guid() +
                           ",Wizard  Test Pad,a:b0,b:b1,x:b2,y:b3,start:b4,rightshoulder:b5,lefttrigger:a4,"
                           "righttrigger:b6,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1~,"
                           "platform:Linux,";
  EXPECT_EQ(wizard::MappingLine(), line);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(wizard::Save()) << wizard::Message();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[runtime-config] controller wizard: applied mapping " + line),
            std::string::npos);
  EXPECT_FALSE(wizard::IsActive());
  EXPECT_EQ(ReadFile(temp_ / "gamecontrollerdb.txt"), line + "\n");
  // Asks SDL itself, which shows that the mapping is in use at once and not merely written to the
  // file. SDL allocates the returned text, so it has to go back through SDL_free.
  char* applied = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(stick_.Guid().c_str()));
  ASSERT_NE(applied, nullptr);
  EXPECT_NE(std::string(applied).find("lefty:a1~"), std::string::npos) << applied;
  SDL_free(applied);
}

TEST_F(WizardTest, RefusesRepeatsAndInputItDoesNotExpect) {
  Button(3);
  // The first press bound button 3 at step 0, so the second is refused and the wizard stays at
  // step 1.
  Button(3);
  EXPECT_EQ(wizard::Message(), "That button is already bound");
  EXPECT_EQ(wizard::CurrentStep(), 1u);

  // Sent without moving the clock in between: button 4 is taken and leads to step 2, and button 5
  // comes 0 ms later and is dropped.
  wizard::HandleSdlEvent(ButtonEvent(4, stick_.id()));
  wizard::HandleSdlEvent(ButtonEvent(5, stick_.id()));
  EXPECT_EQ(wizard::CurrentStep(), 2u) << "input within 350 ms is ignored";
  Later();
  EXPECT_EQ(wizard::Message(), "");
  Send(ButtonEvent(7, stick_.id() + 1000));
  EXPECT_EQ(wizard::CurrentStep(), 2u) << "another joystick";
  // A diagonal sets two bits and the centre none, so neither names a single direction.
  Hat(SDL_HAT_RIGHTUP);
  Hat(SDL_HAT_CENTERED);
  EXPECT_EQ(wizard::CurrentStep(), 2u);
  // Step 2 is a button step, yet a single hat direction is accepted there too.
  Hat(SDL_HAT_UP);
  EXPECT_EQ(wizard::BindingAt(2), "h0.1");
  Hat(SDL_HAT_UP);
  EXPECT_EQ(wizard::Message(), "That direction is already bound");

  SkipTo(6);
  // The axis moves from 32767 to 0, a fall of 32767 from its baseline, and a falling trigger is
  // stored as inverted.
  Axis(5, 0);  // resting high, pulled low past 10000
  EXPECT_EQ(wizard::BindingAt(6), "a5~");
  // The same axis now reaches the trigger step after it, where it is refused.
  Axis(5, -32768);
  EXPECT_EQ(wizard::Message(), "That axis is already bound");

  SkipTo(12);
  Button(9);
  // One short of the 16000 a stick step needs; the next move reaches it exactly and is taken.
  Axis(0, -15999);
  EXPECT_EQ(wizard::CurrentStep(), 12u) << "buttons and small moves are ignored at a stick step";
  Axis(0, 16000);
  EXPECT_EQ(wizard::BindingAt(12), "a0~");
  // Going back returns to the step just bound and drops its binding, so the control can be
  // captured again.
  wizard::Back();
  EXPECT_EQ(wizard::CurrentStep(), 12u);
  EXPECT_EQ(wizard::BindingAt(12), std::nullopt);
}

TEST_F(WizardTest, NothingCapturedCannotBeSavedAndEscapeStops) {
  SkipTo(16);
  EXPECT_EQ(wizard::CapturedCount(), 0u);
  // Step 16 is reached with nothing bound, and Save then fails without creating the file.
  EXPECT_FALSE(wizard::Save());
  EXPECT_FALSE(std::filesystem::exists(temp_ / "gamecontrollerdb.txt"));
  wizard::Back();
  EXPECT_EQ(wizard::CurrentStep(), 15u);
  SDL_Event escape{};
  escape.type = SDL_KEYDOWN;
  escape.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  wizard::HandleSdlEvent(escape);
  EXPECT_FALSE(wizard::IsActive());
  // Stopping puts the step back to 0, so nothing of the ended session shows through.
  EXPECT_EQ(wizard::CurrentStep(), 0u);
}

// A bare ImGui context without a renderer: enough for ImGui's own checks of the window and disabled stacks.
class ImGuiFrames {
 public:
  ImGuiFrames() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 720);
    // Keeps ImGui from writing its window layout to a file in the working folder.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Without a renderer nothing else builds the font atlas, and NewFrame needs it built. The
    // pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  ~ImGuiFrames() { ImGui::DestroyContext(); }
  template <typename DrawFn>
  void Frame(DrawFn draw) {
    ImGui::NewFrame();
    // The setup list needs a window around it, while the wizard's Draw runs after End, outside
    // that window.
    ImGui::Begin("Controllers");
    wizard::DrawSetupList();
    ImGui::End();
    draw();
    ImGui::Render();
  }
};

TEST_F(WizardTest, TheWindowDrawsEveryStageAndTheSetupListOffersTheJoystick) {
  ImGuiFrames frames;
  for (int frame = 0; frame < 3; ++frame) frames.Frame([] { wizard::Draw(); });
  Button(0);
  // The repeated button leaves a refusal message, so the next frame draws the window with its
  // message.
  Button(0);
  frames.Frame([] { wizard::Draw(); });
  SkipTo(16);
  frames.Frame([] { wizard::Draw(); });
  wizard::Back();
  frames.Frame([] { wizard::Draw(); });
  EXPECT_TRUE(wizard::IsActive());
  wizard::Stop();
  // Draw also has to work with no session running.
  frames.Frame([] { wizard::Draw(); });
  EXPECT_FALSE(wizard::IsActive());
}

TEST(MappingFile, ASavedLineReplacesItsGuidAndKeepsTheRest) {
  test_support::TempFolder temp;
  const auto path = temp / "sub" / "gamecontrollerdb.txt";
  const std::string other = "03000000aaaa00000000000000000000,Other,a:b1,platform:Linux,";
  WriteFile(path, "# my mappings\n" + other + "\n  03000000bbbb00000000000000000000,Old,a:b0,\n");
  // The old line is found by its GUID despite the two leading spaces, and the new one takes its
  // place in the file; the comment and the other mapping stay as they were.
  ASSERT_TRUE(wizard::StoreMappingLine(path, "03000000bbbb00000000000000000000,New,a:b2,platform:Linux,"));
  EXPECT_EQ(ReadFile(path),
            "# my mappings\n" + other + "\n03000000bbbb00000000000000000000,New,a:b2,platform:Linux,\n");

  // A comment, an empty line, a mapping with blanks and a carriage return around it, and a line
  // that is no mapping: only the third counts as applied and only the last is reported.
  WriteFile(path, "# skipped\n\n   " + other + "  \r\nnot a mapping\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(wizard::LoadMappingFile(path), 1u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[runtime-config] gamecontrollerdb.txt: rejected mapping: not a mapping ("), std::string::npos)
      << log;
  EXPECT_NE(log.find("[runtime-config] gamecontrollerdb.txt: applied 1 custom mapping\n"), std::string::npos) << log;
  EXPECT_EQ(wizard::LoadMappingFile(temp / "absent.txt"), 0u);
  EXPECT_FALSE(wizard::StoreMappingLine(temp.path(), other)) << "a folder cannot be rewritten";
}

TEST(MappingFile, ARejectedHugeLineIsEchoedCut) {
  test_support::TempFolder temp;
  const auto path = temp / "gamecontrollerdb.txt";
  // 1 MiB is within the file size limit, so the line is read and rejected for its content, and the
  // log has to stay under 1000 bytes all the same.
  WriteFile(path, "not a mapping " + std::string(1 << 20, 'x') + "\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(wizard::LoadMappingFile(path), 0u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("rejected mapping: not a mapping xxx"), std::string::npos) << log.substr(0, 200);
  EXPECT_LT(log.size(), 1000u);
}

TEST(MappingFile, OnlyARegularFileOfBoundedSizeIsRead) {
  test_support::TempFolder temp;
  const auto path = temp / "gamecontrollerdb.txt";
  const std::string line = "03000000cccc00000000000000000000,Fed Pad,a:b0,platform:Linux,";
  // Each arrange function puts something at the path that must not be read, and problem is the
  // text expected in the log. 5 << 20 is 5242880 bytes, above the limit of 4194304.
  const struct {
    const char* what;
    void (*arrange)(const std::filesystem::path&);
    const char* problem;
  } cases[] = {
      {"link to /dev/null", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/null", p); },
       " is not a regular file"},
      {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
       " is not a regular file"},
      {"5 MB", [](const std::filesystem::path& p) { WriteFile(p, std::string(5 << 20, '#')); },
       " is larger than 4194304 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(path);
    testing::internal::CaptureStderr();
    EXPECT_EQ(wizard::LoadMappingFile(path), 0u);
    EXPECT_FALSE(wizard::StoreMappingLine(path, line)) << "never rewritten from what could not be read";
    const std::string log = testing::internal::GetCapturedStderr();
    // Once from the load and once from the store, which has to read the old lines before it can
    // keep them.
    EXPECT_EQ(CountOf(log, "gamecontrollerdb.txt: " + path.string() + c.problem), 2)
        << log.substr(0, 400);
    // Frees the path for the next case; for the link it removes the link and not its target.
    std::filesystem::remove_all(path);
  }
  // A FIFO, read as a file, would give this line and an end; refused, its line is never applied.
  {
    test_support::FifoFeeder fifo(path, line + "\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(wizard::LoadMappingFile(path), 0u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("gamecontrollerdb.txt: " + path.string() + " is not a regular file"), std::string::npos)
        << log;
  }
  // symlink_status looks at the path itself and does not follow links; the FIFO is still there, so
  // the load replaced nothing.
  EXPECT_EQ(std::filesystem::symlink_status(path).type(), std::filesystem::file_type::fifo);
}

TEST(MappingFile, JunkLinesEchoOnlyTheFirstFewThenACount) {
  test_support::TempFolder temp;
  const auto path = temp / "gamecontrollerdb.txt";
  std::string junk;
  uint32_t lines = 0;
  // Stops just past 2 MiB, below the size limit, so the lines are rejected one by one and not the
  // file as a whole.
  while (junk.size() < (2u << 20)) {
    junk += "junk line " + std::to_string(lines++) + "\n";
  }
  WriteFile(path, junk);
  testing::internal::CaptureStderr();
  EXPECT_EQ(wizard::LoadMappingFile(path), 0u);
  const std::string log = testing::internal::GetCapturedStderr();
  // Five lines are echoed and the rest become a single count, which keeps the log short however
  // many lines are bad.
  EXPECT_EQ(CountOf(log, "rejected mapping: junk line "), 5);
  EXPECT_NE(log.find("gamecontrollerdb.txt: " + std::to_string(lines - 5) + " more rejected mappings not shown"),
            std::string::npos)
      << log;
  EXPECT_LT(log.size(), 4096u);
}

TEST(MappingFile, SdlIsHandedAtMostTheBoundedNumberOfMappings) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  test_support::TempFolder temp;
  const auto path = temp / "gamecontrollerdb.txt";
  constexpr uint32_t kLines = 5000;
  constexpr uint32_t kOtherPlatform = 100;
  std::string text;
  for (uint32_t i = 0; i < kLines + kOtherPlatform; ++i) {
    char guid[33];
    // 8 + 8 + 16 digits make a full GUID, and the counter in the middle keeps each one distinct;
    // equal GUIDs would replace one another in SDL's list and hide the count.
    std::snprintf(guid, sizeof(guid), "05000000%08x0000000000000000", 0xb0000000u + i);
    text += std::string(guid) + ",Bounded Pad " + std::to_string(i) + ",a:b0,b:b1," +
            (i < kLines ? "platform:Linux," : "platform:Windows,") + "\n";
  }
  WriteFile(path, text);
  const int before = SDL_GameControllerNumMappings();
  testing::internal::CaptureStderr();
  const uint32_t applied = wizard::LoadMappingFile(path);
  const std::string log = testing::internal::GetCapturedStderr();
  // Of the 5000 Linux lines, 4096 are applied and 904 reported as ignored. The 100 Windows lines
  // at the end enter neither number, otherwise 1004 would be reported.
  EXPECT_EQ(applied, 4096u);
  EXPECT_LE(SDL_GameControllerNumMappings() - before, 4096);
  EXPECT_NE(log.find("gamecontrollerdb.txt: only the first 4096 mappings are used; 904 more are ignored"),
            std::string::npos)
      << log;
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST(MappingLines, SdlsBuiltInLinesParseWithoutLoss) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  const int count = SDL_GameControllerNumMappings();
  // Guards the loop below, which would pass without checking anything if SDL had no built-in
  // mappings.
  ASSERT_GT(count, 100);
  for (int index = 0; index < count; ++index) {
    char* text = SDL_GameControllerMappingForIndex(index);
    ASSERT_NE(text, nullptr);
    const std::optional<GamepadMapping::Line> line = GamepadMapping::Parse(text);
    ASSERT_TRUE(line) << text;
    // Formatting the parsed line has to give the same text again, so a field the parser dropped or
    // reordered would show.
    EXPECT_EQ(GamepadMapping::Format(*line), text);
    EXPECT_FALSE(line->fields.empty()) << text;
    SDL_free(text);
  }
}

TEST(MappingLines, DeviceNamesCannotCarryFieldsOrLines) {
  // Commas and control characters, 0x7f among them, each become one space, so a name can neither
  // add a field nor start a new line. The two bytes of a UTF-8 letter are above 0x7f and stay.
  const struct {
    const char* name;
    const char* safe;
  } cases[] = {{"Pad", "Pad"},
               {"Pad,a:b0", "Pad a:b0"},
               {"Pad\n03000000,Evil,a:b0,", "Pad 03000000 Evil a:b0 "},
               {"Tab\tDel\x7f", "Tab Del "},
               {"Caf\xc3\xa9", "Caf\xc3\xa9"}};
  for (const auto& c : cases) EXPECT_EQ(GamepadMapping::SafeName(c.name), c.safe);
  // A line needs more than a GUID, and one field without a colon is enough to reject it.
  EXPECT_FALSE(GamepadMapping::Parse("justaguid"));
  EXPECT_FALSE(GamepadMapping::Parse("guid,name,nocolon,"));
}
}  // namespace
