// What the start-up report says about the machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessera::platform {
// The first "model name" of /proc/cpuinfo; empty when it cannot be read.
std::optional<std::string> processor_name();
// Installed physical memory in bytes.
std::optional<uint64_t> total_memory_bytes();
// "Linux 6.1.0-18-amd64" from uname.
std::optional<std::string> os_version();
std::optional<std::string> architecture();
// The processor name from cpuinfo text; exposed for tests.
std::optional<std::string> processor_name_from_cpuinfo(const std::string& cpuinfo);
}  // namespace tessera::platform
