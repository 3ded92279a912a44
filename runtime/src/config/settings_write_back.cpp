// The write-back thread of the settings, and the process's queue in front of Config.toml.
#include "config/settings_write_back.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "config/config_paths.h"
#include "config/config_writer.h"
#include "platform/process_info.h"

namespace RuntimeConfigFile {
// Settings pass from the calling thread to one writing thread through pending_, which mutex_
// guards together with the counters and flags. Queue merges them in and starts the thread when
// none runs; Run swaps the whole list out, writes it unlocked and publishes how far it got, which
// is what Flush waits for. Holds delay a write until they end, unless a Flush or Stop overrides
// them. The free functions feed one process-wide instance.
bool SettingsWriteBack::Forked() const {
  const uint32_t owner = owner_.load();
  return owner != 0 && owner != platform::CurrentProcessId();
}

void SettingsWriteBack::Queue(const std::filesystem::path& file, const std::vector<Setting>& settings) {
  if (settings.empty()) return;
  if (Forked()) {
    write_(file, settings);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    auto batch = std::find_if(pending_.begin(), pending_.end(), [&file](const Batch& b) { return b.file == file; });
    // One batch per file, so settings for different files never mix and a file queued again joins
    // its waiting batch.
    if (batch == pending_.end()) batch = pending_.insert(pending_.end(), Batch{file, {}});
    for (const Setting& setting : settings) MergeSetting(batch->settings, setting);
    ++queued_;
    if (!thread_.joinable()) {
      owner_ = platform::CurrentProcessId();
      thread_ = std::thread(&SettingsWriteBack::Run, this);
    }
  }
  wake_.notify_one();
}

bool SettingsWriteBack::Flush() {
  if (Forked()) return true;
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) return true;
  // Later calls of Queue don't prolong the wait: with queued_ at 5 it ends once writtenUpTo_
  // reaches 5, even if a sixth call has arrived.
  const uint64_t target = queued_;
  ++flushes_;
  wake_.notify_one();
  written_.wait(lock, [&] { return writtenUpTo_ >= target; });
  --flushes_;
  const bool succeeded = !failed_;
  failed_ = false;
  return succeeded;
}

void SettingsWriteBack::Stop() {
  if (Forked() || !thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  std::lock_guard lock(mutex_);
  stopping_ = false;
}

void SettingsWriteBack::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || Ready(); });
    // Ready needs something pending, so an empty list here means stopping_ woke the thread. When
    // settings still wait at a stop, they are written first and the next round returns.
    if (pending_.empty()) return;
    std::vector<Batch> batches;
    batches.swap(pending_);
    // Taken before unlocking, since Queue may run during the write. If it raises queued_ from 3 to
    // 4 meanwhile, only 3 is published and a Flush waiting for 4 goes on waiting.
    const uint64_t upTo = queued_;
    lock.unlock();
    bool written = true;
    for (const Batch& batch : batches) {
      try {
        // The call stands left of && so that a batch is still written after an earlier one failed.
        written = write_(batch.file, batch.settings) && written;
      } catch (const std::exception& error) {
        std::fprintf(stderr, "[runtime-config] Unable to write settings: %s\n", error.what());
        written = false;
      }
    }
    lock.lock();
    failed_ = failed_ || !written;
    // Advances after a failure too, or Flush would wait forever; failed_ carries the outcome.
    writtenUpTo_ = upTo;
    written_.notify_all();
  }
}

SettingsWriteBack::Hold::Hold(SettingsWriteBack& writeBack) : writeBack_(writeBack) {
  if (writeBack_.Forked()) return;
  std::lock_guard lock(writeBack_.mutex_);
  ++writeBack_.holds_;
}

SettingsWriteBack::Hold::~Hold() {
  if (writeBack_.Forked()) return;
  {
    std::lock_guard lock(writeBack_.mutex_);
    --writeBack_.holds_;
  }
  writeBack_.wake_.notify_one();
}

namespace {
void StopAtExit();

// Never destroyed: the exit handler writes what waits while everything the writing thread uses is still there.
SettingsWriteBack& ProcessWriteBack() {
  static SettingsWriteBack* const writeBack = [] {
    auto* created = new SettingsWriteBack(&WriteSettingsAt);
    std::atexit(&StopAtExit);
    return created;
  }();
  return *writeBack;
}

void StopAtExit() { ProcessWriteBack().Stop(); }
}  // namespace

bool WriteSettings(std::string_view section, const std::vector<std::pair<std::string_view, std::string>>& settings) {
  std::vector<Setting> checked;
  for (const auto& [key, valueText] : settings) {
    std::optional<Setting> setting = CheckedSetting(section, key, valueText);
    if (setting) checked.push_back(std::move(*setting));
  }
  std::filesystem::path file;
  try {
    file = ResolveConfigPath();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[runtime-config] Unable to write settings: %s\n", error.what());
    return false;
  }
  ProcessWriteBack().Queue(file, checked);
  return checked.size() == settings.size();
}

bool WriteSetting(std::string_view section, std::string_view key, std::string_view valueText) {
  return WriteSettings(section, {{key, std::string(valueText)}});
}

bool FlushSettings() { return ProcessWriteBack().Flush(); }

SettingsMoment::SettingsMoment() : hold_(ProcessWriteBack()) {}
}  // namespace RuntimeConfigFile
