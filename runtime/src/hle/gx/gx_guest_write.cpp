// Stand-in until the GX bridge lands: the renderer has no guest-write hooks to take yet.
#include "hle/gx/gx_guest_write.h"

namespace GxGuestWrite {
void InstallTesseraHooks() {}
}  // namespace GxGuestWrite
