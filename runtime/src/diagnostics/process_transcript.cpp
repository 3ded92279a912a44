// The transcript: banner, pipe redirection of descriptors 1 and 2, the pump threads and shutdown.
#include "diagnostics/process_transcript.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "config/config_paths.h"
#include "config/runtime_product.h"
#include "fatal/run_log_directory.h"
#include "platform/process_info.h"
#include "platform/standard_streams.h"

struct ProcessTranscriptState::Sink {
  std::mutex mutex;  // every write to the file
  std::ofstream file;
  std::condition_variable pumpFinished;
  int pumpsRunning = 0;
  uint64_t byteCount = 0;  // of the banner and the pumped output
  bool endsLine = true;    // the last byte written was a line end
  int openLinePipe = -1;   // the pipe whose unfinished line ends the file
  bool full = false;       // the bound was reached: the rest goes to the console only
};

namespace {
constexpr size_t kPumpChunkBytes = 4096;
// A line longer than this goes on in pieces.
constexpr size_t kMaxHeldBytes = 64 * 1024;

// Writes the banner or a pumped chunk while the file has room under the bound; the chunk that would pass it is cut after its last
// whole line that fits, and one line says where the transcript stopped. Called with the mutex held.
void AppendToTranscript(ProcessTranscriptState::Sink& sink, std::string_view chunk) {
  if (sink.full || !sink.file.good()) return;
  std::string_view kept = chunk;
  if (chunk.size() > Transcript::kMaxBytes - sink.byteCount) {
    const std::string_view fits = chunk.substr(0, Transcript::kMaxBytes - sink.byteCount);
    const size_t lineEnd = fits.rfind('\n');
    kept = fits.substr(0, lineEnd == std::string_view::npos ? 0 : lineEnd + 1);
    sink.full = true;
  }
  sink.file.write(kept.data(), static_cast<std::streamsize>(kept.size()));
  sink.byteCount += kept.size();
  if (!kept.empty()) sink.endsLine = kept.back() == '\n';
  if (sink.full) {
    const std::string notice =
        fmt::format("{}[runtime] console.log stops here, at its bound of {} MiB; the rest of this run's output went "
                    "to the console only\n",
                    sink.endsLine ? "" : "\n", Transcript::kMaxBytes >> 20);
    sink.file.write(notice.data(), static_cast<std::streamsize>(notice.size()));
  }
  sink.file.flush();
}

bool InstallTranscriptPipe(int* readDescriptor, int* writeDescriptor, int targetDescriptor) {
  platform::PipeDescriptors pipe;
  int error = 0;
  if (!platform::CreatePipe(&pipe, &error)) return false;
  *readDescriptor = pipe.read;
  *writeDescriptor = pipe.write;
  std::fflush(targetDescriptor == platform::kStandardOutputDescriptor ? stdout : stderr);
  if (!platform::DuplicateOnto(pipe.write, targetDescriptor, &error)) {
    platform::CloseDescriptor(readDescriptor);
    platform::CloseDescriptor(writeDescriptor);
    return false;
  }
  return true;
}

// Copies the lines of one pipe to the console and the transcript; in the file, a line the other pipe left unfinished
// is ended first.
void PassOn(ProcessTranscriptState::Sink& sink, int readDescriptor, int teeDescriptor, std::string_view lines) {
  if (lines.empty()) return;
  if (teeDescriptor >= 0) platform::WriteDescriptor(teeDescriptor, lines.data(), lines.size());
  std::lock_guard<std::mutex> lock(sink.mutex);
  if (!sink.endsLine && sink.openLinePipe != readDescriptor) AppendToTranscript(sink, "\n");
  AppendToTranscript(sink, lines);
  sink.openLinePipe = readDescriptor;
}

// A read may end inside a line: its start waits for the newline (or the pipe's end, or the hold's bound), so the
// other stream's lines never land inside it.
void PumpTranscriptPipe(const std::shared_ptr<ProcessTranscriptState::Sink>& sink, int readDescriptor,
                        int teeDescriptor) {
  char buffer[kPumpChunkBytes];
  std::string held;
  for (;;) {
    const std::ptrdiff_t got = platform::ReadDescriptor(readDescriptor, buffer, sizeof(buffer));
    if (got <= 0) break;
    held.append(buffer, static_cast<size_t>(got));
    const size_t lastLineEnd = held.rfind('\n');
    const size_t passed = held.size() > kMaxHeldBytes ? held.size()
                          : lastLineEnd == std::string::npos ? 0
                                                             : lastLineEnd + 1;
    PassOn(*sink, readDescriptor, teeDescriptor, std::string_view(held).substr(0, passed));
    held.erase(0, passed);
  }
  PassOn(*sink, readDescriptor, teeDescriptor, held);
  std::lock_guard<std::mutex> lock(sink->mutex);
  --sink->pumpsRunning;
  sink->pumpFinished.notify_all();
}

void FlushStandardStreams() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

ProcessTranscriptState& ProcessTranscript() {
  static ProcessTranscriptState state;
  return state;
}
}  // namespace

namespace Transcript {
std::optional<std::string> ParseSetupVersion(std::string_view fingerprint) {
  const size_t name = fingerprint.find("\"SetupVersion\"");
  if (name == std::string_view::npos) return std::nullopt;
  const size_t colon = fingerprint.find(':', name + 14);
  if (colon == std::string_view::npos) return std::nullopt;
  const size_t open = fingerprint.find('"', colon + 1);
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = fingerprint.find('"', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(fingerprint.substr(open + 1, close - open - 1));
}

std::optional<std::string> ReadSetupVersion(const std::filesystem::path& fingerprintFile) {
  std::ifstream input(fingerprintFile, std::ios::binary);
  if (!input) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  return ParseSetupVersion(bytes);
}

std::string FormatBanner(std::string_view productName, const std::optional<std::string>& setupVersion,
                         uint32_t processId, int argc, const char* const* argv) {
  std::string arguments;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) arguments += ' ';
    arguments += argv[i] != nullptr ? argv[i] : "";
  }
  const std::string version = setupVersion && !setupVersion->empty() ? *setupVersion : "version unknown";
  return fmt::format(
      "[runtime] {} {}\n[runtime] process transcript started\n[runtime] pid={}\n[runtime] argv={}\n", productName,
      version, processId, arguments);
}
}  // namespace Transcript

ProcessTranscriptState::~ProcessTranscriptState() {
  if (active_) {
    Shutdown();
  } else {
    RestoreStreamsAndStopPumps();
  }
}

bool ProcessTranscriptState::Start(const std::filesystem::path& file, std::string_view banner) {
  if (started_.exchange(true)) return false;
  auto sink = std::make_shared<Sink>();
  sink->file.open(file, std::ios::binary | std::ios::trunc);
  if (!sink->file) return false;
  sink_ = sink;
  active_ = true;
  path_ = file;
  {
    std::lock_guard<std::mutex> lock(sink_->mutex);
    AppendToTranscript(*sink_, banner);
  }

  FlushStandardStreams();
  int error = 0;
  output_.saved = platform::DuplicateDescriptor(platform::kStandardOutputDescriptor, &error);
  error_.saved = platform::DuplicateDescriptor(platform::kStandardErrorDescriptor, &error);
  // Every write reaches its pipe at once, so the transcript keeps each stream's order.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);

  bool running =
      InstallTranscriptPipe(&output_.pipeRead, &output_.pipeWrite, platform::kStandardOutputDescriptor) &&
      InstallTranscriptPipe(&error_.pipeRead, &error_.pipeWrite, platform::kStandardErrorDescriptor);
  if (running) {
    try {
      for (Stream* stream : {&output_, &error_}) {
        {
          std::lock_guard<std::mutex> lock(sink_->mutex);
          ++sink_->pumpsRunning;
        }
        try {
          stream->pump = std::thread(PumpTranscriptPipe, sink_, stream->pipeRead, stream->saved);
        } catch (...) {
          std::lock_guard<std::mutex> lock(sink_->mutex);
          --sink_->pumpsRunning;
          throw;
        }
      }
    } catch (const std::system_error&) {
      running = false;
    }
  }
  if (!running) {
    RestoreStreamsAndStopPumps();
    active_ = false;
    std::lock_guard<std::mutex> lock(sink_->mutex);
    sink_->file.close();
  }
  return running;
}

bool ProcessTranscriptState::RestoreStreamsAndStopPumps(std::chrono::milliseconds drainBound) {
  FlushStandardStreams();
  int error = 0;
  if (output_.saved >= 0) platform::DuplicateOnto(output_.saved, platform::kStandardOutputDescriptor, &error);
  if (error_.saved >= 0) platform::DuplicateOnto(error_.saved, platform::kStandardErrorDescriptor, &error);
  // With the last write ends closed, each pump copies what is left in its pipe and sees its end.
  platform::CloseDescriptor(&output_.pipeWrite);
  platform::CloseDescriptor(&error_.pipeWrite);

  bool drained = true;
  if (sink_ != nullptr) {
    std::unique_lock<std::mutex> lock(sink_->mutex);
    drained = sink_->pumpFinished.wait_for(lock, drainBound, [&] { return sink_->pumpsRunning == 0; });
  }
  for (Stream* stream : {&output_, &error_}) {
    if (stream->pump.joinable()) {
      if (drained) {
        stream->pump.join();
      } else {
        // Its pipe and tee descriptors stay open for it; the sink lives as long as it does.
        stream->pump.detach();
        stream->pipeRead = -1;
        stream->saved = -1;
        continue;
      }
    }
    platform::CloseDescriptor(&stream->pipeRead);
    platform::CloseDescriptor(&stream->saved);
  }
  return drained;
}

void ProcessTranscriptState::Shutdown(std::chrono::milliseconds drainBound) {
  if (!active_) return;
  RestoreStreamsAndStopPumps(drainBound);
  std::lock_guard<std::mutex> lock(sink_->mutex);
  sink_->file.write(Transcript::kEndMarker.data(), static_cast<std::streamsize>(Transcript::kEndMarker.size()));
  sink_->file.flush();
  sink_->file.close();
  active_ = false;
}

void StartProcessTranscript(int argc, char** argv) {
  ProcessTranscriptState& state = ProcessTranscript();
  if (state.Started()) return;
  std::filesystem::path file;
  std::optional<std::string> setupVersion;
  try {
    file = GetRunLogDirectory() / "console.log";
    if (const std::optional<std::filesystem::path> folder = RuntimeConfigFile::ExecutableDirectory()) {
      setupVersion = Transcript::ReadSetupVersion(*folder / "build-fingerprint.json");
    }
  } catch (const std::exception&) {
    // No user-data directory yet (a relative TORVIK_USERDATA_DIR): run without a transcript; the
    // configuration load reports the error through the fatal path.
    return;
  }
  state.Start(file, Transcript::FormatBanner(RuntimeProduct::Active().displayName, setupVersion,
                                              platform::CurrentProcessId(), argc, argv));
}

void ShutdownProcessTranscript() { ProcessTranscript().Shutdown(); }

void ShutdownProcessTranscriptWithin(std::chrono::milliseconds drainBound) { ProcessTranscript().Shutdown(drainBound); }
