// The demo without a sound device, and with one that appears while it plays: the guest's audio runs on, the open is
// tried about once a second and its failure printed once, and the device is taken when it appears.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "brackenhold_run.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace brackenhold_run;

constexpr uint32_t kBlocksToPlay = 1000;  // 3 ms each: three seconds of the guest's audio

// The demo plays its audio on until the NAND's block count has played.
void AskForBlocks(const fs::path& userData, uint32_t blocks) {
  const fs::path file = userData / "NAND" / "shared2" / "demo" / "audio_blocks.bin";
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << static_cast<char>(blocks >> 24) << static_cast<char>(blocks >> 16)
                                        << static_cast<char>(blocks >> 8) << static_cast<char>(blocks);
}

std::optional<uint64_t> Number(const std::string& text, const std::regex& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, pattern)) return std::nullopt;
  return std::stoull(match[1].str());
}

size_t CountLines(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    if (text.substr(start, end - start).find(part) != std::string::npos) ++count;
    start = end + 1;
  }
  return count;
}

// The open attempts of a run: the first failure, then those the reports count.
uint64_t OpenAttempts(const std::string& errors) {
  uint64_t attempts = errors.find("[audio] SDL_") != std::string::npos ? 1 : 0;
  const std::regex report(R"(still no audio device: (\d+) more open attempts? failed)");
  for (std::sregex_iterator it(errors.begin(), errors.end(), report), end; it != end; ++it) {
    attempts += std::stoull((*it)[1].str());
  }
  return attempts;
}

struct NoDevice {
  const char* name;
  std::string environment;
};

// Each run plays three seconds of the guest's audio with every frame's callbacks and ends as it should. Its log
// and its standard error hold the first failure whole (with the sound library's own lines for that one attempt),
// the replacements' failure lines and one count: a handful, not a line per attempt; the attempts are about one a
// second of the run.
TEST_F(BrackenholdRunTest, WithoutASoundDeviceTheDemoPlaysOnTryingTheDeviceAboutOnceASecond) {
  const NoDevice cases[] = {
      {"ALSA without its device", "SDL_AUDIODRIVER=alsa AUDIODEV=brackenhold_no_such_device"},
      {"a driver that does not exist", "SDL_AUDIODRIVER=brackenhold_no_such_driver"},
  };
  for (const NoDevice& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(userData_ / "Logs");
    AskForBlocks(userData_, kBlocksToPlay);
    const auto started = std::chrono::steady_clock::now();
    const ChildRun run = StartDemo(c.environment);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("[runtime] func_80006310 => 0x2a (42)\n"));
    const std::optional<uint64_t> blocks = Number(run.output, std::regex(R"(Demo: (\d+) audio blocks played)"));
    ASSERT_TRUE(blocks.has_value()) << run.output;
    EXPECT_GE(*blocks, kBlocksToPlay);
    const std::string transcript = run.File("console.log");
    for (const std::string* text : {&run.errors, &transcript}) {
      EXPECT_LE(CountLines(*text, "[audio] "), 10u) << *text;
      EXPECT_EQ(CountLines(*text, "[audio] SDL_"), 1u) << *text;
      // alsa-lib prints a few lines of its own for a failed open: for the first attempt only.
      EXPECT_LE(CountLines(*text, "ALSA lib "), 10u) << *text;
    }
    const uint64_t attempts = OpenAttempts(run.errors);
    EXPECT_GE(attempts, 3u) << run.errors;
    EXPECT_LE(static_cast<double>(attempts), std::ceil(seconds) + 1) << run.errors;
  }
}

// SDL's disk driver cannot open its file until the test makes the file's folder, as soon as the first failure is
// printed: the next attempt, within a second, opens it, the return is said once, and the rest of the mix (the
// looping voice on the left alone by then) reaches the file.
TEST_F(BrackenholdRunTest, ASoundDeviceThatAppearsWhileTheDemoPlaysIsTakenWithinASecond) {
  const fs::path later = userData_ / "later";
  const fs::path pcm = later / "audio.raw";
  AskForBlocks(userData_, kBlocksToPlay);
  const std::string makeFolder =
      "sh -c 'while kill -0 \"$2\" 2>/dev/null && ! grep -qs \"SDL_OpenAudioDeviceStream failed\" \"$0\"; do "
      "sleep 0.02; done; mkdir \"$1\"' '" + (userData_ / "errors.txt").string() + "' '" + later.string() + "'";
  const ChildRun run = StartDemo("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + pcm.string() + "'", "", makeFolder);
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("[runtime] func_80006310 => 0x2a (42)\n"));
  // The first attempt failed; the one a second later found the folder (two, when the test's check came late).
  const std::optional<uint64_t> failed =
      Number(run.errors, std::regex(R"(\[audio\] audio device opened after (\d+) failed attempts?; sound resumes)"));
  ASSERT_TRUE(failed.has_value()) << run.output;
  EXPECT_LE(*failed, 2u) << run.output;
  EXPECT_EQ(CountLines(run.errors, "audio device opened after"), 1u);
  const std::string bytes = ReadFile(pcm);
  size_t heard = 0;
  std::string wrong;
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    int16_t left;
    int16_t right;
    std::memcpy(&left, bytes.data() + at, 2);
    std::memcpy(&right, bytes.data() + at + 2, 2);
    if (left == 0 && right == 0) continue;  // the device's own silence
    ++heard;
    const bool loop = right == 0 && left >= 6000 && left < 6000 + 64 * 50 && (left - 6000) % 50 == 0;
    if (!loop && wrong.empty()) {
      wrong = "frame " + std::to_string(at / 4) + ": " + std::to_string(left) + "," + std::to_string(right);
    }
  }
  // A second of the mix at least, of the three the demo plays.
  EXPECT_GE(heard, 32000u) << run.output;
  EXPECT_EQ(wrong, "");
}
}  // namespace
