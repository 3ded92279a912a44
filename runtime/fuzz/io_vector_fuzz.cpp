// Fuzz target: ioctlv vector tables with arbitrary counts; the first 8 bytes give numIn and numOut.
#include <cstddef>
#include <cstdint>

#include "hle/ios/io_vector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint32_t numIn = uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
  const uint32_t numOut = uint32_t{data[4]} << 24 | uint32_t{data[5]} << 16 | uint32_t{data[6]} << 8 | data[7];
  const auto vectors = RuntimeHle::DecodeIoVectorTable({data + 8, size - 8}, numIn, numOut);
  if (vectors && (vectors->size() != uint64_t{numIn} + numOut || vectors->size() > RuntimeHle::kMaxIoVectors ||
                  vectors->size() * RuntimeHle::kIoVectorBytes > size - 8)) {
    __builtin_trap();
  }
  return 0;
}
