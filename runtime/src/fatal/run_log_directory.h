// The per-run folder inside "Logs" in the user-data directory, the pruning of old entries, and the bound on the
// memory dumps that fatal runs leave.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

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

// The guest-memory dumps of a fatal run, about 150 MB together: MEM1, and MEM2 named after it.
inline constexpr std::string_view kMem1DumpName = "mem1.bin";
inline constexpr std::string_view kMem2DumpName = "mem1.bin.mem2";
// The fatal runs whose dumps are kept, the one writing its own included; the text reports are all kept.
inline constexpr size_t kRunsKeepingMemoryDumps = 3;
// Removes the dumps of the run folders beside `currentRun` but those of the `keep` whose dumps were written last,
// and returns how many runs lost theirs. Only plain files in folders named as run folders are removed; a link is
// never followed.
size_t RemoveMemoryDumpsOfOlderRuns(const std::filesystem::path& currentRun, size_t keep);
}  // namespace RunLogs
