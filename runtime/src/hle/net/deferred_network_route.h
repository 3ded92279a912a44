// Where the result of one deferred network request goes: a parked guest thread or a guest callback.
#pragma once

#include <cstdint>

namespace NetworkHle {
inline constexpr uint32_t kRouteSync = 0;
inline constexpr uint32_t kRouteAsync = 1;

struct DeferredNetworkRoute {
  uint32_t kind = kRouteSync;
  uint64_t token = 0;
  uint32_t waitQueue = 0;
  uint32_t thread = 0;
  uint32_t callback = 0;
  uint32_t callbackArgument = 0;
};
}  // namespace NetworkHle
