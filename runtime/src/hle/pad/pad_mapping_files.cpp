// The controllers' mapping files and "keyboard_bindings.dat" in the configuration folder: loading on first use,
// saving on request, and the default tables the game may replace before PADInit.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>

#include "hle/pad/pad_input.h"
#include "hle/pad/pad_mapping.h"
#include "hle/pad/pad_state.h"
#include "platform/atomic_file.h"
#include "tessera/core/config.h"
#include "tessera/platform/regular_file.h"

namespace {
using tessera::input::GameController;
namespace sdl = tessera::sdl;
using PadState::Log;
using tessera::platform::RegularFileRead;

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

// The file's first maxBytes bytes and its size; nothing for a missing file, and nothing with a warning for one
// that is not a regular file or cannot be read.
std::optional<RegularFileRead> ReadConfigBytes(const std::filesystem::path& path, size_t maxBytes) {
  RegularFileRead read = tessera::platform::read_regular_file(path, maxBytes);
  if (read.status == RegularFileRead::Status::Read) return read;
  if (read.status != RegularFileRead::Status::Missing) {
    Log.warn("'{}' {}; it is not used", path.string(), tessera::platform::unread_reason(read));
  }
  return std::nullopt;
}

// Mapping files past this size are not rewritten: their bytes would have to be read whole first.
constexpr size_t kMaxRewrittenFileBytes = 1u << 20;

// Replaces the file whole, so that a crash or a full disk leaves the old contents; a failure is logged.
bool ReplaceConfigFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  int error = 0;
  if (platform::ReplaceFileContents(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, &error)) {
    return true;
  }
  Log.warn("Failed to write '{}': {}", path.string(), std::strerror(error));
  return false;
}

bool SaveControllerMapping(GameController& controller) {
  if (!controller.mappingLoaded) __PADLoadMapping(controller);
  const int32_t port = tessera::input::player_index(controller.instanceId);
  // A controller without a port has loaded nothing, and an adapter's record has no place then.
  if (!controller.mappingLoaded || port < 0 || port > 3) return true;
  const GamepadIdentity pad = IdentityOf(controller);
  const auto path = ConfigFile(MappingFileName(pad));
  if (!path) return true;
  // The file's other bytes (an adapter's other ports) are kept as they are.
  RegularFileRead existing = tessera::platform::read_regular_file(*path, kMaxRewrittenFileBytes + 1);
  const bool readable =
      existing.status == RegularFileRead::Status::Read && existing.bytes.size() <= kMaxRewrittenFileBytes;
  if (!readable && existing.status != RegularFileRead::Status::Missing) {
    Log.warn("Controller mapping file '{}' cannot be read back; it is left as it is", path->string());
    return false;
  }
  std::vector<uint8_t> file = std::move(existing.bytes);
  std::vector<uint8_t> bytes;
  const auto portNumber = static_cast<uint32_t>(port);
  StoreMapping(controller.mapping, pad.adapter, portNumber, bytes);
  const size_t recordOffset = kMappingFileHeaderBytes + (pad.adapter ? kMappingRecordBytes * portNumber : 0);
  if (file.size() < bytes.size()) file.resize(bytes.size());
  std::copy_n(bytes.begin(), 9, file.begin());  // magic, version, layout
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(recordOffset), bytes.end(),
            file.begin() + static_cast<std::ptrdiff_t>(recordOffset));
  return ReplaceConfigFile(*path, file);
}

void SaveKeyboardBindings() {
  const auto path = ConfigFile(kKeyboardBindingsFile);
  if (path) ReplaceConfigFile(*path, StoreKeyboardBindings(PadState::Get().keyboard));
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
  const auto read = ReadConfigBytes(*path, kAdapterMappingFileBytes + 1);
  if (!read) return;
  std::vector<std::string> warnings;
  ControllerMapping loaded = controller.mapping;
  if (LoadMapping(read->bytes, read->fileBytes, pad, static_cast<uint32_t>(port), loaded, warnings)) {
    controller.mapping = loaded;
  }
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
  const auto read = ReadConfigBytes(*path, kKeyboardBindingsFileBytes + 1);
  if (!read) return;
  std::vector<std::string> warnings;
  LoadKeyboardBindings(read->bytes, read->fileBytes, state.keyboard, warnings);
  LogAll(warnings);
}
}  // namespace PadState
