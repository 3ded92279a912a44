// EFB copy textures under their guest destination: which copy may stand for a texture object, when a copy was
// sampled, the copy revision that outdates the resolver's memos, evictions, and the display copy.
#pragma once

#include <cstdint>

#include "tessera/core/gx_objects.h"
#include "tessera/gx/gx_state.h"

namespace tessera::gx {
using CopyTextureRef = GXState::CopyTextureRef;

// Starts at 1 and never takes the value 0 (the resolver's mark for a map bound to a copy).
uint64_t copy_texture_state_revision();
// Whether a copy of format copyFormat may be sampled as a texture of format textureFormat.
bool copy_format_accepts(uint32_t copyFormat, uint32_t textureFormat);
bool copy_ref_matches_texobj(const CopyTextureRef& ref, const GXTexObj_& obj);
// The copyTextureCache entry of the object's exact address, size and format, marked sampled; null when none.
CopyTextureRef* find_cached_copy_texture(const void* address, const GXTexObj_& obj);
// Marks ref and the records of both maps that share its texture as sampled in this frame.
void mark_copy_texture_sampled(const void* address, CopyTextureRef& ref);

void notify_copy_texture_created();
// Extension command 0x0034.
void evict_copy_texture(const void* address);
// The copy just made at `destination` counts as used now; past the copies' bound the destinations least recently
// copied to or sampled are forgotten, as GXDestroyCopyTex forgets them.
void note_copy_texture_made(const void* destination);
void clear_copy_texture_cache();
// Forgets display copies that refer to replaced render targets (swapchain resize).
void clear_display_copy_cache();
// The last display copy becomes the frame's presented picture.
void set_display_copy_present_source();
}  // namespace tessera::gx
