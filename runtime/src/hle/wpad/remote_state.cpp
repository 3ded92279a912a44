// The three process-wide virtual remotes.
#include "hle/wpad/remote_state.h"

namespace TorvikWiimote {
Remote g_local;
std::array<Remote, 2> g_onlineRemotes;
Remote* g_currentRemote = &g_local;
}  // namespace TorvikWiimote
