// GXInvalidateTexAll forwarded: the layer's static texture cache is rebuilt from guest memory on next use.
#include "hle/gx/gx_texture_invalidate.h"

#include "tessera/gx/gx_init.h"

extern "C" void GX__InvalidateTexAll_80037980() { GXInvalidateTexAll(); }
