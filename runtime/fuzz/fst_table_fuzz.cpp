// Fuzz target: the reader of the disc's own file table must refuse or read any bytes without a crash.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hle/dvd/fst_table_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FstTableRead read = ParseFstTable(std::span<const uint8_t>(data, size));
  uint32_t previous = 0;
  for (const FstFileEntry& file : read.files) {
    const bool sound = file.byteOffset >= previous && file.end == uint64_t{file.byteOffset} + file.size &&
                       !file.path.empty() && file.path[0] == '/' && file.path.size() <= kMaxFstTablePathLength + 1;
    if (!sound) std::abort();
    previous = file.byteOffset;
  }
  if (read.files.size() > kMaxFstTableEntries) std::abort();
  return 0;
}
