// The wizard's steps and captures, and the mapping file.
#include "hle/pad/controller_mapping_wizard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "config/config_echo.h"
#include "config/config_paths.h"
#include "config/config_text.h"
#include "hle/pad/gamepad_mapping_line.h"
#include "hle/pad/user_text_file.h"
#include "logging/log_line.h"
#include "platform/atomic_file.h"

namespace controller_mapping_wizard {
// Walks the user through these steps, turns raw joystick events into an SDL game controller
// mapping, and reads and updates the file that keeps such mappings. Start picks the joystick,
// HandleSdlEvent passes its events to the capture functions, and AdvanceStep stores each result
// and moves on. Once the step reaches kStepCount, Save builds the line from the bindings, hands it
// to SDL, stores it and stops the wizard. The whole run lives in g_wizard. LoadMappingFile is the
// separate path that gives the file's lines to SDL. The keys are SDL's mapping field names.
const std::array<Step, kStepCount> kSteps = {{
    {"a", "Press the button for A (accelerate / select)", StepKind::Button},
    {"b", "Press the button for B (brake / back)", StepKind::Button},
    {"x", "Press the button for X", StepKind::Button},
    {"y", "Press the button for Y", StepKind::Button},
    {"start", "Press the button for pause (Start)", StepKind::Button},
    {"rightshoulder", "Press the button for rear view (Z)", StepKind::Button},
    {"lefttrigger", "Press or pull the control for using items (L)", StepKind::Trigger},
    {"righttrigger", "Press or pull the control for hop / drift (R)", StepKind::Trigger},
    {"dpup", "Press D-pad Up", StepKind::Button},
    {"dpdown", "Press D-pad Down", StepKind::Button},
    {"dpleft", "Press D-pad Left", StepKind::Button},
    {"dpright", "Press D-pad Right", StepKind::Button},
    {"leftx", "Move the Control Stick LEFT", StepKind::Stick},
    {"lefty", "Move the Control Stick UP", StepKind::Stick},
    {"rightx", "Move the C-Stick LEFT (or Skip)", StepKind::Stick},
    {"righty", "Move the C-Stick UP (or Skip)", StepKind::Stick},
}};

namespace {
// Events within this time after a step are dropped, so the bounce or release of the control just
// used does not fill the next step.
constexpr auto kInputPause = std::chrono::milliseconds(350);
// Distances from rest, not absolute positions. Of an axis range of 32767 to each side, the stick
// needs about half and the trigger under a third.
constexpr int kStickThreshold = 16000;
constexpr int kTriggerThreshold = 10000;
constexpr const char* kFileName = "gamecontrollerdb.txt";
// SDL's community database for every platform is well under this.
constexpr size_t kMaxFileBytes = size_t{4} << 20;
// SDL looks through every mapping it holds for each one it takes: past this many the start would slow down by the
// square of the count. Lines it rejects cost it one pass over the line.
constexpr uint32_t kMaxMappings = 4096;
// Further rejections are only counted and reported as one sum.
constexpr uint32_t kEchoedRejections = 5;

// A default-constructed Wizard is the idle state; Stop returns to it by assignment, so a new field
// needs an idle default.
struct Wizard {
  bool active = false;
  SDL_JoystickID joystickId = -1;
  SDL_Joystick* joystick = nullptr;
  // True only when Start opened the handle itself. A handle borrowed from an open game controller
  // must not be closed here.
  bool ownsJoystick = false;
  std::string name;
  // kStepCount means that the steps are done and the summary is showing; it is not a valid index.
  uint32_t step = 0;
  // An empty entry is a step that was skipped or not reached yet.
  std::array<std::optional<std::string>, kStepCount> bindings;
  // Axis positions read when the current step began; movement is measured from them.
  std::vector<int16_t> baseline;
  Clock::time_point ignoreUntil{};
  std::string message;
};
Wizard g_wizard;

Clock::time_point SteadyNow() { return Clock::now(); }
// The wizard reads time through this pointer so that ScopedClock can put another clock in its
// place.
Clock::time_point (*g_now)() = &SteadyNow;

void Log(const std::string& text) { LogLine("runtime-config", "{}", text); }

std::filesystem::path MappingDbPath() { return RuntimeConfigFile::ApplicationDataDirectory() / kFileName; }

void PauseAndRefillBaseline() {
  g_wizard.ignoreUntil = g_now() + kInputPause;
  // SDL returns a negative count on failure, which would become a huge size in the assign below.
  const int axes = std::max(SDL_JoystickNumAxes(g_wizard.joystick), 0);
  g_wizard.baseline.assign(static_cast<size_t>(axes), 0);
  for (int axis = 0; axis < axes; ++axis) g_wizard.baseline[axis] = SDL_JoystickGetAxis(g_wizard.joystick, axis);
}

// Needs a step below kStepCount; no binding means skipped. After the last step the index equals
// kStepCount.
void AdvanceStep(std::optional<std::string> binding) {
  g_wizard.bindings[g_wizard.step] = std::move(binding);
  ++g_wizard.step;
  PauseAndRefillBaseline();
}

bool BindingUsed(const std::string& binding) {
  // Whole texts are compared, and an empty entry never equals one. "a2" and "a2~" therefore count
  // as different, which is why HandleAxisMotion asks for both.
  return std::any_of(g_wizard.bindings.begin(), g_wizard.bindings.end(),
                     [&](const std::optional<std::string>& held) { return held == binding; });
}

// Valid only below kStepCount; HandleSdlEvent checks this before it calls a handler.
StepKind CurrentKind() { return kSteps[g_wizard.step].kind; }

void Capture(const std::string& binding, const char* alreadyBound) {
  // A control already in use leaves the step where it is, so the user can press another one.
  if (BindingUsed(binding)) {
    g_wizard.message = alreadyBound;
    return;
  }
  g_wizard.message.clear();
  AdvanceStep(binding);
}

void HandleButtonDown(uint8_t button) {
  // Trigger steps take buttons too, since some pads have digital triggers; a stick step needs an
  // axis.
  if (CurrentKind() == StepKind::Stick) return;
  Capture("b" + std::to_string(button), "That button is already bound");
}

void HandleHatMotion(uint8_t hat, uint8_t value) {
  if (CurrentKind() == StepKind::Stick) return;
  // Only the four single directions count. The centre, sent on release, and the diagonals are
  // ignored. Up on hat 0 becomes "h0.1".
  if (value != SDL_HAT_UP && value != SDL_HAT_RIGHT && value != SDL_HAT_DOWN && value != SDL_HAT_LEFT) return;
  Capture("h" + std::to_string(hat) + "." + std::to_string(value), "That direction is already bound");
}

void HandleAxisMotion(uint8_t axis, int16_t value) {
  const StepKind kind = CurrentKind();
  // The size check also guards the index below against an axis that was not there when the
  // baseline was read.
  if (kind == StepKind::Button || axis >= g_wizard.baseline.size()) return;
  const int rest = g_wizard.baseline[axis];
  // Measured from rest because triggers often rest at the low end: from -32768, a pull to -20000
  // is 12768 away and passes the trigger threshold. The subtraction is done in int, so the full
  // span of 65535 fits.
  const int distance = std::abs(value - rest);
  if (distance < (kind == StepKind::Stick ? kStickThreshold : kTriggerThreshold)) return;
  const std::string binding = "a" + std::to_string(axis);
  if (BindingUsed(binding) || BindingUsed(binding + "~")) {
    g_wizard.message = "That axis is already bound";
    return;
  }
  // The stick prompts ask for LEFT or UP, which read below rest; a trigger reads above it.
  const bool inverted = kind == StepKind::Stick ? value > rest : value < rest;
  g_wizard.message.clear();
  // "~" is SDL's mark for an inverted axis. If pushing left moves axis 0 from 0 to 30000, leftx is
  // stored as "a0~".
  AdvanceStep(inverted ? binding + "~" : binding);
}

// The file's text; empty when there is none, nothing (with a message) when it is too large, not a regular file or
// unreadable.
std::optional<std::string> ReadMappingText(const std::filesystem::path& path) {
  PadFiles::UserTextFile file = PadFiles::ReadUserTextFile(path, kMaxFileBytes);
  // A missing file counts as an empty one, so the first save can create it.
  if (file.missing) return std::string();
  if (!file.text) Log(std::string(kFileName) + ": " + RuntimeConfigFile::PathToUtf8(path) + " " + file.problem);
  return std::move(file.text);
}

// The file's lines; nothing when it exists but cannot be read, so that it is never rewritten from a part.
std::optional<std::vector<std::string>> ReadLines(const std::filesystem::path& path) {
  const std::optional<std::string> text = ReadMappingText(path);
  if (!text) return std::nullopt;
  std::vector<std::string> lines;
  // Each line is copied into its own string, because the views point into text, which ends with
  // this function.
  RuntimeConfigFile::ForEachLine(*text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// A line whose platform field names another system; SDL's own database loader skips those too.
bool ForAnotherPlatform(std::string_view line) {
  static constexpr std::string_view kField = "platform:";
  const size_t field = line.find(kField);
  // The field counts only at the start of the line or after a comma, not as the tail of another
  // word. A line without it is not held to be for another platform.
  if (field == std::string_view::npos || (field != 0 && line[field - 1] != ',')) return false;
  std::string_view platform = line.substr(field + kField.size());
  // Cuts at the next comma: "platform:Linux,hint" leaves "Linux". Without a comma the rest of the
  // line is taken.
  platform = platform.substr(0, platform.find(','));
  return platform != SDL_GetPlatform();
}

// Empty for comments and for other lines that do not parse as a mapping.
std::optional<std::string> GuidOf(std::string_view line) {
  const std::optional<GamepadMapping::Line> parsed = GamepadMapping::Parse(RuntimeConfigFile::TrimWhiteSpace(line));
  if (!parsed) return std::nullopt;
  return parsed->guid;
}
}  // namespace

// Remembers the clock it replaces, so nested scopes restore the right one as they end.
ScopedClock::ScopedClock(Clock::time_point (*now)()) : previous_(g_now) { g_now = now; }
ScopedClock::~ScopedClock() { g_now = previous_; }

uint32_t LoadMappingFile(const std::filesystem::path& path) {
  const std::optional<std::string> text = ReadMappingText(path);
  // An unreadable file has been logged by now; 0 is returned for it, as for a file with no usable
  // line.
  if (!text) return 0;
  uint32_t applied = 0;
  uint32_t rejected = 0;
  uint32_t ignored = 0;
  RuntimeConfigFile::ForEachLine(*text, [&](std::string_view raw) {
    const std::string_view trimmed = RuntimeConfigFile::TrimWhiteSpace(raw);
    if (trimmed.empty() || trimmed.front() == '#' || ForAnotherPlatform(trimmed)) return;
    // Only accepted mappings count towards the limit. Lines past it are not offered to SDL.
    if (applied == kMaxMappings) {
      ++ignored;
      return;
    }
    const std::string line(trimmed);
    // SDL returns 1 for a new mapping and 0 for an updated one; both count as applied.
    if (SDL_GameControllerAddMapping(line.c_str()) >= 0) {
      ++applied;
    } else if (++rejected <= kEchoedRejections) {
      // SDL's reason quotes the line too: both are cut.
      Log("gamecontrollerdb.txt: rejected mapping: " + RuntimeConfigFile::EchoableText(line) + " (" +
          RuntimeConfigFile::EchoableText(SDL_GetError()) + ")");
    }
  });
  // Eight rejections give five detailed lines and then "3 more".
  if (rejected > kEchoedRejections) {
    Log("gamecontrollerdb.txt: " + std::to_string(rejected - kEchoedRejections) + " more rejected mappings not shown");
  }
  if (ignored != 0) {
    Log("gamecontrollerdb.txt: only the first " + std::to_string(kMaxMappings) + " mappings are used; " +
        std::to_string(ignored) + " more are ignored");
  }
  if (applied != 0) {
    Log("gamecontrollerdb.txt: applied " + std::to_string(applied) + " custom mapping" + (applied == 1 ? "" : "s"));
  }
  return applied;
}

bool StoreMappingLine(const std::filesystem::path& path, const std::string& line) {
  const std::optional<std::string> guid = GuidOf(line);
  std::optional<std::vector<std::string>> lines = ReadLines(path);
  // Without the old contents a rewrite would drop the user's other mappings, so nothing is
  // written.
  if (!lines) {
    Log("gamecontrollerdb.txt: cannot read " + RuntimeConfigFile::PathToUtf8(path) + "; it is left as it is");
    return false;
  }
  std::string text;
  for (const std::string& old : *lines) {
    // Drops old mappings for the same GUID, so the device keeps one line. Comments and lines that
    // do not parse have no GUID and stay; if the new line has none, nothing is dropped.
    if (!guid || GuidOf(old) != guid) text += old + '\n';
  }
  text += line + '\n';
  std::error_code ignored;
  // The error is not looked at here: without the directory the write below fails and reports it.
  std::filesystem::create_directories(path.parent_path(), ignored);
  int error = 0;
  if (platform::ReplaceFileContents(path, text, &error)) return true;
  Log("gamecontrollerdb.txt: failed to write " + RuntimeConfigFile::PathToUtf8(path) + ": " + std::strerror(error));
  return false;
}

void LoadPersistedMappings() { LoadMappingFile(MappingDbPath()); }

bool IsActive() { return g_wizard.active; }

void Stop() {
  // Must come before the reset, which forgets the handle and who owns it.
  if (g_wizard.ownsJoystick && g_wizard.joystick != nullptr) SDL_JoystickClose(g_wizard.joystick);
  g_wizard = Wizard{};
}

bool Start(SDL_JoystickID id) {
  // Ends an earlier run first, so its joystick is closed before the state is overwritten.
  Stop();
  SDL_Joystick* joystick = nullptr;
  const bool openGamepad = SDL_GameControllerFromInstanceID(id) != nullptr;
  if (openGamepad) {
    // A device open as a game controller already has a joystick handle, which is borrowed.
    joystick = SDL_GameControllerGetJoystick(SDL_GameControllerFromInstanceID(id));
  } else {
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
      // SDL_JoystickOpen takes a device index, not an instance id, so the index is searched for.
      // The id stays the same while the device is connected; the index can shift.
      if (SDL_JoystickGetDeviceInstanceID(index) == id) joystick = SDL_JoystickOpen(index);
    }
    // Gives the log below a reason when no device matched and SDL recorded none.
    if (joystick == nullptr && std::string_view(SDL_GetError()).empty()) SDL_SetError("no such joystick");
  }
  if (joystick == nullptr) {
    Log("controller wizard: failed to open joystick " + std::to_string(id) + ": " + SDL_GetError());
    return false;
  }
  g_wizard.active = true;
  g_wizard.joystickId = id;
  g_wizard.joystick = joystick;
  g_wizard.ownsJoystick = !openGamepad;
  const char* name = SDL_JoystickName(joystick);
  g_wizard.name = name != nullptr ? name : "Controller";
  // Reads the axes through g_wizard.joystick, so it has to follow the assignment above. Its pause
  // also covers the press that started the wizard.
  PauseAndRefillBaseline();
  return true;
}

void HandleSdlEvent(const SDL_Event& event) {
  if (!g_wizard.active) return;
  // Tested before the pause and the step limit, so Escape and unplugging end the wizard at the
  // summary as well.
  if ((event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) ||
      (event.type == SDL_JOYDEVICEREMOVED && event.jdevice.which == g_wizard.joystickId)) {
    Stop();
    return;
  }
  // Events during the pause are discarded, not queued; a control pressed too early has to be
  // pressed again.
  if (g_wizard.step >= kStepCount || g_now() < g_wizard.ignoreUntil) return;
  switch (event.type) {
    case SDL_JOYAXISMOTION:
      // Events from other joysticks are ignored, so a second pad cannot fill a step.
      if (event.jaxis.which == g_wizard.joystickId) HandleAxisMotion(event.jaxis.axis, event.jaxis.value);
      break;
    case SDL_JOYHATMOTION:
      if (event.jhat.which == g_wizard.joystickId) HandleHatMotion(event.jhat.hat, event.jhat.value);
      break;
    case SDL_JOYBUTTONDOWN:
      if (event.jbutton.which == g_wizard.joystickId) HandleButtonDown(event.jbutton.button);
      break;
    default: break;
  }
}

void Skip() {
  if (!g_wizard.active || g_wizard.step >= kStepCount) return;
  g_wizard.message.clear();
  AdvanceStep(std::nullopt);
}

void Back() {
  if (!g_wizard.active || g_wizard.step == 0) return;
  // From the summary this goes back to the last step and keeps the message, such as the one of a
  // failed save.
  const bool summary = g_wizard.step >= kStepCount;
  --g_wizard.step;
  // Clearing the binding frees its control, so the same one can be captured again.
  g_wizard.bindings[g_wizard.step].reset();
  if (!summary) g_wizard.message.clear();
  PauseAndRefillBaseline();
}

std::string MappingLine() {
  // SDL's GUID text is 32 hexadecimal digits and a terminating zero.
  char guid[33] = {};
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(g_wizard.joystick), guid, sizeof(guid));
  GamepadMapping::Line line{guid, GamepadMapping::SafeName(g_wizard.name), {}, true};
  for (uint32_t step = 0; step < kStepCount; ++step) {
    // A skipped step adds no field, so that control is simply absent from the mapping.
    if (g_wizard.bindings[step]) line.fields.emplace_back(kSteps[step].key, *g_wizard.bindings[step]);
  }
  line.fields.emplace_back("platform", SDL_GetPlatform());
  return GamepadMapping::Format(line);
}

bool Save() {
  // Refuses until the steps are done, and refuses a mapping in which each step was skipped.
  if (!g_wizard.active || g_wizard.step < kStepCount || CapturedCount() == 0) return false;
  const std::string line = MappingLine();
  // SDL gets the line first, so a mapping it rejects never reaches the file.
  if (SDL_GameControllerAddMapping(line.c_str()) < 0) {
    g_wizard.message = std::string("Failed to apply mapping: ") + SDL_GetError();
    Log("controller wizard: " + g_wizard.message + " (" + line + ")");
    return false;
  }
  const std::filesystem::path path = MappingDbPath();
  if (!StoreMappingLine(path, line)) {
    g_wizard.message = "Failed to save mapping to " + RuntimeConfigFile::PathToUtf8(path);
    Log("controller wizard: " + g_wizard.message);
    // The wizard stays active with its bindings, so saving can be tried again. SDL already uses
    // the mapping for this run.
    return false;
  }
  Log("controller wizard: applied mapping " + line);
  Stop();
  return true;
}

uint32_t CurrentStep() { return g_wizard.step; }

std::optional<std::string> BindingAt(uint32_t step) {
  // A step past the end, such as the summary, gives no binding instead of reading outside the
  // array.
  return step < kStepCount ? g_wizard.bindings[step] : std::nullopt;
}

uint32_t CapturedCount() {
  return static_cast<uint32_t>(std::count_if(g_wizard.bindings.begin(), g_wizard.bindings.end(),
                                             [](const std::optional<std::string>& b) { return b.has_value(); }));
}

// Refers into g_wizard, so Stop and Start change the text behind it; copy it to keep it.
const std::string& DeviceName() { return g_wizard.name; }
const std::string& Message() { return g_wizard.message; }
}  // namespace controller_mapping_wizard
