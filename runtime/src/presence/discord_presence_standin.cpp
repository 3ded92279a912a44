// Stand-in until the presence client lands: requests are accepted and dropped.
#include "presence/discord_presence.h"

namespace DiscordPresence {
void SetClient(std::string_view) {}
void SetActivity(Activity) {}
void Reset() {}
}  // namespace DiscordPresence
