// One "[os] " line on standard error, flushed.
#pragma once

#include "logging/log_line.h"

template <typename... Args>
void OsLog(fmt::format_string<Args...> format, Args&&... args) {
  LogLine("os", format, std::forward<Args>(args)...);
}
