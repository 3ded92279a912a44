// The settings write-back: the queue never waits for a write, a later value of a waiting key wins, the settings of
// one moment are one write, a flush and a stop write whatever waits, and a forked child writes its own at once.
#include "config/settings_write_back.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "support/death_test_style.h"
#include "support/forked_child.h"
#include "support/temp_folder.h"

namespace {
using RuntimeConfigFile::Setting;
using RuntimeConfigFile::SettingsWriteBack;
using namespace std::chrono_literals;

// Far longer than any write here takes: only a write that never comes waits this long.
constexpr auto kDeadline = 60s;

// The batches a write-back gave its writer, each as "section.key=value" texts.
class Recorder {
 public:
  bool Write(const std::filesystem::path& file, const std::vector<Setting>& settings) {
    std::vector<std::string> batch{file.string()};
    for (const Setting& setting : settings) {
      batch.push_back(setting.section + "." + setting.key + "=" + setting.valueText);
    }
    std::lock_guard lock(mutex_);
    batches_.push_back(std::move(batch));
    return succeed_;
  }
  std::vector<std::vector<std::string>> Batches() {
    std::lock_guard lock(mutex_);
    return batches_;
  }
  void Fail() { succeed_ = false; }

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::string>> batches_;
  bool succeed_ = true;
};

std::vector<Setting> Size(uint32_t width, uint32_t height) {
  return {{"video", "window_width", std::to_string(width)}, {"video", "window_height", std::to_string(height)}};
}

TEST(SettingsWriteBack, QueueingNeverWaitsForAWriteAndTheLaterValueWins) {
  Recorder recorder;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool first = true;
  SettingsWriteBack writeBack([&](const std::filesystem::path& file, const std::vector<Setting>& settings) {
    if (std::exchange(first, false)) {
      entered.set_value();
      if (released.wait_for(kDeadline) != std::future_status::ready) return false;
    }
    return recorder.Write(file, settings);
  });
  writeBack.Queue("a.toml", Size(800, 600));
  ASSERT_EQ(entered.get_future().wait_for(kDeadline), std::future_status::ready);
  // The first write is held up: these return all the same, and wait as one batch.
  writeBack.Queue("a.toml", Size(1000, 700));
  writeBack.Queue("a.toml", {{"video", "window_x", "5"}});
  writeBack.Queue("a.toml", Size(1280, 720));
  writeBack.Queue("b.toml", {{"audio", "muted", "true"}});
  release.set_value();
  EXPECT_TRUE(writeBack.Flush());
  EXPECT_EQ(recorder.Batches(),
            (std::vector<std::vector<std::string>>{
                {"a.toml", "video.window_width=800", "video.window_height=600"},
                {"a.toml", "video.window_width=1280", "video.window_height=720", "video.window_x=5"},
                {"b.toml", "audio.muted=true"}}));
}

TEST(SettingsWriteBack, TheSettingsOfOneMomentAreOneWrite) {
  Recorder recorder;
  SettingsWriteBack writeBack([&](const auto& file, const auto& settings) { return recorder.Write(file, settings); });
  {
    const SettingsWriteBack::Hold moment(writeBack);
    writeBack.Queue("a.toml", Size(1000, 600));
    writeBack.Queue("a.toml", {{"video", "window_x", "37"}, {"video", "window_y", "45"}});
  }
  EXPECT_TRUE(writeBack.Flush());
  EXPECT_EQ(recorder.Batches(), (std::vector<std::vector<std::string>>{
                                    {"a.toml", "video.window_width=1000", "video.window_height=600",
                                     "video.window_x=37", "video.window_y=45"}}));
}

// The window closed during an event pump: the exit's flush inside the pump's moment writes at once.
TEST(SettingsWriteBack, AFlushOrAStopWritesWhatAMomentHolds) {
  Recorder recorder;
  SettingsWriteBack writeBack([&](const auto& file, const auto& settings) { return recorder.Write(file, settings); });
  {
    const SettingsWriteBack::Hold moment(writeBack);
    writeBack.Queue("a.toml", Size(1000, 600));
    EXPECT_TRUE(writeBack.Flush());
    EXPECT_EQ(recorder.Batches().size(), 1u);
    writeBack.Queue("a.toml", {{"video", "window_x", "37"}});
    writeBack.Stop();
    EXPECT_EQ(recorder.Batches().size(), 2u);
  }
  writeBack.Queue("a.toml", {{"video", "window_y", "45"}});
  EXPECT_TRUE(writeBack.Flush()) << "a setting after a stop starts the thread again";
  EXPECT_EQ(recorder.Batches().size(), 3u);
  EXPECT_TRUE(writeBack.Flush()) << "nothing waits";
}

TEST(SettingsWriteBack, AFlushReportsAFailedWriteOnce) {
  Recorder recorder;
  SettingsWriteBack writeBack([&](const auto& file, const auto& settings) { return recorder.Write(file, settings); });
  recorder.Fail();
  writeBack.Queue("a.toml", Size(1000, 600));
  EXPECT_FALSE(writeBack.Flush());
  EXPECT_TRUE(writeBack.Flush());
}

// A child forked while the thread runs has no such thread: its settings are written by itself, and neither a
// flush nor the exit waits for the parent's thread. 0 when the file holds the parent's batch and then the child's.
int ForkWhileTheThreadRuns() {
  test_support::TempFolder folder;
  const std::filesystem::path written = folder / "written.txt";
  SettingsWriteBack writeBack([&](const std::filesystem::path& file, const std::vector<Setting>& settings) {
    std::ofstream(written, std::ios::app) << file.string() << " " << settings.size() << "\n";
    return true;
  });
  writeBack.Queue("parent.toml", Size(800, 600));
  if (!writeBack.Flush()) return 2;
  const int status = test_support::RunInForkedChild([&] {
    const SettingsWriteBack::Hold moment(writeBack);
    writeBack.Queue("child.toml", Size(1000, 600));
    writeBack.Flush();
    writeBack.Stop();
  });
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 3;
  const std::string text = test_support::ReadFile(written);
  if (text == "parent.toml 2\nchild.toml 2\n") return 0;
  std::fprintf(stderr, "written:\n%s", text.c_str());
  return 4;
}

// The fork happens in the fresh process of a death test, which holds no thread an earlier test left for the
// child's exit to trip on.
TEST(SettingsWriteBackDeathTest, AForkedChildWritesItsOwnSettingsAtOnce) {
  const test_support::ScopedDeathTestStyle style("threadsafe");
  EXPECT_EXIT(std::_Exit(ForkWhileTheThreadRuns()), testing::ExitedWithCode(0), "");
}
}  // namespace
