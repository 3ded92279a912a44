// Installation queries answered as installed.
#include "hle/es/install_queries.h"

#include <cstdio>

#include "memory/memory.h"
#include "memory/memory_regions.h"

int32_t OS__IsTitleInstalled(uint32_t titleIdHigh, uint32_t titleIdLow) {
  std::fprintf(stderr, "[hle] CINS: OSIsTitleInstalled(0x%08X%08X) -> 1 (stubbed as installed)\n", titleIdHigh,
               titleIdLow);
  return 1;
}

int32_t OS__CheckInstall(uint32_t blocks, uint32_t titleIdHigh, uint32_t titleIdLow, uint32_t output) {
  std::fprintf(stderr, "[hle] OS__CheckInstall(blocks=%u, 0x%08X%08X) -> success (stubbed)\n", blocks, titleIdHigh,
               titleIdLow);
  if (output != 0 && Memory::Contains(output, 4)) Memory::Write32(output, 3);
  return 0;
}
