// Stand-in until the Wii Remote emulation lands: no SDL hints are needed without its drivers.
#include "hle/wpad/wii_remote_input.h"

namespace WiiRemoteInput {
void ConfigureSdlHints(bool) {}
}  // namespace WiiRemoteInput
