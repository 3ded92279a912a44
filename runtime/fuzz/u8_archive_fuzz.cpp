// Fuzzes the U8 archive lookup: whatever the bytes, a found entry lies inside the archive.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hle/nand/u8_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> archive(data, size);
  for (const char* wanted : {"RFL_Res.dat", "a/b"}) {
    if (const auto found = FindU8File(archive, wanted)) {
      if (found->data() < data || found->data() + found->size() > data + size) std::abort();
    }
  }
  return 0;
}
