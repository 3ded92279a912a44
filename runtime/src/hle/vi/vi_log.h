// One "[vi] " line on standard error, flushed.
#pragma once

#include "logging/log_line.h"

template <typename... Args>
void ViLog(fmt::format_string<Args...> format, Args&&... args) {
  LogLine("vi", format, std::forward<Args>(args)...);
}
