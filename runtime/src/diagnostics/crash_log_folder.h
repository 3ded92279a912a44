// The folder of this run's logs, where crash logs and memory dumps go.
#pragma once

#include <filesystem>

namespace RuntimeCrash {
// Created on first use; empty when it cannot be created.
std::filesystem::path CrashLogFolder();
}  // namespace RuntimeCrash
