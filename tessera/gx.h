// The GX API of the graphics layer, as the GX bridge calls it: every entry point header in one include.
#pragma once

#include "tessera/GXTexture.h"
#include "tessera/gx_copy.h"
#include "tessera/gx_display_list.h"
#include "tessera/gx_extension.h"
#include "tessera/gx_immediate.h"
#include "tessera/gx_indirect.h"
#include "tessera/gx_init.h"
#include "tessera/gx_lighting.h"
#include "tessera/gx_pixel.h"
#include "tessera/gx_sync.h"
#include "tessera/gx_tev.h"
#include "tessera/gx_texgen.h"
#include "tessera/gx_transform.h"
#include "tessera/gx_types.h"
#include "tessera/gx_vertex_desc.h"
#include "tessera/viewport_policy.h"
