// The disc root: the configured extracted disc directory, checked once, and the disc's fatal stops.
#pragma once

#include <filesystem>
#include <string>

// [paths] dvd_root, checked on the first call; does not return when the root is unusable.
const std::filesystem::path& GetDvdRoot();
// Why `root` is not an extracted disc directory (a directory holding "files" and "sys/fst.bin"), or null.
const char* CheckDvdRoot(const std::filesystem::path& root);
// "[dvd] ERROR: ..." and the "dvd_root" stop. A null message stands for a root that could not be opened.
[[noreturn]] void FailDvdRoot(const char* message, const std::filesystem::path& path);
// Crash log `reason`, popup cause and details, exit code 1.
[[noreturn]] void FailDvd(const char* reason, const char* cause, const std::string& details);
