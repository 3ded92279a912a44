// A log sink that keeps every line of the layer, for tests.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "tessera/core/config.h"

namespace tessera::testing {
struct LogLine {
  TesseraLogLevel level;
  std::string module;
  std::string message;
};

inline std::vector<LogLine>& CapturedLines() {
  static std::vector<LogLine> lines;
  return lines;
}

// The layer's worker threads log too: the sink holds this, and so does a reader while the renderer runs.
inline std::mutex& CapturedLinesMutex() {
  static std::mutex mutex;
  return mutex;
}

// A fatal line stops the process: it and the errors captured before it go to standard error, so the stop says why.
inline void CaptureSink(TesseraLogLevel level, const char* module, const char* message, uint32_t length) {
  const std::lock_guard lock(CapturedLinesMutex());
  CapturedLines().push_back({level, module, std::string(message, length)});
  if (level != LOG_FATAL) return;
  for (const LogLine& line : CapturedLines()) {
    if (line.level >= LOG_ERROR) std::fprintf(stderr, "[%s] %s\n", line.module.c_str(), line.message.c_str());
  }
}

// Prints each line as "sink LEVEL MODULE MESSAGE" on standard error, where death tests look for it.
inline void StderrSink(TesseraLogLevel level, const char* module, const char* message, uint32_t length) {
  std::fprintf(stderr, "sink %d %s %.*s\n", static_cast<int>(level), module, static_cast<int>(length), message);
}

// Installs the capturing sink for one scope and restores the previous configuration.
class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(TesseraLogLevel minimum = LOG_DEBUG) : m_saved(g_config) {
    CapturedLines().clear();
    g_config.logSink = CaptureSink;
    g_config.minimumLogLevel = minimum;
  }
  ~ScopedLogCapture() { g_config = m_saved; }
  const std::vector<LogLine>& lines() const { return CapturedLines(); }

 private:
  TesseraRendererConfig m_saved;
};
}  // namespace tessera::testing
