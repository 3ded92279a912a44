// "/dev/dolphin" (descriptor 4): elapsed time, version, speed and clock figures, the game code, the wall clock
// and Discord presence.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "presence/discord_activity.h"

struct IosDevice;

// Where the device's presence requests go; DiscordPresence unless a test installed another.
struct DolphinPresenceSink {
  void (*setClient)(std::string_view applicationId);
  void (*setActivity)(DiscordPresence::Activity activity);
  void (*reset)();
};

class ScopedDolphinPresenceSink {
 public:
  explicit ScopedDolphinPresenceSink(const DolphinPresenceSink& sink);
  ~ScopedDolphinPresenceSink();
  ScopedDolphinPresenceSink(const ScopedDolphinPresenceSink&) = delete;
  ScopedDolphinPresenceSink& operator=(const ScopedDolphinPresenceSink&) = delete;

 private:
  const DolphinPresenceSink* previous_;
};

inline constexpr char kDolphinVersion[] = "Lanternfall-DolphinDevice";

// The host steady-clock origin of command 1, taken at static initialisation.
std::chrono::steady_clock::time_point DolphinElapsedStart();
int32_t HandleDolphinIoctlv(uint32_t command, uint32_t numIn, uint32_t numOut, uint32_t vectors);
const IosDevice& DolphinDevice();
