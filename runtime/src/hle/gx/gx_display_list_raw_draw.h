// A played display list's draw handed to the graphics layer as one raw draw: its vertices rebuilt with every
// attribute direct (indexed ones read from the guest's arrays), byte for byte what the immediate-mode writers
// would have written. Guest thread only.
#pragma once

#include <cstdint>

namespace GxBridge {
// The draw at `command` (header included; `vertexSize` bytes per vertex under the bridge's layout, all present)
// as one raw draw, with the layout already pushed. False, with nothing drawn, when it takes the per-attribute
// path: an attribute or type those writers convert, an array element outside guest memory, a refusal, or a draw
// no staging batch holds.
bool SubmitRawDisplayListDraw(const uint8_t* command, uint32_t fmt, uint32_t count, uint32_t vertexSize);
}  // namespace GxBridge
