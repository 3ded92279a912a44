// The game's GXInvalidateTexAll.
#pragma once

extern "C" {
// The graphics layer forgets its static textures; guest thread only.
void GX__InvalidateTexAll_80037980();
}
