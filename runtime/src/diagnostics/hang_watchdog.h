// The hang watchdog: a thread that dumps the guest threads every period to standard error and a capped file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "diagnostics/hang_dump.h"

namespace HangWatchdog {
inline constexpr const char* kEnvironmentVariable = "TORVIK_HANG_DUMP";
inline constexpr const char* kDumpFileName = "hang_dump.txt";
// A dump that would take the file past this starts it afresh, so a long hang cannot fill the disk.
inline constexpr uint64_t kMaxDumpFileBytes = 8ull << 20;

// The period from the variable's value, a decimal int (below 3 becomes 2); nullopt when unset or empty, and
// with a message when it is anything else.
std::optional<std::chrono::seconds> PeriodFromValue(const char* value);

// Appends `text` to `file`, creating its folder; starts the file afresh when it would grow past `maxBytes`.
// False on any failure.
bool AppendToDumpFile(const std::filesystem::path& file, std::string_view text, uint64_t maxBytes);

// Starts the process's watchdog when TORVIK_HANG_DUMP is set and not empty. Call during static initialisation
// on the thread that will run the guest: that thread's translated address is the one watched.
void StartFromEnvironment();

struct Options {
  std::chrono::milliseconds period;
  HangDump::Sources sources;
  // Where the dumps go, asked before each write; an empty path or an exception skips the file.
  std::function<std::filesystem::path()> dumpFile;
  uint64_t maxFileBytes = kMaxDumpFileBytes;
};

// Observes only: it never stops, pauses or changes the game, and nothing it meets is fatal.
class Watchdog {
 public:
  explicit Watchdog(Options options);
  ~Watchdog();  // stops and joins
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // The process's watchdog: runs until StopForProcess or the end of the process. A second start does nothing.
  static void StartForProcess(Options options);
  // Stops and joins the process's watchdog, before guest memory goes away; nothing when none runs.
  static void StopForProcess();

  // The loop of both: sleep one period, dump, repeat; it ends when sleepFor returns false.
  static void Run(const Options& options, const std::function<bool(std::chrono::milliseconds)>& sleepFor);

 private:
  struct StopSignal {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
  };
  StopSignal signal_;
  std::thread thread_;
};
}  // namespace HangWatchdog
