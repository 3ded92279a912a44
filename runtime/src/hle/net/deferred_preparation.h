// What the prepare step of a deferrable request gives the start of the deferral.
#pragma once

#include <cstdint>
#include <optional>

namespace NetworkHle {
// What a prepare step gives: 0 not deferrable here, 1 prepared (result: the answer when it cannot be
// installed), 2 answered at once with result.
template <typename Work>
struct Preparation {
  uint8_t status = 0;
  int32_t result = 0;
  std::optional<Work> work;
};
inline constexpr uint8_t kNotDeferrable = 0;
inline constexpr uint8_t kPrepared = 1;
inline constexpr uint8_t kAnsweredNow = 2;
}  // namespace NetworkHle
