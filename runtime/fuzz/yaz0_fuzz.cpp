// Fuzz target: the Yaz0 decoder over arbitrary streams into a bounded buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hle/egg/yaz0.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> output(1 << 16);
  const Yaz0::Result result = Yaz0::DecodeBuffer({data, size}, output);
  if (result.status == Yaz0::Status::Ok && result.size != 0 && result.size < 0x80000000u &&
      result.size > output.size()) {
    __builtin_trap();
  }
  return 0;
}
