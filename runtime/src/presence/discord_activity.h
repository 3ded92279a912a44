// One Discord rich-presence record.
#pragma once

#include <cstdint>
#include <string>

namespace DiscordPresence {
struct Activity {
  std::string details;
  std::string state;
  std::string largeImageKey;
  std::string largeImageText;
  std::string smallImageKey;
  std::string smallImageText;
  int64_t startTime = 0;  // Unix seconds; 0 or less: absent
  int64_t endTime = 0;
  uint32_t partySize = 0;  // 0: absent
  uint32_t partyMax = 0;
};
}  // namespace DiscordPresence
