// Targets the guest asks for are bounded by the device: a size past its limit is refused, not created.
#pragma once

#include <cstdint>

namespace tessera::gfx {
// Whether a width x height target fits the device (each side 1 to its 2D texture limit); a refusal is warned
// (capped) under `call`, the entry point that asked for it.
bool texture_size_admissible(const char* call, uint32_t width, uint32_t height);
}  // namespace tessera::gfx
