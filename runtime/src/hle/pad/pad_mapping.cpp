// A controller's mapping records, their defaults by gamepad type, and the "CTRL" mapping file that stores them.
#include "hle/pad/pad_mapping.h"

#include <algorithm>
#include <cstdio>

#include "hle/pad/little_endian.h"
#include "hle/pad/pad_buttons.h"

namespace {

using namespace PadFile;
using Buttons = std::array<PADButtonMapping, kButtonMappingCount>;

// SDL gamepad buttons the tables use.
enum : uint32_t { kSouth = 0, kEast = 1, kWest = 2, kNorth = 3, kBack = 4, kStart = 6 };
enum : uint32_t { kLeftShoulder = 9, kRightShoulder = 10, kDpadUp = 11, kDpadDown = 12 };
enum : uint32_t { kDpadLeft = 13, kDpadRight = 14, kMisc3 = 22, kMisc4 = 23 };

constexpr int32_t kTypeStandard = 1;
constexpr int32_t kTypeProCon = 7;
constexpr int32_t kTypeGamecube = 11;
constexpr int32_t kTypeNsoGamecube = 12;

// Lays the rows out in the order of kPadButtonOrder. Only the face buttons, Z, L and R differ
// between tables; Start and the D-pad are fixed here.
constexpr Buttons Table(uint32_t a, uint32_t b, uint32_t x, uint32_t y, uint32_t z, uint32_t l, uint32_t r) {
  return {{{a, kPadA},
           {b, kPadB},
           {x, kPadX},
           {y, kPadY},
           {kStart, kPadStart},
           {z, kPadZ},
           {l, kPadL},
           {r, kPadR},
           {kDpadUp, kPadUp},
           {kDpadDown, kPadDown},
           {kDpadLeft, kPadLeft},
           {kDpadRight, kPadRight}}};
}

// SDL2 reports gamepad buttons 0 to 20 only: misc 3 and misc 4 never press, so the GameCube table has
// no default L and R there.
constexpr Buttons kStandard = Table(kSouth, kEast, kWest, kNorth, kRightShoulder, kNoNativeButton, kNoNativeButton);
constexpr Buttons kNsoGamecube = Table(kSouth, kWest, kEast, kNorth, kBack, kLeftShoulder, kRightShoulder);
constexpr Buttons kGamecube = Table(kSouth, kWest, kEast, kNorth, kRightShoulder, kMisc3, kMisc4);
// Picked by controller name in DefaultButtons and not part of DefaultTables, so SetDefaultTables
// cannot replace it.
constexpr Buttons kWiiUPro = Table(kEast, kSouth, kNorth, kWest, kBack, kNoNativeButton, kNoNativeButton);

using Axes = std::array<PADAxisMapping, kAxisMappingCount>;
// Each row is native axis, direction, native button (-1 for none) and pad axis. Rows must stay in
// pad axis order, since AxesValid compares the last column with the row index. SDL's Y axes grow
// downwards, so pad axis 2, main stick up, takes axis 1 with direction -1.
constexpr Axes kDefaultAxes = {{
    {0, 1, -1, 0}, {0, -1, -1, 1}, {1, -1, -1, 2}, {1, 1, -1, 3}, {2, 1, -1, 4},
    {2, -1, -1, 5}, {3, -1, -1, 6}, {3, 1, -1, 7}, {4, 1, -1, 8}, {5, 1, -1, 9},
}};

// The tables by gamepad type (1 standard ... 11 Gamecube, 12 the second-generation GameCube controller);
// the game may replace them before PADInit. Types 0 and 10 have no table of their own.
struct DefaultTables {
  std::array<Buttons, 13> buttonsByType;
  Axes axes;
};
// Built on first use, and the one copy that DefaultButtons, DefaultAxes and SetDefaultTables
// share, so a replaced table applies to every later lookup.
DefaultTables& Defaults() {
  static DefaultTables tables = [] {
    DefaultTables t;
    t.buttonsByType.fill(kStandard);
    t.buttonsByType[kTypeGamecube] = kGamecube;
    t.buttonsByType[kTypeNsoGamecube] = kNsoGamecube;
    t.axes = kDefaultAxes;
    return t;
  }();
  return tables;
}

// Doubles as the bounds check for buttonsByType, which has 13 entries; test a type here before
// using it as an index.
bool HasOwnTable(int32_t type) { return (type >= 1 && type <= 9) || type == kTypeGamecube || type == kTypeNsoGamecube; }

// Stored low byte first, so the file begins with the bytes 43 54 52 4C.
constexpr uint32_t kMagic = 0x4C525443;  // "CTRL"
constexpr uint32_t kVersion = 3;
constexpr size_t kDeadZoneBytes = 10;
constexpr size_t kButtonBytes = 8;
constexpr size_t kAxisBytes = 16;

// An adapter file keeps one record per port behind the header, so port 2 starts two records in.
// Other files hold a single record, followed by the two rumble levels.
size_t RecordOffset(bool adapter, uint32_t port) {
  return kMappingFileHeaderBytes + (adapter ? kMappingRecordBytes * port : 0);
}

// Writes 10 bytes of dead zones, then 8 bytes per button and 16 per axis: 10 + 96 + 160 = 266 for
// 12 buttons and 10 axes. The last two bytes of each button and axis entry are skipped and keep
// what the buffer held. LoadRecord must mirror any change to this layout. Alternate buttons are
// not stored.
void StoreRecord(const ControllerMapping& m, uint8_t* p) {
  p[0] = m.deadZones.triggerButtonsFromAnalog;
  p[1] = m.deadZones.applyStickDeadZones;
  Store16(p + 2, m.deadZones.mainStickDeadZone);
  Store16(p + 4, m.deadZones.cStickDeadZone);
  Store16(p + 6, m.deadZones.leftTriggerThreshold);
  Store16(p + 8, m.deadZones.rightTriggerThreshold);
  uint8_t* button = p + kDeadZoneBytes;
  for (const auto& b : m.buttonMappings) {
    Store32(button, b.nativeButton);
    Store16(button + 4, b.padButton);
    button += kButtonBytes;
  }
  uint8_t* axis = button;
  for (const auto& a : m.axisMappings) {
    // A negative value survives the round trip: -1 is stored as FFFFFFFF and LoadRecord casts it
    // back to -1.
    Store32(axis, static_cast<uint32_t>(a.nativeAxis));
    Store32(axis + 4, static_cast<uint32_t>(a.nativeDirection));
    Store32(axis + 8, static_cast<uint32_t>(a.nativeButton));
    Store16(axis + 12, a.padAxis);
    axis += kAxisBytes;
  }
}

// Copies the values unchecked; LoadMapping validates them afterwards. The caller must have made
// sure that a whole record is present.
void LoadRecord(const uint8_t* p, ControllerMapping& m) {
  m.deadZones = {p[0], p[1], Load16(p + 2), Load16(p + 4), Load16(p + 6), Load16(p + 8)};
  const uint8_t* button = p + kDeadZoneBytes;
  for (auto& b : m.buttonMappings) {
    b = {Load32(button), Load16(button + 4)};
    button += kButtonBytes;
  }
  const uint8_t* axis = button;
  for (auto& a : m.axisMappings) {
    a = {static_cast<int32_t>(Load32(axis)), static_cast<int32_t>(Load32(axis + 4)),
         static_cast<int32_t>(Load32(axis + 8)), Load16(axis + 12)};
    axis += kAxisBytes;
  }
}

bool DeadZonesValid(const PADDeadZones& d) {
  constexpr uint16_t kMax = 32767;
  return d.mainStickDeadZone <= kMax && d.cStickDeadZone <= kMax && d.leftTriggerThreshold <= kMax &&
         d.rightTriggerThreshold <= kMax;
}

bool AxesValid(const std::array<PADAxisMapping, kAxisMappingCount>& axes) {
  for (size_t j = 0; j < axes.size(); ++j) {
    const PADAxisMapping& a = axes[j];
    // Code and index must agree, so each pad axis occurs exactly once and in order. A native axis
    // of -1 means none, and its direction is then not checked.
    if (a.padAxis != j) return false;
    const bool sdlAxis = a.nativeAxis >= 0 && a.nativeAxis <= 5 && (a.nativeDirection == 1 || a.nativeDirection == -1);
    if (a.nativeAxis != -1 && !sdlAxis) return false;
  }
  return true;
}

bool ButtonsValid(const Buttons& buttons) {
  for (const auto& b : buttons) {
    if (b.padButton == 0) return false;
  }
  return true;
}

// Takes the pad buttons from the main mappings, so it must run after those are final; LoadMapping
// therefore calls it last.
void ResetAltButtons(ControllerMapping& mapping) {
  for (size_t i = 0; i < kButtonMappingCount; ++i) {
    mapping.altButtonMappings[i] = {kNoNativeButton, mapping.buttonMappings[i].padButton};
  }
}

std::string PortWarning(uint32_t port, const char* what) {
  return "__PADLoadMapping port=" + std::to_string(port) + ": " + what;
}

}  // namespace

const Buttons& DefaultButtons(const GamepadIdentity& pad) {
  // Tested before the type, so this name wins whatever type is reported.
  if (pad.name.find("Wii U Pro Controller") != std::string::npos) return kWiiUPro;
  const auto& tables = Defaults().buttonsByType;
  if (pad.type == kTypeProCon && pad.productId == kNsoGamecubeProduct) return tables[kTypeNsoGamecube];
  // Types 0 and 10, negative ones and those above 12 end up with the standard table.
  if (!HasOwnTable(pad.type)) return tables[kTypeStandard];
  return tables[pad.type];
}

const Axes& DefaultAxes() { return Defaults().axes; }

void SetDefaultTables(const Buttons& buttons, const Axes& axes, int32_t type) {
  if (HasOwnTable(type)) Defaults().buttonsByType[type] = buttons;
  // The axes are shared by all types, so a call for one type changes them for every controller,
  // even if the type has no button table.
  Defaults().axes = axes;
}

PADDeadZones DefaultDeadZones(const GamepadIdentity& pad) {
  // Uses the same product test as DefaultButtons; keep the two in step, or such a pad gets buttons
  // and dead zones of different kinds.
  return default_dead_zones(pad.adapter || (pad.type == kTypeProCon && pad.productId == kNsoGamecubeProduct));
}

void SetDefaultButtons(const GamepadIdentity& pad, ControllerMapping& mapping) {
  mapping.buttonMappings = DefaultButtons(pad);
  ResetAltButtons(mapping);
}

std::string MappingFileName(const GamepadIdentity& pad) {
  std::string name;
  for (const char c : pad.name) {
    const auto u = static_cast<unsigned char>(c);
    // Control characters and both slashes are dropped, so the name stays a single path component.
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') continue;
    name.push_back(c);
  }
  // Repeats until no pair is left: "...." goes in two rounds, while "..." keeps one dot.
  for (size_t dots = name.find(".."); dots != std::string::npos; dots = name.find("..")) name.erase(dots, 2);
  char ids[16];
  // Ids are padded to four digits: "Pad" with 0x12 and 0xABC becomes "Pad_0012_0ABC.controller".
  std::snprintf(ids, sizeof(ids), "_%04X_%04X", pad.vendorId, pad.productId);
  return name + ids + ".controller";
}

void StoreMapping(const ControllerMapping& mapping, bool adapter, uint32_t port, std::vector<uint8_t>& file) {
  const size_t offset = RecordOffset(adapter, port);
  const size_t end = offset + kMappingRecordBytes + (adapter ? 0 : 4);
  // Only grows the buffer, so an adapter file's other records survive if the caller passes in its
  // existing bytes. Storing port 2 into an empty buffer leaves records 0 and 1 zeroed, and
  // LoadMapping later gives those default axes and buttons.
  if (file.size() < end) file.resize(end);
  Store32(file.data(), kMagic);
  Store32(file.data() + 4, kVersion);
  file[8] = adapter ? 1 : 0;
  StoreRecord(mapping, file.data() + offset);
  // Adapter records sit back to back, so rumble levels written here would run into the next port's
  // record.
  if (adapter) return;
  Store16(file.data() + offset + kMappingRecordBytes, mapping.rumbleIntensityLow);
  Store16(file.data() + offset + kMappingRecordBytes + 2, mapping.rumbleIntensityHigh);
}

bool LoadMapping(std::span<const uint8_t> file, uint64_t fileBytes, const GamepadIdentity& pad, uint32_t port,
                 ControllerMapping& mapping, std::vector<std::string>& warnings) {
  // file may hold only the start of a larger file, so the larger of the two sizes is judged.
  if (const uint64_t size = std::max<uint64_t>(fileBytes, file.size()); size > kAdapterMappingFileBytes) {
    warnings.push_back("Controller mapping file is too large (" + std::to_string(size) + " bytes)");
    return false;
  }
  // Nine bytes cover the magic, the version and the adapter byte, which are read before the full
  // length check.
  if (file.size() < 9 || Load32(file.data()) != kMagic) {
    warnings.push_back("Invalid controller mapping magic!");
    return false;
  }
  const uint32_t version = Load32(file.data() + 4);
  if (version != kVersion) {
    warnings.push_back("Invalid controller mapping version! (Expected 3, found " + std::to_string(version) + ")");
    return false;
  }
  const bool adapterFile = file[8] == 1;
  // The layout follows the file's own adapter byte, not pad.adapter. A port above 4 is held to 4,
  // just behind the fourth record, which keeps the offset small for the length check below.
  const size_t offset = RecordOffset(adapterFile, adapterFile ? std::min(port, 4u) : 0);
  const size_t end = offset + kMappingRecordBytes + (adapterFile ? 0 : 4);
  if (file.size() < end) {
    warnings.push_back("Controller mapping file is damaged (" + std::to_string(file.size()) + " bytes)");
    return false;
  }
  // Every return above leaves mapping untouched; from here on it is overwritten. Dead zones, axes
  // and buttons are then checked separately, so damage in one group resets that group alone and
  // the load still succeeds.
  LoadRecord(file.data() + offset, mapping);
  if (!adapterFile) {
    mapping.rumbleIntensityLow = Load16(file.data() + offset + kMappingRecordBytes);
    mapping.rumbleIntensityHigh = Load16(file.data() + offset + kMappingRecordBytes + 2);
  }
  if (!DeadZonesValid(mapping.deadZones)) {
    warnings.push_back(PortWarning(port, "invalid deadzone data in file, resetting to defaults"));
    mapping.deadZones = DefaultDeadZones(pad);
  }
  if (!AxesValid(mapping.axisMappings)) {
    warnings.push_back(PortWarning(port, "corrupt axis data in file, resetting axes to defaults"));
    mapping.axisMappings = DefaultAxes();
  }
  if (!ButtonsValid(mapping.buttonMappings)) {
    warnings.push_back(PortWarning(port, "corrupt button data in file, resetting buttons to defaults"));
    mapping.buttonMappings = DefaultButtons(pad);
  }
  ResetAltButtons(mapping);
  return true;
}
