// The layer's process-wide start-up state and the host's backend order.
#include "tessera/core/config.h"

#include <algorithm>
#include <array>

#include "tessera/platform/host_backends.h"

namespace tessera {
TesseraRendererConfig g_config{};
int32_t g_sdlCustomEventsStart = 0;
bool g_initialFrame = false;

std::span<const TesseraBackend> host_backend_order() {
  // Filtered once, on the first call, and static so that the returned span stays valid. If D3D12
  // is not offered, Vulkan takes slot 0 and Null slot 1, and the count of 2 keeps the spare third
  // slot out of the span.
  static const auto order = [] {
    std::pair<std::array<TesseraBackend, std::size(kPreferredBackendOrder)>, size_t> kept{};
    for (const TesseraBackend backend : kPreferredBackendOrder) {
      if (platform::host_offers_backend(backend)) kept.first[kept.second++] = backend;
    }
    return kept;
  }();
  return {order.first.data(), order.second};
}
}  // namespace tessera
