// One named logger per source file; lines below the threshold are never formatted.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "tessera/core/config.h"

template <>
struct fmt::formatter<TesseraLogLevel> : fmt::formatter<std::string_view> {
  auto format(TesseraLogLevel level, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(tessera_log_level_name(level), ctx);
  }
};

namespace tessera {
// Delivers one finished line to the host's sink, else to standard error. No level filter.
void log_internal(TesseraLogLevel level, const char* module, const char* message, uint32_t length);
// The fatal dialog's text; throws std::bad_alloc when it cannot be built.
std::string fatal_dialog_text(std::string_view module, std::string_view message);

struct Module {
  const char* name;

  template <typename... Args>
  void report(TesseraLogLevel level, fmt::format_string<Args...> format, Args&&... args) const {
    if (g_config.minimumLogLevel > level) return;
    const std::string line = fmt::format(format, std::forward<Args>(args)...);
    log_internal(level, name, line.data(), static_cast<uint32_t>(line.size()));
  }
  template <typename... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    report(LOG_INFO, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void warn(fmt::format_string<Args...> format, Args&&... args) const {
    report(LOG_WARNING, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) const {
    report(LOG_ERROR, format, std::forward<Args>(args)...);
  }
  // Always delivered; then the dialog when no host sink is installed, then abort.
  template <typename... Args>
  [[noreturn]] void fatal(fmt::format_string<Args...> format, Args&&... args) const {
    fatal_message(fmt::format(format, std::forward<Args>(args)...));
  }
  [[noreturn]] void fatal_message(const std::string& message) const;
  static void show_fatal_dialog(const char* module, const char* message);
  bool enabled(TesseraLogLevel level) const { return g_config.minimumLogLevel <= level; }
};
}  // namespace tessera
