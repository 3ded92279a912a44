// The one lock of the mod registries and of the write guard's range search.
#pragma once

#include <mutex>

namespace RecompMod {
// Non-recursive; never held while calling out of the registries.
std::mutex& ModMutex();
}  // namespace RecompMod
