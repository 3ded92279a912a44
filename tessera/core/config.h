// The layer's process-wide start-up state.
#pragma once

#include "tessera/core/tessera.h"

namespace tessera {
// The host's record with the defaults filled in; setters write single fields without a lock.
extern TesseraRendererConfig g_config;
// First of the two SDL user event numbers registered at start-up.
extern int32_t g_sdlCustomEventsStart;
// Set at the end of a successful start, cleared by the first tessera_update.
extern bool g_initialFrame;

// Fills the defaults of a copied record, in the documented order, duplicating given texts.
void fill_config_defaults(TesseraRendererConfig& config);
}  // namespace tessera

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace tessera {
// The backends automatic selection tries, in order; only those the host offers are ever attempted.
inline constexpr TesseraBackend kPreferredBackendOrder[] = {TESSERA_BACKEND_D3D12, TESSERA_BACKEND_VULKAN,
                                                            TESSERA_BACKEND_NULL};
// kPreferredBackendOrder less the backends this host cannot have (on Linux: Vulkan, then Null).
std::span<const TesseraBackend> host_backend_order();

enum class BackendAttempt { Started, NoWindow, NoDevice };
struct BackendChoice {
  std::optional<TesseraBackend> backend;
  // The first SDL error text of a failed attempt; empty when none was set.
  std::string firstError;
  // What the host is told when no backend started.
  std::string failure_message() const {
    return firstError.empty() ? std::string("No supported graphics backend is available") : firstError;
  }
};
// The requested backend first, then the preferred order, with the fallback log lines.
BackendChoice choose_backend(TesseraBackend requested, const std::function<BackendAttempt(TesseraBackend)>& attempt);
}  // namespace tessera
