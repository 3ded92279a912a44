// The build's product descriptor: which profile runs and under what name.
#pragma once

#include <cstdint>
#include <string_view>

namespace RuntimeProduct {
inline constexpr uint32_t kBaseProfile = 0;
inline constexpr uint32_t kModPackProfile = 1;

struct Descriptor {
  uint32_t profileId;
  std::string_view displayName;
};

// Fixed at build time; never fails.
const Descriptor& Active();
}  // namespace RuntimeProduct
