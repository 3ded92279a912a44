// The process transcript "console.log": standard output and standard error copied into the run-log
// folder by two pump threads while the same bytes still reach the console.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// Starts the process-wide transcript in the run-log folder, at most once per process. A transcript
// that cannot be started is skipped silently and the streams stay as they were.
void StartProcessTranscript(int argc, char** argv);
// Restores the console streams, drains both pumps and ends the file with the end marker. Later output
// reaches the console only. Call it on every return path of RuntimeMain.
void ShutdownProcessTranscript();
// The same with the pumps given at most `drainBound` to drain, for an exit that must be quick.
void ShutdownProcessTranscriptWithin(std::chrono::milliseconds drainBound);

namespace Transcript {
// The "SetupVersion" value of a "build-fingerprint.json" text; escapes are not interpreted.
std::optional<std::string> ParseSetupVersion(std::string_view fingerprint);
std::optional<std::string> ReadSetupVersion(const std::filesystem::path& fingerprintFile);
// The four banner lines, each ending in "\n".
std::string FormatBanner(std::string_view productName, const std::optional<std::string>& setupVersion,
                         uint32_t processId, int argc, const char* const* argv);
inline constexpr std::string_view kEndMarker = "\n[runtime] process transcript ended\n";
// The most console.log holds of a run's output (the banner included); past it a line says where it stopped and the
// console alone gets the rest. Far more than a run's diagnostics take (a demo run writes about 10 KB, a run full
// of warnings a few MB), and far less than a runaway log would fill the disk with, run after run.
inline constexpr uint64_t kMaxBytes = uint64_t{32} << 20;
// Long enough for a pump to copy what is left in its pipe; a child process that inherited the pipe as its output
// can keep it open for ever, and the process must still end.
inline constexpr std::chrono::milliseconds kPumpDrainTimeout{5000};
}  // namespace Transcript

// One transcript; the process has one (StartProcessTranscript), tests make their own.
class ProcessTranscriptState {
 public:
  ProcessTranscriptState() = default;
  ProcessTranscriptState(const ProcessTranscriptState&) = delete;
  ProcessTranscriptState& operator=(const ProcessTranscriptState&) = delete;
  // Shuts an active transcript down, so an exit without ShutdownProcessTranscript neither terminates
  // nor hangs: pumps that do not drain in time are let go with what they still need.
  ~ProcessTranscriptState();

  // Once per instance: creates the file, writes the banner to it alone, redirects descriptors 1 and 2
  // through pipes and starts the pumps. False when it did not start; nothing is redirected then.
  bool Start(const std::filesystem::path& file, std::string_view banner);
  void Shutdown(std::chrono::milliseconds drainBound = Transcript::kPumpDrainTimeout);
  bool Started() const { return started_.load(); }
  bool Active() const { return active_; }
  const std::filesystem::path& Path() const { return path_; }

  struct Sink;

 private:
  struct Stream {
    int saved = -1;  // the descriptor as it was before the redirection
    int pipeRead = -1;
    int pipeWrite = -1;
    std::thread pump;
  };
  // Puts the console streams back and stops the pumps; true when both drained within the bound.
  bool RestoreStreamsAndStopPumps(std::chrono::milliseconds drainBound = Transcript::kPumpDrainTimeout);

  bool active_ = false;
  std::filesystem::path path_;
  std::shared_ptr<Sink> sink_;  // shared with the pumps, which may outlive a timed-out shutdown
  std::atomic<bool> started_{false};
  Stream output_;
  Stream error_;
};
