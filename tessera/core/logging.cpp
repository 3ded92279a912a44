// The layer's log sink and its fatal stop.
#include "tessera/core/logging.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "tessera/platform/message_box.h"

const char* tessera_log_level_name(TesseraLogLevel level) {
  // Without a default case the compiler can warn about an unhandled level; values outside the
  // enumeration reach "unknown".
  switch (level) {
    case LOG_DEBUG: return "debug";
    case LOG_INFO: return "info";
    case LOG_WARNING: return "warning";
    case LOG_ERROR: return "error";
    case LOG_FATAL: return "fatal";
  }
  return "unknown";
}

namespace tessera {
void log_internal(TesseraLogLevel level, const char* module, const char* message, uint32_t length) {
  if (g_config.logSink != nullptr) {
    // The text from Module::report lives in a local string, so a sink that keeps it beyond the
    // call must copy it. A null module arrives as an empty string.
    g_config.logSink(level, module != nullptr ? module : "", message, length);
    return;
  }
  // One write per line, so lines of several threads do not interleave.
  const std::string line = fmt::format("[{}] [{}] {}\n", level, module != nullptr ? module : "",
                                       std::string_view(message, length));
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string fatal_dialog_text(std::string_view module, std::string_view message) {
  std::string text = "Tessera stopped because of a fatal renderer error";
  if (!module.empty()) {
    text += " in ";
    text += module;
  }
  text += ":\n\n";
  text += message;
  text += "\n\nSee the console and log files for more details.";
  return text;
}

void Module::show_fatal_dialog(const char* module, const char* message) {
  // Building the text can run out of memory; swallowing that here skips the dialog and lets
  // fatal_message go on to its abort.
  try {
    const std::string text = fatal_dialog_text(module != nullptr ? module : "", message);
    platform::show_error_dialog("Tessera fatal error", text.c_str());
  } catch (const std::bad_alloc&) {
  }
}

void Module::fatal_message(const std::string& message) const {
  // Calls log_internal directly, past the threshold in report, and before the dialog, so the
  // message is delivered even when the dialog text cannot be built.
  log_internal(LOG_FATAL, name, message.data(), static_cast<uint32_t>(message.size()));
  if (g_config.logSink == nullptr) show_fatal_dialog(name, message.c_str());
  std::abort();
}
}  // namespace tessera
