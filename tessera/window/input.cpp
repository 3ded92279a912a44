// The controller layer: gamepad records, their player ports and the port preferences on disk.
#include "tessera/window/input.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tessera/core/config.h"
#include "tessera/core/logging.h"
#include "tessera/platform/atomic_file.h"
#include "tessera/platform/regular_file.h"

namespace tessera::input {
namespace {
// Keeps the registry of open gamepads and decides which player port each one holds. A controller
// that is added or refreshed first gets a port of its own, from SDL or by search, and then the
// saved preferences are applied over all controllers; a removal repeats only that last step. The
// preferences are read from disk when first needed and written back whole whenever one port is
// persisted. Lookups by port ask SDL for its player index before they trust the record.
constexpr Module Log{"tessera::input"};

constexpr uint16_t kNintendoVendor = 0x057E;
constexpr uint16_t kGameCubeAdapterProduct = 0x0337;
// Refused: Apple's vendor with product 3 is no gamepad.
constexpr uint16_t kAppleVendor = 0x05AC;
constexpr uint16_t kAppleRefusedProduct = 3;
constexpr uint16_t kFullRumble = 0x7FFF;

struct PortState {
  PortPreferences preferences;
  // Means that a load was attempted, not that it succeeded.
  bool loaded = false;
};
PortState& Ports() {
  static PortState state;
  return state;
}

struct Wheel {
  float x = 0.0f;
  float y = 0.0f;
};
Wheel& MouseStatus() {
  static Wheel wheel;
  return wheel;
}

// The result points into the registry, so it must not be kept past the controller's removal.
GameController* Find(uint32_t instanceId) {
  const auto it = controllers().find(instanceId);
  return it != controllers().end() ? &it->second : nullptr;
}

int32_t PortOf(const GameController& controller) {
  const int sdlIndex = sdl::gamepad_player_index(controller.gamepad);
  // SDL's index wins when it has one; the record's own value is only the fallback.
  return sdlIndex >= 0 ? sdlIndex : controller.playerIndex;
}

void SetPort(GameController& controller, int32_t port) {
  // Both places are written because PortOf reads SDL first: clearing the record alone would leave
  // the old port in force.
  sdl::set_gamepad_player_index(controller.gamepad, port);
  controller.playerIndex = port;
}

std::filesystem::path PortPreferencesPath() {
  const char* directory = g_config.configDirectory;
  // An empty path stands for no configuration directory. Loading and writing then do nothing, and
  // the preferences last only as long as the process.
  if (directory == nullptr || directory[0] == '\0') return {};
  std::string text = directory;
  if (text.back() != '/' && text.back() != '\\') text.push_back('/');
  return std::filesystem::path(text + kPortPreferencesFile);
}

void EnsurePortPreferencesLoaded() {
  PortState& state = Ports();
  if (state.loaded) return;
  // Set before the read, so a missing or damaged file is neither read nor warned about again on
  // each call; the ports then simply stay free.
  state.loaded = true;
  const std::filesystem::path path = PortPreferencesPath();
  if (path.empty()) return;
  const platform::RegularFileRead file = platform::read_regular_file(path, kMaxPortPreferencesFileBytes);
  if (file.status == platform::RegularFileRead::Status::Missing) return;
  if (file.status != platform::RegularFileRead::Status::Read) {
    Log.warn("Ignoring controller port preference file '{}': it {}", path.string(), platform::unread_reason(file));
    return;
  }
  if (auto preferences = decode_port_preferences(file.bytes)) {
    state.preferences = std::move(*preferences);
  } else {
    Log.warn("Ignoring invalid controller port preference file '{}'", path.string());
  }
}

void WritePortPreferences() {
  const std::filesystem::path path = PortPreferencesPath();
  if (path.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) {
    Log.warn("Failed to create controller port preference directory '{}': {}", path.parent_path().string(),
             error.message());
    return;
  }
  // Replaced whole, so that a crash or a full disk leaves the old preferences.
  int code = 0;
  if (!platform::replace_file_contents(path, encode_port_preferences(Ports().preferences), &code)) {
    Log.warn("Failed to write controller port preference file '{}': {}", path.string(), std::strerror(code));
  }
}

// The lowest free port; with respectPreferences, ports that are reserved or emptied are skipped.
bool EnsurePlayerIndex(GameController& controller, bool respectPreferences) {
  // Does not load the preferences itself; the caller has to do that first.
  const PortPreferences& preferences = Ports().preferences;
  for (int32_t port = 0; port < static_cast<int32_t>(kPlayerPorts); ++port) {
    if (respectPreferences && preferences[port].state != kPortFree) continue;
    bool taken = false;
    for (auto& [id, other] : controllers()) {
      // The controller's own handle is left out, so it cannot block a port against itself.
      taken = taken || (other.gamepad != controller.gamepad && PortOf(other) == port);
    }
    if (taken) continue;
    SetPort(controller, port);
    return true;
  }
  return false;
}

void ResolvePort(GameController& controller) {
  const int sdlIndex = sdl::gamepad_player_index(controller.gamepad);
  // An index SDL already holds is copied into the record and no search is made.
  if (sdlIndex >= 0) {
    controller.playerIndex = sdlIndex;
    return;
  }
  if (controller.playerIndex != -1) return;
  EnsurePortPreferencesLoaded();
  if (!EnsurePlayerIndex(controller, true)) EnsurePlayerIndex(controller, false);
}

// 2: the saved controller itself; 1: the same serial and device model seen through another bus; 0: not it.
int MatchScore(const ControllerIdentity& saved, const GameController& controller) {
  if (saved.guid.empty()) return 0;
  const ControllerIdentity current = identity_of(controller);
  // With equal GUIDs a saved serial still has to agree, which keeps two pads of one model apart.
  // If none was saved, any pad with that GUID scores 2.
  if (saved.guid == current.guid) return saved.serial.empty() || serial_matches(saved.serial, current.serial) ? 2 : 0;
  if (!serial_matches(saved.serial, current.serial)) return 0;
  uint16_t savedVendor = 0, savedProduct = 0, vendor = 0, product = 0;
  sdl::guid_text_vendor_product(saved.guid.c_str(), &savedVendor, &savedProduct);
  sdl::guid_text_vendor_product(current.guid.c_str(), &vendor, &product);
  // The zero tests keep two devices with unknown ids from passing as the same model.
  return savedVendor != 0 && savedProduct != 0 && savedVendor == vendor && savedProduct == product ? 1 : 0;
}

void ApplyPortPreferences() {
  EnsurePortPreferencesLoaded();
  const PortPreferences& preferences = Ports().preferences;
  bool any = false;
  for (const PortPreference& port : preferences) any = any || port.state != kPortFree;
  // With every port free there is nothing to enforce, and the automatic placement stands.
  if (!any) return;
  // Ports with a preference are cleared first. A controller on an emptied port thus loses it, and
  // one on an assigned port gets it back only by matching below; those on free ports stay unless
  // they match elsewhere.
  for (auto& [id, controller] : controllers()) {
    const int32_t port = PortOf(controller);
    if (port >= 0 && port < static_cast<int32_t>(kPlayerPorts) && preferences[port].state != kPortFree) {
      SetPort(controller, -1);
    }
  }
  // Keeps one controller from filling two ports. With two identical pads saved without serials on
  // ports 0 and 1, the first found takes 0 and is skipped for 1, which goes to the other.
  std::vector<const GameController*> placed;
  for (int32_t port = 0; port < static_cast<int32_t>(kPlayerPorts) && !controllers().empty(); ++port) {
    if (preferences[port].state != kPortAssigned) continue;
    GameController* strong = nullptr;
    GameController* weak = nullptr;
    for (auto& [id, controller] : controllers()) {
      if (std::find(placed.begin(), placed.end(), &controller) != placed.end()) continue;
      const int score = MatchScore(preferences[port].identity, controller);
      if (score == 2) {
        strong = &controller;
        break;
      }
      // Only remembered, since an exact match later in the scan still has precedence.
      if (score == 1 && weak == nullptr) weak = &controller;
    }
    if (GameController* chosen = strong != nullptr ? strong : weak) {
      SetPort(*chosen, port);
      placed.push_back(chosen);
    }
  }
}
}  // namespace

ControllerRegistry& controllers() {
  static ControllerRegistry registry;
  return registry;
}

void initialize() {
  if (!sdl::init_gamepad_subsystems()) Log.fatal("Failed to initialize SDL subsystems: {}", sdl::error_text());
  // What a run killed while it wrote the preferences left beside them.
  if (const std::filesystem::path path = PortPreferencesPath(); !path.empty()) platform::remove_stale_stages(path);
}

void shutdown() {
  for (auto& [id, controller] : controllers()) {
    if (controller.hasRumble) sdl::rumble_gamepad(controller.gamepad, 0, 0, 0);
  }
}

uint32_t add_controller(sdl::JoystickId id) {
  const auto instanceId = static_cast<uint32_t>(id);
  // An id already registered is not opened a second time, and its port is left alone.
  if (Find(instanceId) != nullptr) return instanceId;
  sdl::Gamepad* gamepad = sdl::open_gamepad(id);
  if (gamepad == nullptr) return kRefusedController;
  const uint16_t vendor = sdl::gamepad_vendor(gamepad);
  const uint16_t product = sdl::gamepad_product(gamepad);
  if (vendor == kAppleVendor && product == kAppleRefusedProduct) {
    // No record will own this handle, so it has to be closed here.
    sdl::close_gamepad(gamepad);
    return kRefusedController;
  }
  const bool adapter = vendor == kNintendoVendor && product == kGameCubeAdapterProduct;
  const char* serial = sdl::gamepad_serial(gamepad);
  const bool gcpSerial = adapter && serial != nullptr && std::strcmp(serial, "GCP+") == 0;
  const bool nsoGamecube = sdl::gamepad_type(gamepad) == sdl::GamepadType::SwitchPro && product == kNsoGamecubeProduct;
  // The registry key comes from the opened gamepad, with the given id as fallback. Callers must
  // use the returned key for later lookups.
  const uint32_t key = static_cast<uint32_t>(sdl::gamepad_id(gamepad).value_or(id));

  GameController record{};
  record.gamepad = gamepad;
  record.isGameCubeAdapter = adapter;
  record.gcpSerial = gcpSerial;
  record.instanceId = instanceId;
  // -1 is what makes ResolvePort search for a port when SDL has none.
  record.playerIndex = -1;
  record.hasRumble = sdl::gamepad_has_rumble(gamepad);
  record.vendorId = vendor;
  record.productId = product;
  record.mapping.deadZones = default_dead_zones(adapter || nsoGamecube);
  record.mapping.rumbleIntensityLow = kFullRumble;
  record.mapping.rumbleIntensityHigh = kFullRumble;
  record.ledRed = record.ledGreen = record.ledBlue = 255;
  record.ledDirty = true;
  record.hasRgbLed = sdl::gamepad_has_rgb_led(gamepad);
  // From here on work on the stored copy: a port set on the local record would not reach the
  // registry.
  GameController& stored = controllers().insert_or_assign(key, record).first->second;
  ResolvePort(stored);
  // Has to follow ResolvePort, as a saved port overrides the automatic one: a pad saved for port 2
  // may first take free port 0 and is then moved to 2.
  ApplyPortPreferences();
  return key;
}

bool refresh_controller(sdl::JoystickId id) {
  GameController* controller = Find(static_cast<uint32_t>(id));
  if (controller == nullptr) return false;
  controller->mappingLoaded = false;
  // A controller that has a port keeps it here; one left at -1 by the preferences gets a new
  // search.
  ResolvePort(*controller);
  ApplyPortPreferences();
  return true;
}

void remove_controller(sdl::JoystickId id) {
  const auto it = controllers().find(static_cast<uint32_t>(id));
  if (it == controllers().end()) return;
  // Closed before the erase, which destroys the record holding the handle.
  sdl::close_gamepad(it->second.gamepad);
  controllers().erase(it);
  // The departure can let another pad in: if port 0 is saved by GUID alone and its pad leaves, a
  // second pad of that GUID moves there.
  ApplyPortPreferences();
}

int32_t player_index(uint32_t instanceId) {
  const GameController* controller = Find(instanceId);
  // -1 covers both an unknown id and a controller without a port.
  return controller != nullptr ? PortOf(*controller) : -1;
}

void set_player_index(uint32_t instanceId, int32_t index) {
  // Not saved, and the index is not range-checked. If that port has a preference, the next
  // ApplyPortPreferences may take the controller off it again.
  if (GameController* controller = Find(instanceId)) SetPort(*controller, index);
}

GameController* get_controller_for_player(uint32_t port) {
  for (auto& [id, controller] : controllers()) {
    // If two controllers report the same port, the first in registry order is returned.
    if (PortOf(controller) == static_cast<int32_t>(port)) return &controller;
  }
  return nullptr;
}

std::optional<uint32_t> get_instance_for_player(uint32_t port) {
  const GameController* controller = get_controller_for_player(port);
  if (controller == nullptr) return std::nullopt;
  return controller->instanceId;
}

size_t controller_count() { return controllers().size(); }

// Positions follow the registry's iteration order, so n holds only until a controller is added or
// removed; past the end the result is null.
GameController* controller_at(size_t n) {
  for (auto& [id, controller] : controllers()) {
    if (n-- == 0) return &controller;
  }
  return nullptr;
}

std::string controller_name(uint32_t instanceId) {
  const GameController* controller = Find(instanceId);
  const char* name = controller != nullptr ? sdl::gamepad_name(controller->gamepad) : nullptr;
  // A std::string must not be built from null, which an unknown id or a nameless gamepad would
  // give.
  return name != nullptr ? name : "";
}

bool controller_has_rumble(uint32_t instanceId) {
  const GameController* controller = Find(instanceId);
  return controller != nullptr && controller->hasRumble;
}

bool is_gamecube(uint32_t instanceId) {
  const GameController* controller = Find(instanceId);
  return controller != nullptr && controller->isGameCubeAdapter;
}

void controller_rumble(uint32_t instanceId, uint16_t low, uint16_t high, uint16_t durationMs) {
  const GameController* controller = Find(instanceId);
  if (controller == nullptr) return;
  // That adapter treats (0, 0) as "keep going".
  if (controller->gcpSerial && low == 0 && high == 0) high = 1;
  sdl::rumble_gamepad(controller->gamepad, low, high, durationMs);
}

ControllerIdentity identity_of(const GameController& controller) {
  // 32 hex digits and the terminating zero.
  char guid[33] = {};
  sdl::gamepad_guid_text(controller.gamepad, guid);
  const char* serial = sdl::gamepad_serial(controller.gamepad);
  // A missing serial becomes empty, which serial_matches never accepts as equal.
  return {guid, normalize_serial(serial != nullptr ? serial : "")};
}

void persist_controller_for_player(uint32_t port, const GameController* controller) {
  if (port >= kPlayerPorts) return;
  // The write below stores all four ports, so without this load it would replace the other saved
  // ones with defaults.
  EnsurePortPreferencesLoaded();
  PortPreference& preference = Ports().preferences[port];
  // Null stores "emptied", not "free", so automatic assignment passes the port over. No controller
  // moves here; the change takes effect when the preferences are next applied.
  preference = controller != nullptr ? PortPreference{kPortAssigned, identity_of(*controller)}
                                     : PortPreference{kPortEmptied, {}};
  WritePortPreferences();
}

// Refers to the live state, so later changes show through it.
const PortPreferences& port_preferences() {
  EnsurePortPreferencesLoaded();
  return Ports().preferences;
}

// Also resets the loaded flag, so the next use reads the file again; the file itself is untouched.
void forget_port_preferences() { Ports() = PortState{}; }

// Replaces the last values instead of adding to them; reading does not reset them.
void set_mouse_scroll(float x, float y) { MouseStatus() = {x, y}; }

void get_mouse_scroll(float* x, float* y) {
  *x = MouseStatus().x;
  *y = MouseStatus().y;
}
}  // namespace tessera::input
