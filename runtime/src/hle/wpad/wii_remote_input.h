// Real Wii Remotes, as far as start-up and the virtual Wii Remote use them.
#pragma once

#include <cstdint>

namespace WiiRemoteInput {
// Once, before the renderer starts SDL: whether real Wii Remotes are used.
void ConfigureSdlHints(bool wiiRemotesEnabled);
// Whether a real Wii controller holds the channel.
bool IsRemoteChannel(uint32_t channel);
}  // namespace WiiRemoteInput
