// The controllers' mapping files and "keyboard_bindings.dat" in the configuration folder: loading on first use,
// saving on request, and the default tables the game may replace before PADInit.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "hle/pad/pad_input.h"
#include "hle/pad/pad_mapping.h"
#include "hle/pad/pad_state.h"
#include "tessera/core/config.h"
#include "tessera/core/file_prefix.h"

namespace {
using tessera::input::GameController;
namespace sdl = tessera::sdl;
using PadState::Log;

std::optional<std::filesystem::path> ConfigFile(const std::string& name) {
  const char* directory = tessera::g_config.configDirectory;
  if (directory == nullptr || directory[0] == '\0') return std::nullopt;
  return std::filesystem::path(directory) / name;
}

GamepadIdentity IdentityOf(const GameController& controller) {
  const char* name = sdl::gamepad_name(controller.gamepad);
  return {name != nullptr ? name : "", static_cast<int32_t>(sdl::gamepad_type(controller.gamepad)),
          controller.vendorId, controller.productId, controller.isGameCubeAdapter};
}

void LogAll(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) Log.warn("{}", warning);
}

// Writes bytes at offset of an open file; the gap before a new file's record stays zero.
void WriteAt(std::fstream& file, size_t offset, const uint8_t* bytes, size_t count) {
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

bool SaveControllerMapping(GameController& controller) {
  if (!controller.mappingLoaded) __PADLoadMapping(controller);
  const int32_t port = tessera::input::player_index(controller.instanceId);
  // A controller without a port has loaded nothing, and an adapter's record has no place then.
  if (!controller.mappingLoaded || port < 0 || port > 3) return true;
  const GamepadIdentity pad = IdentityOf(controller);
  const auto path = ConfigFile(MappingFileName(pad));
  if (!path) return true;
  std::error_code error;
  const bool exists = std::filesystem::exists(*path, error);
  std::fstream file(*path, exists ? std::ios::in | std::ios::out | std::ios::binary
                                  : std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file) {
    Log.warn("Failed to open controller mapping file '{}' for writing", path->string());
    return false;
  }
  std::vector<uint8_t> bytes;
  const auto portNumber = static_cast<uint32_t>(port);
  StoreMapping(controller.mapping, pad.adapter, portNumber, bytes);
  const size_t recordOffset = kMappingFileHeaderBytes + (pad.adapter ? kMappingRecordBytes * portNumber : 0);
  WriteAt(file, 0, bytes.data(), 9);  // magic, version, layout
  WriteAt(file, recordOffset, bytes.data() + recordOffset, bytes.size() - recordOffset);
  return true;
}

void SaveKeyboardBindings() {
  const auto path = ConfigFile(kKeyboardBindingsFile);
  if (!path) return;
  std::ofstream file(*path, std::ios::binary | std::ios::trunc);
  if (!file) {
    Log.warn("save_keyboard_bindings: failed to open {} for writing", path->string());
    return;
  }
  const std::vector<uint8_t> bytes = StoreKeyboardBindings(PadState::Get().keyboard);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
}  // namespace

void __PADSetDefaultMapping(GameController& controller) {
  SetDefaultButtons(IdentityOf(controller), controller.mapping);
}

void __PADLoadMapping(GameController& controller) {
  const int port = sdl::gamepad_player_index(controller.gamepad);
  if (port == -1) return;
  if (!controller.mappingLoaded) {
    __PADSetDefaultMapping(controller);
    controller.mapping.axisMappings = DefaultAxes();
  }
  controller.mappingLoaded = true;
  const GamepadIdentity pad = IdentityOf(controller);
  const auto path = ConfigFile(MappingFileName(pad));
  if (!path) return;
  // One byte past the largest valid file tells an oversized file from a full one.
  const auto bytes = tessera::read_file_prefix(*path, kAdapterMappingFileBytes + 1);
  if (!bytes) return;
  std::vector<std::string> warnings;
  ControllerMapping loaded = controller.mapping;
  if (LoadMapping(*bytes, pad, static_cast<uint32_t>(port), loaded, warnings)) controller.mapping = loaded;
  LogAll(warnings);
}

void PADSetDefaultMapping(const void* mappings, uint32_t gamepadType) {
  if (PadState::Get().initialized) Log.fatal("PADSetDefaultMapping called after PADInit()!");
  std::array<PADButtonMapping, kButtonMappingCount> buttons;
  std::array<PADAxisMapping, kAxisMappingCount> axes;
  std::memcpy(buttons.data(), mappings, sizeof(buttons));
  std::memcpy(axes.data(), static_cast<const uint8_t*>(mappings) + sizeof(buttons), sizeof(axes));
  SetDefaultTables(buttons, axes, static_cast<int32_t>(gamepadType));
}

void PADSerializeMappings() {
  // Mend: one file that cannot be written no longer drops the others and the keyboard bindings.
  for (size_t n = 0; n < tessera::input::controller_count(); ++n) {
    SaveControllerMapping(*tessera::input::controller_at(n));
  }
  SaveKeyboardBindings();
}

namespace PadState {
void EnsureKeyboardBindingsLoaded() {
  State& state = Get();
  if (state.keyboardBindingsLoaded) return;
  state.keyboardBindingsLoaded = true;
  const auto path = ConfigFile(kKeyboardBindingsFile);
  if (!path) return;
  const auto bytes = tessera::read_file_prefix(*path, kKeyboardBindingsFileBytes + 1);
  if (!bytes) return;
  std::vector<std::string> warnings;
  LoadKeyboardBindings(*bytes, state.keyboard, warnings);
  LogAll(warnings);
}
}  // namespace PadState
