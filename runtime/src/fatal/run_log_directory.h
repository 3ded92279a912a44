// The per-run folder inside "Logs" in the user-data directory, and the pruning of old entries.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

// Made (and "Logs" pruned) on the first call, then the same path for the whole process.
// Raises what RuntimeConfigFile::ApplicationDataDirectory raises; the next call then tries again.
const std::filesystem::path& GetRunLogDirectory();

namespace RunLogs {
// Entries directly in "Logs" last written longer ago than this are removed when a run folder is made.
inline constexpr std::chrono::seconds kRetention{4 * 24 * 60 * 60};

// "base" or "gildercrest", "_", the Unix seconds, "_pid", the process id.
std::string RunFolderName(uint32_t profileId, int64_t unixSeconds, uint32_t processId);
// Files and folders alike; every error is ignored.
void RemoveEntriesOlderThan(const std::filesystem::path& logsFolder, std::filesystem::file_time_type now,
                            std::chrono::seconds retention);
// Creates "Logs" under the user-data directory, prunes it, creates and returns the run folder.
std::filesystem::path CreateRunLogDirectory(const std::filesystem::path& userDataDirectory, int64_t unixSeconds,
                                            uint32_t processId);
}  // namespace RunLogs
