// The watchdog thread: sleep, dump, write, repeat.
#include "diagnostics/hang_watchdog.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "logging/line_write.h"

namespace HangWatchdog {
// Runs a background thread that sleeps one period, builds a dump and writes it to standard error
// and then to a file. The constructor starts the thread, and its sleep is a wait on signal_, so
// the destructor can end it early by setting stop and joining. StartForProcess and StopForProcess
// manage one shared instance behind a separate mutex.
std::optional<std::chrono::seconds> PeriodFromValue(const char* value) {
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  const char* end = value + std::strlen(value);
  int seconds = 0;
  const std::from_chars_result parsed = std::from_chars(value, end, seconds);
  // Parsing stops at the first character that does not fit, so "10s" yields 10 with ptr at the "s"
  // and is refused here.
  if (parsed.ec != std::errc() || parsed.ptr != end) {
    std::fprintf(stderr, "[hang-dump] %s is not a whole number of seconds; the hang watchdog stays off\n",
                 kEnvironmentVariable);
    std::fflush(stderr);
    return std::nullopt;
  }
  return std::chrono::seconds(seconds < 3 ? 2 : seconds);
}

bool AppendToDumpFile(const std::filesystem::path& file, std::string_view text, uint64_t maxBytes) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return false;
  const uintmax_t size = std::filesystem::file_size(file, error);
  // With a cap of 100, a 60-byte file and 50 new bytes, 110 is too much and the file restarts with
  // the new text. A missing file sets error, and append mode then creates it.
  const bool fresh = !error && size + text.size() > maxBytes;
  std::ofstream stream(file, std::ios::binary | (fresh ? std::ios::trunc : std::ios::app));
  if (!stream) return false;
  // A text longer than the cap is cut to its first maxBytes bytes.
  stream.write(text.data(), static_cast<std::streamsize>(std::min<uint64_t>(text.size(), maxBytes)));
  return static_cast<bool>(stream.flush());
}

void Watchdog::Run(const Options& options, const std::function<bool(std::chrono::milliseconds)>& sleepFor) {
  for (int counter = 1; sleepFor(options.period); ++counter) {
    try {
      const std::string text = HangDump::Build(counter, options.sources);
      WriteWholeLines(stderr, text);
      const std::filesystem::path file = options.dumpFile ? options.dumpFile() : std::filesystem::path();
      if (!file.empty()) AppendToDumpFile(file, text, options.maxFileBytes);
    } catch (...) {
      // A dump is best effort; the next period tries again.
    }
  }
}

Watchdog::Watchdog(Options options) {
  thread_ = std::thread([this, options = std::move(options)] {
    Run(options, [this](std::chrono::milliseconds period) {
      std::unique_lock lock(signal_.mutex);
      // The wait returns the value of stop, so a timeout gives true and Run makes a dump, while a
      // stop gives false and ends the loop. Spurious wake-ups just continue the wait.
      return !signal_.wake.wait_for(lock, period, [this] { return signal_.stop; });
    });
  });
}

Watchdog::~Watchdog() {
  {
    // Setting stop under the mutex keeps the notification from falling between the thread's check
    // of stop and its wait.
    std::lock_guard lock(signal_.mutex);
    signal_.stop = true;
  }
  signal_.wake.notify_all();
  thread_.join();
}

namespace {
struct ProcessWatchdog {
  std::mutex mutex;
  std::unique_ptr<Watchdog> watchdog;
};
ProcessWatchdog& TheProcessWatchdog() {
  static ProcessWatchdog process;
  return process;
}
}  // namespace

void Watchdog::StartForProcess(Options options) {
  ProcessWatchdog& process = TheProcessWatchdog();
  std::lock_guard lock(process.mutex);
  if (process.watchdog == nullptr) process.watchdog = std::make_unique<Watchdog>(std::move(options));
}

void Watchdog::StopForProcess() {
  ProcessWatchdog& process = TheProcessWatchdog();
  std::unique_ptr<Watchdog> stopped;
  {
    std::lock_guard lock(process.mutex);
    // Leaves the slot null, so a second stop finds nothing and a later start can create a new
    // watchdog.
    stopped = std::move(process.watchdog);
  }
  // Joined here, outside the lock.
}
}  // namespace HangWatchdog
