// Taking over the emulator's GameCube pad bindings: its default location and the import into one port.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "config/config_paths.h"
#include "hle/pad/dolphin_pad_config.h"
#include "hle/pad/input_bindings.h"
#include "logging/log_line.h"

namespace InputBindings {
namespace {
// Finds the emulator's pad file and copies one of its pad sections into the bindings of one port.
// DefaultDolphinConfigPath only proposes a path; ImportDolphinConfig reads the file into key and
// expression pairs, looks each key up in kControls and hands the expression to SetExpression,
// which applies and stores it. Reading finishes before the first binding changes, so a file that
// fails to load leaves the port as it was.
constexpr const char* kFileName = "GCPadNew.ini";

// $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> UserConfigFolder() {
  // A relative or empty value is ignored and HOME is tried instead.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".config";
  }
  return std::nullopt;
}

std::optional<uint32_t> ControlIndex(const std::string& key) {
  for (uint32_t index = 0; index < kControlCount; ++index) {
    if (key == kControls[index].key) return index;
  }
  return std::nullopt;
}

bool IsStickKey(const std::string& key) { return key.rfind("Main Stick/", 0) == 0 || key.rfind("C-Stick/", 0) == 0; }
}  // namespace

std::string DefaultDolphinConfigPath() {
  if (const std::optional<std::filesystem::path> folder = UserConfigFolder()) {
    const std::filesystem::path candidate = *folder / "dolphin-emu" / kFileName;
    std::error_code error;
    // symlink_status looks at the link itself, so a link with a missing target still counts as
    // found. Any error moves on to the executable's folder, and without that to the bare file
    // name.
    if (std::filesystem::symlink_status(candidate, error).type() != std::filesystem::file_type::not_found &&
        !error) {
      return RuntimeConfigFile::PathToUtf8(candidate);
    }
  }
  if (const std::optional<std::filesystem::path> executable = RuntimeConfigFile::ExecutableDirectory()) {
    return RuntimeConfigFile::PathToUtf8(*executable / kFileName);
  }
  return kFileName;
}

int32_t ImportDolphinConfig(const std::string& pathUtf8, uint32_t padNumber, uint32_t port, std::string& message,
                            std::string& error) {
  InputExpr::ConfigPairs pairs;
  std::string device;
  try {
    if (!InputExpr::ReadDolphinConfig(RuntimeConfigFile::PathFromUtf8(pathUtf8), padNumber, pairs, device, error)) {
      return -1;
    }
  } catch (const std::runtime_error& failure) {
    // This also catches filesystem errors, which derive from runtime_error.
    error = failure.what();
    return -1;
  }
  int32_t imported = 0;
  size_t skipped = 0;
  for (const auto& [key, value] : pairs) {
    if (const std::optional<uint32_t> index = ControlIndex(key)) {
      std::string parseError;
      if (SetExpression(port, *index, value, parseError)) {
        ++imported;
      } else {
        // The control keeps its earlier binding, and those imported before it stay in place.
        ++skipped;
        LogLine("runtime-config", "import {}: {}", key, parseError);
      }
    } else if (IsStickKey(key)) {
      // Stick keys count as skipped so that the message can mention them; other unknown keys are
      // passed over uncounted.
      ++skipped;
    }
  }
  message = "Imported " + std::to_string(imported) + " controls";
  if (!device.empty()) message += " from " + device;
  if (skipped != 0) {
    message += "; skipped " + std::to_string(skipped) + " (stick axes and unsupported inputs keep their existing mapping)";
  }
  return imported;
}
}  // namespace InputBindings
