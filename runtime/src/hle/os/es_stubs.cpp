// ES stubs: the library opens and closes; title queries answer the ES error until the storage subsystem serves them.
#include "hle/os/es_stubs.h"

#include <cstdio>

namespace {
constexpr int32_t kEsNotAvailable = -1017;

void ReportOnce(bool& reported, const char* name) {
  if (reported) return;
  reported = true;
  std::fprintf(stderr, "[hle] %s: no ES title data in this build; answering %d\n", name, kEsNotAvailable);
  std::fflush(stderr);
}
}  // namespace

int32_t ESP_InitLib_stub() { return 0; }
int32_t ESP_CloseLib_stub() { return 0; }

int32_t ESP_GetTitleId_stub(uint32_t) {
  static bool reported = false;
  ReportOnce(reported, "ESP_GetTitleId_stub");
  return kEsNotAvailable;
}

int32_t ESP_GetDataDir_stub(uint32_t, uint32_t, uint32_t) {
  static bool reported = false;
  ReportOnce(reported, "ESP_GetDataDir_stub");
  return kEsNotAvailable;
}
