// Real Wii controllers: the HIDAPI Wii driver switch and its rescans, the port kinds with their grace period,
// and the filter of SDL's own log lines.
#include "hle/pad/wii_remote_input.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/runtime_config_file.h"
#include "hle/pad/wii_remote_internal.h"
#include "logging/reported_keys.h"

namespace WiiRemoteInput {
namespace {
namespace sdl = tessera::sdl;

// Tracks which Wii controller each port holds and searches for missing ones by switching SDL's Wii
// driver off and on. ConfigureSdlHints sets the starting state; after that Poll drives everything
// from one clock. A rescan takes two steps: RescanNow turns the driver off and notes the time, and
// a later Poll turns it on again. EffectiveKind refreshes the remembered kind of a port on each
// call and bridges short drop-outs from that memory, and the remote tests for the pad code build
// on it.
constexpr char kDriverHint[] = "SDL_JOYSTICK_HIDAPI_WII";
constexpr char kPlayerLedHint[] = "SDL_JOYSTICK_HIDAPI_WII_PLAYER_LED";
constexpr uint64_t kDriverOffMs = 100;
// Much longer than the 100 ms a rescan keeps the driver off.
constexpr uint64_t kGraceMs = 3000;
constexpr uint64_t kFirstRescanAfterMs = 3000;
constexpr uint64_t kFastRescansUntilMs = 15000;
constexpr uint64_t kFastRescanIntervalMs = 500;
constexpr uint64_t kSlowRescanIntervalMs = 2000;
constexpr size_t kMaxSeenMessages = 255;

struct PortKind {
  Kind kind = Kind::None;
  uint64_t seenAtMs = 0;
};

bool g_wiiDriverEnabled = false;
// Nonzero while a rescan has the driver switched off; 0 means none is pending.
uint64_t g_driverOffSinceMs = 0;
uint32_t g_scanCount = 0;
bool g_scanning = false;
// When the current search began; the rescan pace is measured from here.
uint64_t g_lostAtMs = 0;
uint64_t g_lastScanMs = 0;
std::array<PortKind, 4> g_ports{};
uint64_t (*g_now)() = &sdl::ticks_ms;

void SetHint(const char* name, const char* value) {
  if (!sdl::set_hint(name, value)) Report(std::string("Failed to set ") + name + ": " + sdl::error_text());
}

bool NameIsWiiController(const char* name) {
  return name != nullptr && (std::strstr(name, "Wii U Pro Controller") != nullptr || std::strstr(name, "Wii Remote") != nullptr);
}

// SDL logs from its own threads too.
void LogSdlMessage(bool inputCategory, sdl::LogPriority priority, const char* message) {
  if (message == nullptr) return;
  // Warnings and errors pass from any category and are not thinned out; the filters below apply to
  // lower priorities only.
  if (priority >= sdl::LogPriority::Warn) {
    std::fprintf(stderr, "[sdl] %s\n", message);
    return;
  }
  if (!inputCategory) return;
  if (std::strstr(message, "Motion Plus") != nullptr || std::strstr(message, "Resetting report mode") != nullptr) return;
  // Messages repeat for as long as rescans go on, so each distinct text is printed once.
  static ReportedKeys<std::string> seen(kMaxSeenMessages);
  if (!seen.First(message)) return;
  std::fprintf(stderr, "[sdl] %s (further identical messages suppressed)\n", message);
}

bool ContinuousScanConfigured() { return RuntimeConfigFile::Get().wii_continuous_scan.value_or(false); }
}  // namespace

uint64_t NowMs() { return g_now(); }

void Report(const std::string& text) {
  std::fprintf(stderr, "[runtime-config] %s\n", text.c_str());
  std::fflush(stderr);
}

bool IsRemote(Kind kind) { return kind == Kind::Remote || kind == Kind::RemoteNunchuk || kind == Kind::RemoteClassic; }

// The ports' times were taken on the clock that goes away: no remote's grace period carries over to the other.
ScopedTickSource::ScopedTickSource(uint64_t (*now)()) : previous_(g_now) {
  g_now = now;
  g_ports = {};
}
ScopedTickSource::~ScopedTickSource() {
  g_now = previous_;
  g_ports = {};
}

void ConfigureSdlHints(bool wiiRemotesEnabled) {
  g_driverOffSinceMs = 0;
  SetHint(kDriverHint, wiiRemotesEnabled ? "1" : "0");
  SetHint(kPlayerLedHint, "1");
  Report(std::string("Bluetooth Wii Remote support ") + (wiiRemotesEnabled ? "enabled" : "disabled"));
  g_wiiDriverEnabled = wiiRemotesEnabled;
  // The log routing below is set up only with support on; the lower log priority would otherwise
  // add output for a driver that is not in use.
  if (!wiiRemotesEnabled) return;
  sdl::set_input_log_priority_debug();
  sdl::set_log_output(&LogSdlMessage);
}

void RescanNow() {
  // A second call while the driver is off is ignored; it would restart the wait and delay
  // switching the driver back on.
  if (!g_wiiDriverEnabled || g_driverOffSinceMs != 0) return;
  SetHint(kDriverHint, "0");
  // A tick of 0 would read as "no rescan pending".
  g_driverOffSinceMs = std::max<uint64_t>(NowMs(), 1);
  if (g_scanCount < 3) Report("Wii Remote rescan #" + std::to_string(g_scanCount + 1) + ": HIDAPI Wii driver disabled");
}


void Poll() {
  PollAccelCalibration();
  // Called for its side effect: it renews the time each remote was last seen, so the grace period
  // starts at the last poll before a drop-out even if nobody else asked.
  for (uint32_t port = 0; port < g_ports.size(); ++port) EffectiveKind(port);
  if (!g_wiiDriverEnabled) return;
  const uint64_t now = NowMs();
  if (g_driverOffSinceMs != 0) {
    // While the driver is off, its controllers may be missing from the list, so the search below
    // must not judge by it yet.
    if (now - g_driverOffSinceMs < kDriverOffMs) return;
    SetHint(kDriverHint, "1");
    g_driverOffSinceMs = 0;
    g_lastScanMs = now;
    ++g_scanCount;
    // Logs rescans 1, 2 and 3 and then each tenth, so a long search does not flood the log.
    if (g_scanCount <= 3 || g_scanCount % 10 == 0) {
      Report("Wii Remote rescan #" + std::to_string(g_scanCount) + ": HIDAPI Wii driver re-enabled (" +
             std::to_string(PADCount()) + " controller(s) known to tessera)");
    }
  }
  for (uint32_t n = 0; n < PADCount(); ++n) {
    // A Wii U Pro Controller ends the search too, not just a remote.
    if (!NameIsWiiController(PADGetNameForControllerIndex(n))) continue;
    if (g_scanning) Report("Wii Remote found after " + std::to_string(g_scanCount) + " rescan(s)");
    g_scanning = false;
    g_scanCount = 0;
    g_lastScanMs = now;
    return;
  }
  // Placed after the switch-on step, so a rescan asked for through RescanNow completes even with
  // continuous scanning off.
  if (!ContinuousScanConfigured()) {
    g_scanning = false;
    return;
  }
  if (!g_scanning) {
    Report("No Wii Remote connected; scanning for one (press 1+2 on the remote)");
    g_scanning = true;
    g_scanCount = 0;
    g_lostAtMs = now;
    return;
  }
  const uint64_t sinceLost = now - g_lostAtMs;
  if (sinceLost < kFirstRescanAfterMs) return;
  // The first rescan comes 3 s into the search, then 500 ms after the driver was last switched on,
  // and from 15 s on after 2 s. With the driver off for 100 ms, fast rescans start about 600 ms
  // apart.
  const uint64_t interval = sinceLost < kFastRescansUntilMs ? kFastRescanIntervalMs : kSlowRescanIntervalMs;
  if (now - g_lastScanMs >= interval) RescanNow();
}

bool IsScanning() { return g_scanning; }
uint32_t ScanCount() { return g_scanCount; }
bool PeriodicRescanEnabled() { return true; }

Kind KindForName(const char* name) {
  if (name == nullptr) return Kind::None;
  if (std::strstr(name, "Wii U Pro Controller") != nullptr) return Kind::WiiUPro;
  if (std::strstr(name, "Wii Remote") == nullptr) return Kind::None;
  // The extension is looked for only once the name is known to be a Wii Remote's, so "Nunchuk"
  // alone gives None.
  if (std::strstr(name, "Nunchuk") != nullptr) return Kind::RemoteNunchuk;
  if (std::strstr(name, "Classic Controller") != nullptr) return Kind::RemoteClassic;
  return Kind::Remote;
}

Kind KindForPort(uint32_t port) {
  if (port > 3) return Kind::None;
  sdl::Gamepad* gamepad = sdl::gamepad_for_player(static_cast<int>(port));
  return gamepad != nullptr ? KindForName(sdl::gamepad_name(gamepad)) : Kind::None;
}

Kind EffectiveKind(uint32_t port) {
  if (port > 3) return Kind::None;
  PortKind& remembered = g_ports[port];
  sdl::Gamepad* gamepad = sdl::gamepad_for_player(static_cast<int>(port));
  const uint64_t now = NowMs();
  if (gamepad == nullptr) {
    // The time is not renewed here, so the hold is finite: last seen at 10000, a remote keeps its
    // kind up to 12999 and is gone at 13000. A Wii U Pro Controller gets no grace.
    const bool inGrace = IsRemote(remembered.kind) && remembered.seenAtMs != 0 && now - remembered.seenAtMs < kGraceMs;
    return inGrace ? remembered.kind : Kind::None;
  }
  const Kind kind = KindForName(sdl::gamepad_name(gamepad));
  if (kind == Kind::None) {
    // Another gamepad has taken the port, so the old remote is forgotten at once and cannot come
    // back through the grace period.
    remembered.kind = Kind::None;
    return Kind::None;
  }
  // A time of 0 means never seen, so a sighting at tick 0 is stored as 1.
  remembered = {kind, std::max<uint64_t>(now, 1)};
  return kind;
}

const char* KindLabel(Kind kind) {
  switch (kind) {
    case Kind::Remote: return "Wii Remote";
    case Kind::RemoteNunchuk: return "Wii Remote + Nunchuk";
    case Kind::RemoteClassic: return "Wii Remote + Classic Controller";
    case Kind::WiiUPro: return "Wii U Pro Controller";
    default: return "Not a Wii controller";
  }
}

bool IsRemoteChannel(uint32_t channel) { return IsRemote(EffectiveKind(channel)); }

void HideRemotesFromPad(PADStatus* status, uint32_t count) {
  // Limited to four ports whatever the count, and remotes in their grace period are hidden as
  // well.
  for (uint32_t port = 0; port < std::min<uint32_t>(count, 4); ++port) {
    if (!IsRemote(EffectiveKind(port))) continue;
    status[port] = {};
    status[port].err = -1;
  }
}
}  // namespace WiiRemoteInput
