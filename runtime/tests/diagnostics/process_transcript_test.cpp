// The transcript: banner, the bytes of both streams, the end marker, and an exit that skips shutdown.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "diagnostics/process_transcript.h"
#include "platform/standard_streams.h"
#include "support/death_test_style.h"
#include "support/temp_folder.h"

namespace {
using test_support::ReadFile;
using test_support::TempFolder;

TEST(SetupVersion, IsTheFirstQuotedTextAfterTheKeysColon) {
  const struct {
    const char* json;
    std::optional<std::string> version;
  } cases[] = {
      {"{\"SetupVersion\": \"1.4.2\", \"Other\": \"x\"}", "1.4.2"},
      {"{\"Name\": \"n\",\n  \"SetupVersion\" :\n \"2.0-rc1\"}", "2.0-rc1"},
      {"{\"SetupVersion\": \"a\\\"b\"}", "a\\"},
      {"{\"SetupVersion\": \"\"}", ""},
      {"{\"SetupVersion\" 1}", std::nullopt},
      {"{\"SetupVersion\": 7}", std::nullopt},
      {"{\"SetupVersion\": \"open", std::nullopt},
      {"{SetupVersion: \"1\"}", std::nullopt},
      {"short", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Transcript::ParseSetupVersion(c.json), c.version) << c.json;
  EXPECT_EQ(Transcript::ReadSetupVersion("/nonexistent/build-fingerprint.json"), std::nullopt);
}

TEST(TranscriptBanner, HasFourLines) {
  const char* argv[] = {"/opt/game/Brackenhold", "two words", "x"};
  EXPECT_EQ(Transcript::FormatBanner("Lanternfall", std::string("1.4.2"), 99, 3, argv),
            "[runtime] Lanternfall 1.4.2\n[runtime] process transcript started\n[runtime] pid=99\n"
            "[runtime] argv=/opt/game/Brackenhold two words x\n");
  EXPECT_EQ(Transcript::FormatBanner("Lanternfall", std::string(""), 1, 1, argv).substr(0, 38),
            "[runtime] Lanternfall version unknown\n");
  EXPECT_EQ(Transcript::FormatBanner("Lanternfall", std::nullopt, 1, 1, argv).substr(0, 38),
            "[runtime] Lanternfall version unknown\n");
}

TEST(ProcessTranscript, CopiesBothStreamsAndStillReachesTheConsole) {
  TempFolder temp;
  const std::filesystem::path file = temp / "console.log";
  const std::string outBytes("stdout \x01\x00 bytes\r\n", 17);
  testing::internal::CaptureStdout();
  {
    ProcessTranscriptState transcript;
    ASSERT_TRUE(transcript.Start(file, "BANNER\n"));
    EXPECT_FALSE(transcript.Start(file, "again\n")) << "once per instance";
    std::fwrite(outBytes.data(), 1, outBytes.size(), stdout);
    // One insertion is one write: a line written in pieces may have the other stream's chunks between them.
    std::cout << "from the stream 42\n";
    std::fputs("on stderr\n", stderr);
    platform::WriteDescriptor(platform::kStandardErrorDescriptor, "raw descriptor\n", 15);
    transcript.Shutdown();
    EXPECT_FALSE(transcript.Active());
    std::fputs("after shutdown\n", stdout);
    std::fflush(stdout);
  }
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console, outBytes + "from the stream 42\nafter shutdown\n");

  const std::string text = ReadFile(file);
  EXPECT_EQ(text.rfind("BANNER\n", 0), 0u) << "the banner comes first and only in the file";
  // Each stream keeps its own order; the two pumps may interleave their chunks.
  const auto inOrder = [&text](const std::string& first, const std::string& second) {
    const size_t at = text.find(first);
    return at != std::string::npos && text.find(second, at + first.size()) != std::string::npos;
  };
  EXPECT_TRUE(inOrder(outBytes, "from the stream 42\n")) << text;
  EXPECT_TRUE(inOrder("on stderr\n", "raw descriptor\n")) << text;
  ASSERT_GE(text.size(), Transcript::kEndMarker.size());
  EXPECT_EQ(text.substr(text.size() - Transcript::kEndMarker.size()), Transcript::kEndMarker);
  EXPECT_EQ(text.find("after shutdown"), std::string::npos);
}

// A line that reaches its pipe in pieces stays whole in the file and on the console, whatever the other stream writes
// meanwhile; a last line without its newline is kept at shutdown, ended in the file before the other stream's next
// line. The pauses give the pump time to read each piece alone.
TEST(ProcessTranscript, ALineWrittenInPiecesStaysWholeWhileTheOtherStreamWrites) {
  TempFolder temp;
  const std::filesystem::path file = temp / "console.log";
  const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
  testing::internal::CaptureStdout();
  {
    ProcessTranscriptState transcript;
    ASSERT_TRUE(transcript.Start(file, "BANNER\n"));
    platform::WriteDescriptor(platform::kStandardOutputDescriptor, "[out] first half, ", 18);
    pause();
    platform::WriteDescriptor(platform::kStandardErrorDescriptor, "[err] a whole line\n", 19);
    pause();
    platform::WriteDescriptor(platform::kStandardOutputDescriptor, "second half\n[out] a tail", 24);
    pause();
    platform::WriteDescriptor(platform::kStandardErrorDescriptor, "[err] another\n", 14);
    transcript.Shutdown();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[out] first half, second half\n[out] a tail");
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("\n[out] first half, second half\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[err] a whole line\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[err] another\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[out] a tail\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - Transcript::kEndMarker.size()), Transcript::kEndMarker);
}

// More output than the bound: the file keeps the whole lines that fit, then one line saying where it stopped, then
// the end marker; the console gets every byte.
TEST(ProcessTranscript, TheFileStopsAtItsBoundWithALineSayingSoWhileTheConsoleGetsEverything) {
  TempFolder temp;
  const std::filesystem::path file = temp / "console.log";
  std::string block;
  for (int line = 0; block.size() < (1u << 20); ++line) block += fmt::format("output line {:07} of a long run\n", line);
  const uint64_t blocks = Transcript::kMaxBytes / block.size() + 2;
  testing::internal::CaptureStdout();
  {
    ProcessTranscriptState transcript;
    ASSERT_TRUE(transcript.Start(file, "BANNER\n"));
    for (uint64_t i = 0; i < blocks; ++i) std::fwrite(block.data(), 1, block.size(), stdout);
    transcript.Shutdown();
  }
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console.size(), blocks * block.size());

  const std::string text = ReadFile(file);
  const std::string notice =
      "[runtime] console.log stops here, at its bound of 32 MiB; the rest of this run's output went to the console "
      "only\n";
  const size_t at = text.find(notice);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.find(notice, at + 1), std::string::npos);
  EXPECT_LE(at, Transcript::kMaxBytes);
  EXPECT_GT(at, Transcript::kMaxBytes - block.size());
  EXPECT_EQ(text.rfind("BANNER\n", 0), 0u);
  EXPECT_EQ(text[at - 1], '\n') << "only whole lines before the notice";
  EXPECT_EQ(text.substr(at + notice.size()), Transcript::kEndMarker);
}

TEST(ProcessTranscript, AFileThatCannotBeCreatedLeavesTheStreamsAlone) {
  TempFolder temp;
  ProcessTranscriptState transcript;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(transcript.Start(temp / "missing/console.log", "BANNER\n"));
  std::fputs("plain\n", stdout);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain\n");
  EXPECT_FALSE(transcript.Active());
  transcript.Shutdown();
}

std::string LastLine(const std::string& text) {
  const size_t end = text.size() - (text.empty() || text.back() != '\n' ? 0 : 1);
  const size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// The exits below run in a fresh child ("threadsafe": a fork would take over the render threads' state and crash in
// their exit handlers), which runs the test again from its start: the child writes into the parent's folder, named
// in the environment.
constexpr char kParentFolder[] = "BRACKENHOLD_TRANSCRIPT_TEST_FOLDER";

class ParentFolder {
 public:
  ParentFolder() {
    if (testing::internal::InDeathTestChild()) {
      path_ = std::getenv(kParentFolder);
      return;
    }
    own_.emplace();
    path_ = own_->path();
    named_.emplace(kParentFolder, path_.string());
  }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::optional<TempFolder> own_;
  std::optional<test_support::ScopedEnvironment> named_;
  std::filesystem::path path_;
};

TEST(ProcessTranscript, AnExitWithoutShutdownKeepsItsCodeAndEndsTheFile) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  const ParentFolder temp;
  const std::filesystem::path file = temp / "console.log";
  EXPECT_EXIT(
      {
        static ProcessTranscriptState transcript;
        if (!transcript.Start(file, "BANNER\n")) std::_Exit(2);
        std::puts("last words");
        std::exit(3);
      },
      testing::ExitedWithCode(3), "");
  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("last words\n"), std::string::npos);
  EXPECT_EQ(LastLine(text), "[runtime] process transcript ended");
}

TEST(ProcessTranscript, APipeHeldOpenElsewhereDoesNotHangTheExit) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  const ParentFolder temp;
  const std::filesystem::path file = temp / "console.log";
  EXPECT_EXIT(
      {
        static ProcessTranscriptState transcript;
        if (!transcript.Start(file, "BANNER\n")) std::_Exit(2);
        // As a child process that inherited the redirected output would: the pump never sees the end.
        int error = 0;
        platform::DuplicateDescriptor(platform::kStandardOutputDescriptor, &error);
        std::puts("still copied");
        std::exit(4);
      },
      testing::ExitedWithCode(4), "");
  EXPECT_NE(ReadFile(file).find("still copied\n"), std::string::npos);
}

[[noreturn]] void RunProcessWideTranscript(const std::filesystem::path& userData) {
  setenv("TORVIK_USERDATA_DIR", userData.c_str(), 1);
  char program[] = "Brackenhold";
  char argument[] = "two words";
  char* argv[] = {program, argument, nullptr};
  StartProcessTranscript(2, argv);
  std::fputs("hello transcript\n", stderr);
  ShutdownProcessTranscript();
  std::exit(std::filesystem::exists("relative/dir") ? 1 : 0);
}

// The run-log folder is chosen once a process, so the transcript starts in a fresh child.
TEST(ProcessTranscript, TheProcessWideTranscriptLivesInTheRunLogFolder) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  const ParentFolder temp;
  EXPECT_EXIT(RunProcessWideTranscript(temp.path()), testing::ExitedWithCode(0), "hello transcript");
  std::vector<std::filesystem::path> runs;
  for (const auto& entry : std::filesystem::directory_iterator(temp / "Logs")) runs.push_back(entry.path());
  ASSERT_EQ(runs.size(), 1u);
  const std::string name = runs[0].filename().string();
  EXPECT_EQ(name.rfind("base_", 0), 0u);
  EXPECT_NE(name.find("_pid"), std::string::npos);
  const std::vector<std::string> lines = test_support::SplitLines(ReadFile(runs[0] / "console.log"));
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "[runtime] Lanternfall version unknown");
  EXPECT_EQ(lines[1], "[runtime] process transcript started");
  EXPECT_EQ(lines[2], "[runtime] pid=" + name.substr(name.find("_pid") + 4));
  EXPECT_EQ(lines[3], "[runtime] argv=Brackenhold two words");
  EXPECT_EQ(lines[4], "hello transcript");
  EXPECT_EQ(lines.back(), "[runtime] process transcript ended");
}

TEST(ProcessTranscript, ARelativeUserDataDirectoryMeansNoTranscript) {
  const test_support::ScopedDeathTestStyle deathTestStyle("threadsafe");
  // Nothing is created and nothing escapes: the configuration load reports the error later.
  EXPECT_EXIT(RunProcessWideTranscript("relative/dir"), testing::ExitedWithCode(0), "hello transcript");
}
}  // namespace
