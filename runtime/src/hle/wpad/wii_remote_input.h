// The virtual Wii Remote, as far as start-up uses it.
#pragma once

namespace WiiRemoteInput {
// Once, before the renderer starts SDL: whether real Wii Remotes are used.
void ConfigureSdlHints(bool wiiRemotesEnabled);
}  // namespace WiiRemoteInput
