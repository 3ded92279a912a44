// Settings on their way to Config.toml: queued by the game's thread, written together by a thread of their own, so
// that however large the file is the game does not wait for it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "config/config_setting_edit.h"

namespace RuntimeConfigFile {
// The settings waiting to be written and the thread that writes them; a later value of a waiting key replaces the
// earlier one, and everything waiting for a file when the thread wakes is written in one go.
class SettingsWriteBack {
 public:
  // Writes one batch into the file; true when it was all written.
  using Write = std::function<bool(const std::filesystem::path& file, const std::vector<Setting>& settings)>;

  explicit SettingsWriteBack(Write write) : write_(std::move(write)) {}
  // Writes what still waits.
  ~SettingsWriteBack() { Stop(); }
  SettingsWriteBack(const SettingsWriteBack&) = delete;
  SettingsWriteBack& operator=(const SettingsWriteBack&) = delete;

  // Starts the thread on the first call.
  void Queue(const std::filesystem::path& file, const std::vector<Setting>& settings);
  // Returns once everything queued before the call is written (holds notwithstanding); true when every write since
  // the last Flush succeeded.
  bool Flush();
  // Writes what waits and ends the thread; later settings start it again. In a process forked from the one that
  // started the thread it does nothing: the thread is not there, and what waits is the parent's to write.
  void Stop();

  // While one lives, what is queued waits for its end, so that the settings of one moment are written together.
  class Hold {
   public:
    explicit Hold(SettingsWriteBack& writeBack);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    SettingsWriteBack& writeBack_;
  };

 private:
  struct Batch {
    std::filesystem::path file;
    std::vector<Setting> settings;
  };

  void Run();
  bool Ready() const { return !pending_.empty() && (holds_ == 0 || flushes_ > 0 || stopping_); }
  // A child forked after the thread started has its state but not the thread (nor, perhaps, a free mutex).
  bool Forked() const;

  Write write_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::vector<Batch> pending_;
  uint64_t queued_ = 0;       // calls of Queue so far
  uint64_t writtenUpTo_ = 0;  // of those, the settings written (or failed)
  int holds_ = 0;
  int flushes_ = 0;
  bool stopping_ = false;
  bool failed_ = false;
  std::thread thread_;
  std::atomic<uint32_t> owner_{0};  // the process that started the thread
};

// The process's settings, queued for the file ResolveConfigPath names now; the snapshot is not touched. Each is
// checked first (names of bare-key characters, a value on one line): false, with a line saying why, when one is
// refused (the others are queued). A failed write is reported by the writing thread with a line on standard error.
bool WriteSetting(std::string_view section, std::string_view key, std::string_view valueText);
bool WriteSettings(std::string_view section, const std::vector<std::pair<std::string_view, std::string>>& settings);
// Every setting queued so far is in its file when it returns: the runtime's ends call it, and an exit handler
// writes what still waits at the exits that run those handlers. True when every write since the last call
// succeeded.
bool FlushSettings();
// The settings of one moment (a window placement's size and position) wait for each other.
class SettingsMoment {
 public:
  SettingsMoment();
  SettingsMoment(const SettingsMoment&) = delete;
  SettingsMoment& operator=(const SettingsMoment&) = delete;

 private:
  SettingsWriteBack::Hold hold_;
};
}  // namespace RuntimeConfigFile
