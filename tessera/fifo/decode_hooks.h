// The command processor's decoding behind drain and execute_list. The entry points fill it at start-up; until then
// nothing is decoded.
#pragma once

#include <cstdint>

namespace tessera::gx::fifo {
struct DecodeHooks {
  void (*drain)() = [] {};
  void (*execute_list)(const uint8_t* data, uint32_t size, bool byteSwap) = [](const uint8_t*, uint32_t, bool) {};
};

inline DecodeHooks& decode_hooks() {
  static DecodeHooks hooks;
  return hooks;
}
}  // namespace tessera::gx::fifo
