// Environment variables that must not outlive their first read (secrets handed over by a launcher).
#pragma once

#include <optional>
#include <string>

namespace platform {
// The variable's value, removed from the process environment so that child processes and dumps never see it.
std::optional<std::string> TakeEnvironmentVariable(const char* name);
}  // namespace platform
