// The bindings of the four pad ports, their configuration keys and their evaluation against the ports' gamepads.
#include "hle/pad/input_bindings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <utility>

#include "config/config_setters.h"
#include "config/runtime_config_file.h"
#include "hle/pad/input_expr.h"
#include "hle/pad/input_lookup.h"
#include "logging/log_line.h"

namespace InputBindings {
// Keeps one parsed expression per control and port and lays the results over pad status that has
// already been read. Reload fills the bindings from the configuration and SetExpression changes
// one and stores it; Apply evaluates them, adding buttons and raising triggers but never releasing
// or lowering what is there. The table's order is the control index used throughout, including in
// the stored bindings. One mutex guards the bindings and both flags.
const std::array<Control, kControlCount> kControls = {{
    {"Buttons/A", "A", 0x100, AnalogTrigger::None},
    {"Buttons/B", "B", 0x200, AnalogTrigger::None},
    {"Buttons/X", "X", 0x400, AnalogTrigger::None},
    {"Buttons/Y", "Y", 0x800, AnalogTrigger::None},
    {"Buttons/Z", "Z", 0x10, AnalogTrigger::None},
    {"Buttons/Start", "Start", 0x1000, AnalogTrigger::None},
    {"D-Pad/Up", "D-pad Up", 0x8, AnalogTrigger::None},
    {"D-Pad/Down", "D-pad Down", 0x4, AnalogTrigger::None},
    {"D-Pad/Left", "D-pad Left", 0x1, AnalogTrigger::None},
    {"D-Pad/Right", "D-pad Right", 0x2, AnalogTrigger::None},
    {"Triggers/L", "L", 0x40, AnalogTrigger::L},
    {"Triggers/R", "R", 0x20, AnalogTrigger::R},
    {"Triggers/L-Analog", "L analog", 0, AnalogTrigger::L},
    {"Triggers/R-Analog", "R analog", 0, AnalogTrigger::R},
}};

namespace {
struct Binding {
  // Kept as entered, even when Reload cannot parse it, so that GetExpression can still return it.
  std::string text;
  InputExpr::Expression expression;
  // The result of the last evaluation, which IsActive reports.
  bool active = false;
};

std::array<std::array<Binding, kControlCount>, kPadPorts> g_bindings;
std::mutex g_mutex;
bool g_inputBlocked = false;
// Lets Apply return early when no port has an expression; it must be recomputed after every change
// to the bindings.
bool g_anyBound = false;

bool InRange(uint32_t port, uint32_t control) { return port < kPadPorts && control < kControlCount; }

// The caller must hold g_mutex, which is not recursive, so it is not locked here.
void RecomputeAnyBound() {
  g_anyBound = std::any_of(g_bindings.begin(), g_bindings.end(), [](const auto& port) {
    return std::any_of(port.begin(), port.end(), [](const Binding& b) { return !b.expression.Empty(); });
  });
}

uint8_t TriggerValue(double value) {
  if (std::isnan(value)) return 255;
  if (value < 0.0) return 0;
  // Limited to 1.0 before the cast, as a larger result would not fit in a byte. 0.5 gives 127.
  return static_cast<uint8_t>(255.0 * std::min(value, 1.0));
}

void ApplyPort(std::array<Binding, kControlCount>& bindings, PADStatus& status, const InputExpr::InputLookup& lookup) {
  for (uint32_t index = 0; index < kControlCount; ++index) {
    Binding& binding = bindings[index];
    if (binding.expression.Empty()) continue;
    const double value = binding.expression.Evaluate(lookup);
    // Exactly 0.5 does not count as pressed.
    binding.active = value > 0.5;
    const Control& control = kControls[index];
    if (binding.active) status.button |= control.button;
    // The first ten controls in kControls have no trigger. Without this they would fall to the
    // right trigger below.
    if (index < 10) continue;
    uint8_t& trigger = control.trigger == AnalogTrigger::L ? status.triggerLeft : status.triggerRight;
    // L and "L analog" share one trigger and the gamepad may have set it already, so the largest
    // value wins. At 0.75, L sets button 0x40 and raises triggerLeft to at least 191.
    trigger = std::max(trigger, TriggerValue(value));
  }
}
}  // namespace

// Port 0 with "Triggers/L-Analog" gives "expr_1_triggers_l_analog". The indices are not checked
// here, so callers must pass valid ones.
std::string ConfigKey(uint32_t port, uint32_t control) {
  std::string key = "expr_" + std::to_string(port + 1) + "_";
  for (const char* c = kControls[control].key; *c != '\0'; ++c) {
    key += (*c == '/' || *c == '-') ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return key;
}

void SetInputBlocked(bool blocked) {
  std::lock_guard lock(g_mutex);
  g_inputBlocked = blocked;
}

bool InputBlocked() {
  std::lock_guard lock(g_mutex);
  return g_inputBlocked;
}

void Reload() {
  std::lock_guard lock(g_mutex);
  for (uint32_t port = 0; port < kPadPorts; ++port) {
    for (uint32_t index = 0; index < kControlCount; ++index) {
      Binding& binding = g_bindings[port][index];
      // Resets the binding first, so a key that is now empty leaves no old expression behind.
      binding = Binding{};
      binding.text = RuntimeConfigFile::ControllerExpression(ConfigKey(port, index));
      if (binding.text.empty()) continue;
      std::string error;
      if (!InputExpr::Expression::Parse(binding.text, binding.expression, error)) {
        LogLine("runtime-config", "expression for port {} {}: {}", port + 1, kControls[index].key, error);
      }
    }
  }
  RecomputeAnyBound();
}

// Expects an array of kPadPorts entries.
void Apply(PADStatus* status) {
  if (status == nullptr) return;
  std::lock_guard lock(g_mutex);
  if (!g_anyBound) return;
  for (uint32_t port = 0; port < kPadPorts; ++port) {
    // A port that reports an error is left untouched, and its active flags keep their last values.
    if (status[port].err != 0) continue;
    // Blocking stops only the bindings: status already read from the gamepad passes through, while
    // the active flags are cleared so no control still shows as pressed.
    if (g_inputBlocked) {
      for (Binding& binding : g_bindings[port]) {
        if (!binding.expression.Empty()) binding.active = false;
      }
      continue;
    }
    ApplyPort(g_bindings[port], status[port], InputLookup::ForPort(port));
  }
}

std::string GetExpression(uint32_t port, uint32_t control) {
  if (!InRange(port, control)) return {};
  std::lock_guard lock(g_mutex);
  return g_bindings[port][control].text;
}

bool SetExpression(uint32_t port, uint32_t control, const std::string& text, std::string& error) {
  if (!InRange(port, control)) {
    error = "invalid control";
    return false;
  }
  InputExpr::Expression expression;
  // Parsing into a local first means that a bad expression changes neither the binding nor the
  // configuration.
  if (!InputExpr::Expression::Parse(text, expression, error)) return false;
  {
    std::lock_guard lock(g_mutex);
    Binding& binding = g_bindings[port][control];
    binding.text = text;
    binding.expression = std::move(expression);
    // The old expression's result must not be reported for the new one; the next Apply sets it
    // again.
    binding.active = false;
    RecomputeAnyBound();
  }
  // Stored after the lock is released, so Apply does not wait for the configuration.
  RuntimeConfigFile::SetControllerExpression(ConfigKey(port, control), text);
  return true;
}

bool IsActive(uint32_t port, uint32_t control) {
  if (!InRange(port, control)) return false;
  std::lock_guard lock(g_mutex);
  return g_bindings[port][control].active;
}
}  // namespace InputBindings
