// ES title queries without an ES service.
#include "hle/es/es_stubs.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "hle/nand/nand_path.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
void ReportOnce(bool& reported, const char* name, const char* message) {
  if (reported) return;
  reported = true;
  std::fprintf(stderr, "[hle] %s: %s\n", name, message);
  std::fflush(stderr);
}
}  // namespace

int32_t ESP_InitLib_stub() { return 0; }
int32_t ESP_CloseLib_stub() { return 0; }

int32_t ESP_GetTitleId_stub(uint32_t titleIdOut) {
  static bool logged = false;
  if (titleIdOut == 0) {
    ReportOnce(logged, "ESP_GetTitleId", "null output pointer, returning error");
    return kEsBadOutput;
  }
  if (!Memory::Contains(titleIdOut, 8)) return kEsBadOutput;
  Memory::Write32(titleIdOut, kQzrTitleIdHigh);
  Memory::Write32(titleIdOut + 4, CurrentQzrTitleIdLo());
  return 0;
}

int32_t ESP_GetDataDir_stub(uint32_t titleIdHigh, uint32_t titleIdLow, uint32_t pathOut) {
  static bool loggedNull = false;
  static bool loggedUnaligned = false;
  if (pathOut == 0) {
    ReportOnce(loggedNull, "ESP_GetDataDir", "null output pointer, returning error");
    return kEsBadOutput;
  }
  if (pathOut % 32 != 0) {
    ReportOnce(loggedUnaligned, "ESP_GetDataDir", "output pointer is not 32-byte aligned, returning error");
    return kEsBadOutput;
  }
  const std::string path = fmt::format("/title/{:08x}/{:08x}/data", titleIdHigh, titleIdLow);
  if (!Memory::Contains(pathOut, path.size() + 1)) return kEsBadOutput;
  for (size_t i = 0; i <= path.size(); ++i) {
    Memory::Write8(pathOut + static_cast<uint32_t>(i), i < path.size() ? static_cast<uint8_t>(path[i]) : 0);
  }
  return 0;
}
