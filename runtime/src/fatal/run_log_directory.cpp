// Run-log folders: naming, creation once per process, removal of entries older than the retention, and of the
// memory dumps of all but the newest fatal runs.
#include "fatal/run_log_directory.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "config/config_paths.h"
#include "config/runtime_product.h"
#include "platform/process_info.h"

namespace RunLogs {
// Profile kModPackProfile, 1700000000 and 4242 give "gildercrest_1700000000_pid4242"; other
// profiles start with "base". IsRunFolderName parses this form, so change the two together.
std::string RunFolderName(uint32_t profileId, int64_t unixSeconds, uint32_t processId) {
  const char* profile = profileId == RuntimeProduct::kModPackProfile ? "gildercrest" : "base";
  return fmt::format("{}_{}_pid{}", profile, unixSeconds, processId);
}

// Applies to whatever lies directly in the folder, files as well as folders, whatever the name. An
// entry exactly as old as the retention stays, and so does one whose time cannot be read.
void RemoveEntriesOlderThan(const std::filesystem::path& logsFolder, std::filesystem::file_time_type now,
                            std::chrono::seconds retention) {
  std::error_code error;
  std::filesystem::directory_iterator entries(logsFolder, error);
  if (error) return;
  // Collect first: removing while iterating leaves the listing unspecified.
  std::vector<std::filesystem::path> expired;
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
    // A failed listing stops the collecting, but the entries found so far are still removed.
    if (error) break;
    std::error_code timeError;
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(entries->path(), timeError);
    if (!timeError && now - written > retention) expired.push_back(entries->path());
  }
  for (const std::filesystem::path& path : expired) {
    // One entry that cannot be deleted does not keep the others from being tried.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

namespace {
// The end check rejects trailing characters such as "12a"; a sign, an empty text or a value beyond
// 64 bits fails as well.
bool IsDecimal(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// What RunFolderName makes: a profile word, "_", seconds, "_pid", a process id.
bool IsRunFolderName(std::string_view name) {
  for (const std::string_view profile : {std::string_view("base_"), std::string_view("gildercrest_")}) {
    if (!name.starts_with(profile)) continue;
    name.remove_prefix(profile.size());
    const size_t pid = name.find("_pid");
    return pid != std::string_view::npos && IsDecimal(name.substr(0, pid)) && IsDecimal(name.substr(pid + 4));
  }
  return false;
}

bool IsPlainFile(const std::filesystem::path& path) {
  // symlink_status does not follow links, so a link named like a dump does not count as one; a
  // missing file gives false too.
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular;
}
}  // namespace

// Deletes just the two dump files and leaves the rest of each run folder. The current run is
// neither touched nor counted in keep.
size_t RemoveMemoryDumpsOfOlderRuns(const std::filesystem::path& currentRun, size_t keep) {
  // Each other run that holds dumps, with the time its newest dump was written.
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> runs;
  std::error_code error;
  std::filesystem::directory_iterator entries(currentRun.parent_path(), error);
  for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
    const std::filesystem::path run = entries->path();
    std::error_code statusError;
    // Only real directories with a run's name qualify, so a user's own folder or a link beside the
    // runs is passed over.
    if (run == currentRun || !IsRunFolderName(run.filename().string()) ||
        entries->symlink_status(statusError).type() != std::filesystem::file_type::directory) {
      continue;
    }
    std::optional<std::filesystem::file_time_type> newest;
    for (const std::string_view name : {kMem1DumpName, kMem2DumpName}) {
      const std::filesystem::path dump = run / name;
      std::error_code timeError;
      const std::filesystem::file_time_type written = std::filesystem::last_write_time(dump, timeError);
      // Either dump alone is enough; with both, the later time ranks the run.
      if (IsPlainFile(dump) && !timeError) newest = std::max(newest.value_or(written), written);
    }
    if (newest) runs.emplace_back(*newest, run);
  }
  // Also keeps the subtraction at the end from wrapping below zero.
  if (runs.size() <= keep) return 0;
  std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // Newest first, so with five runs and keep 2 the indexes 2 to 4 lose their dumps and 3 is
  // returned. That counts runs past the limit, not files deleted.
  for (size_t i = keep; i < runs.size(); ++i) {
    for (const std::string_view name : {kMem1DumpName, kMem2DumpName}) {
      const std::filesystem::path dump = runs[i].second / name;
      std::error_code ignored;
      if (IsPlainFile(dump)) std::filesystem::remove(dump, ignored);
    }
  }
  return runs.size() - keep;
}

std::filesystem::path CreateRunLogDirectory(const std::filesystem::path& userDataDirectory, int64_t unixSeconds,
                                            uint32_t processId) {
  const std::filesystem::path logs = userDataDirectory / "Logs";
  std::error_code ignored;
  std::filesystem::create_directories(logs, ignored);
  RemoveEntriesOlderThan(logs, std::filesystem::file_time_type::clock::now(), kRetention);
  std::filesystem::path run = logs / RunFolderName(RuntimeProduct::Active().profileId, unixSeconds, processId);
  // Creation errors are dropped and the path is returned regardless, so a caller must still check
  // that its file opens.
  std::filesystem::create_directories(run, ignored);
  return run;
}
}  // namespace RunLogs

const std::filesystem::path& GetRunLogDirectory() {
  // The first call fixes the time in the name, and later calls from any thread get the same
  // folder. If the initialisation throws, the static stays unset and the next call tries again.
  static const std::filesystem::path runDirectory = RunLogs::CreateRunLogDirectory(
      RuntimeConfigFile::ApplicationDataDirectory(),
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count(),
      platform::CurrentProcessId());
  return runDirectory;
}
