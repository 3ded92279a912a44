// Run-log folders: naming, creation once per process, removal of entries older than the retention.
#include "fatal/run_log_directory.h"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "config/config_paths.h"
#include "config/runtime_product.h"
#include "platform/process_info.h"

namespace RunLogs {
std::string RunFolderName(uint32_t profileId, int64_t unixSeconds, uint32_t processId) {
  const char* profile = profileId == RuntimeProduct::kModPackProfile ? "gildercrest" : "base";
  return fmt::format("{}_{}_pid{}", profile, unixSeconds, processId);
}

void RemoveEntriesOlderThan(const std::filesystem::path& logsFolder, std::filesystem::file_time_type now,
                            std::chrono::seconds retention) {
  std::error_code error;
  std::filesystem::directory_iterator entries(logsFolder, error);
  if (error) return;
  // Collect first: removing while iterating leaves the listing unspecified.
  std::vector<std::filesystem::path> expired;
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    std::error_code timeError;
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(entries->path(), timeError);
    if (!timeError && now - written > retention) expired.push_back(entries->path());
  }
  for (const std::filesystem::path& path : expired) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

std::filesystem::path CreateRunLogDirectory(const std::filesystem::path& userDataDirectory, int64_t unixSeconds,
                                            uint32_t processId) {
  const std::filesystem::path logs = userDataDirectory / "Logs";
  std::error_code ignored;
  std::filesystem::create_directories(logs, ignored);
  RemoveEntriesOlderThan(logs, std::filesystem::file_time_type::clock::now(), kRetention);
  std::filesystem::path run = logs / RunFolderName(RuntimeProduct::Active().profileId, unixSeconds, processId);
  std::filesystem::create_directories(run, ignored);
  return run;
}
}  // namespace RunLogs

const std::filesystem::path& GetRunLogDirectory() {
  static const std::filesystem::path runDirectory = RunLogs::CreateRunLogDirectory(
      RuntimeConfigFile::ApplicationDataDirectory(),
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count(),
      platform::CurrentProcessId());
  return runDirectory;
}
