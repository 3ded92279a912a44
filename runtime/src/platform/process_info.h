// The running process: its id, the user it runs as and the path of its executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {
uint32_t CurrentProcessId();
// Whether a process of that id is running (also one the caller may not signal); false for 0.
bool ProcessIsRunning(uint32_t processId);
// The effective user id: the owner that per-user files and endpoints must have.
uint32_t CurrentUserId();
// Full path of the running executable; empty when the system cannot tell.
std::optional<std::filesystem::path> ExecutablePath();
}  // namespace platform
