// The gather-pipe decoder: the game's pipe stores turned back into GX work for the graphics layer.
// Guest thread only.
#pragma once

#include <cstdint>

// The graphics layer's alpha compare is known to be set (by the game or by the decoder's default).
extern bool g_alphaCompareValid;

// Appends `size` (1, 2 or 4) bytes of value, most significant first, and decodes as far as they allow.
void HleFifoWrite(uint32_t value, uint32_t size);
// One complete draw command (3-byte header included) as raw vertex data; false when the layer refused it.
bool TrySubmitRawDirectFifoDraw(const uint8_t* command, uint32_t length, uint8_t prim, uint32_t fmt, uint16_t count);
// The bridge's descriptor (indices passed as direct) and format `fmt` to the graphics layer.
void ApplyTesseraVtxStateForRawBegin(uint32_t fmt);

namespace GxBridge {
// The longest command the decoder takes: an XF load of 255 x 1024 + 255 x 4 bytes after its 9-byte head.
inline constexpr uint32_t kLongestXfLoad = 9 + 1024 * 255 + 4 * 255;

// The decoder's sink of the guest's pipe stores. None of them throws: a command whose handling fails is dropped
// with a capped warning.
void PipeWrite8(uint32_t value);
void PipeWrite16(uint32_t value);
void PipeWrite32(uint32_t value);
void PipeWriteFloat(float value);
void PipeWriteBurst(const uint8_t* bytes, uint32_t byteCount);

// Forgets the stage and any long command in progress (GXBegin empties the stage).
void ClearPipeStage();
// Forgets the warnings given for dropped commands, so that the next is given again.
void ResetPipeWarnings();
// The next pipe store looks at the recording, stream and stage states again; for a change to them made outside the
// decoder (a list recording begun).
void DropStoreLimit();
}  // namespace GxBridge
