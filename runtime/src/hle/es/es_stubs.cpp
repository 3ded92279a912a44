// ES title queries without an ES service.
#include "hle/es/es_stubs.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "hle/nand/nand_path.h"
#include "logging/log_line.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

namespace {
CappedLog g_titleIdNullLog, g_dataDirNullLog, g_dataDirUnalignedLog;

void ReportOnce(CappedLog& log, const char* name, const char* message) {
  if (!log.Allows(1)) return;
  std::fprintf(stderr, "[hle] %s: %s\n", name, message);
  std::fflush(stderr);
}
}  // namespace

int32_t ESP_InitLib_stub() { return 0; }
int32_t ESP_CloseLib_stub() { return 0; }

int32_t ESP_GetTitleId_stub(uint32_t titleIdOut) {
  if (titleIdOut == 0) {
    ReportOnce(g_titleIdNullLog, "ESP_GetTitleId", "null output pointer, returning error");
    return kEsBadOutput;
  }
  if (!Memory::Contains(titleIdOut, 8)) return kEsBadOutput;
  Memory::Write32(titleIdOut, kQzrTitleIdHigh);
  Memory::Write32(titleIdOut + 4, CurrentQzrTitleIdLo());
  return 0;
}

int32_t ESP_GetDataDir_stub(uint32_t titleIdHigh, uint32_t titleIdLow, uint32_t pathOut) {
  if (pathOut == 0) {
    ReportOnce(g_dataDirNullLog, "ESP_GetDataDir", "null output pointer, returning error");
    return kEsBadOutput;
  }
  if (pathOut % 32 != 0) {
    ReportOnce(g_dataDirUnalignedLog, "ESP_GetDataDir", "output pointer is not 32-byte aligned, returning error");
    return kEsBadOutput;
  }
  const std::string path = fmt::format("/title/{:08x}/{:08x}/data", titleIdHigh, titleIdLow);
  if (!Memory::Contains(pathOut, path.size() + 1)) return kEsBadOutput;
  for (size_t i = 0; i <= path.size(); ++i) {
    Memory::Write8(pathOut + static_cast<uint32_t>(i), i < path.size() ? static_cast<uint8_t>(path[i]) : 0);
  }
  return 0;
}
