// Stand-in until real Wii Remotes land: no SDL hints are needed without their drivers, and no channel is held.
#include "hle/wpad/wii_remote_input.h"

namespace WiiRemoteInput {
void ConfigureSdlHints(bool) {}
bool IsRemoteChannel(uint32_t) { return false; }
}  // namespace WiiRemoteInput
