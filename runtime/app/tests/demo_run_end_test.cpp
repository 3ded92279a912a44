// The end of a demo run through the window-close path, by a replayed tape's end or by the window closed through the
// X server: its last lines reach both the console and console.log, and the transcript's end marker follows them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brackenhold_run.h"

namespace {
namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using namespace brackenhold_run;

constexpr const char* kEndMarker = "\n[runtime] process transcript ended\n";

size_t LineEnds(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// A recorded tape cut to its first `batches` records (the header, then records of a length, a checksum and the
// batch), then the end marker.
std::string CutTape(const std::string& tape, size_t batches) {
  size_t at = 8 + 4 + 32;
  for (size_t record = 0; record < batches && at + 8 <= tape.size(); ++record) {
    uint32_t length = 0;
    for (size_t i = 0; i < 4; ++i) length = length << 8 | static_cast<uint8_t>(tape[at + i]);
    at += 8 + length;
  }
  return tape.substr(0, std::min(at, tape.size())) + std::string(8, '\0');
}

struct RunEnd {
  const char* name;
  size_t batches;    // the tape replayed, cut to this many
  bool closeWindow;  // closed through the X server as soon as it shows
  std::vector<std::string> lastLines;
};

// The transcript holds the banner's four lines, every line the console got before the exit and the end marker's two
// line ends: lines of the two streams may interleave in the file, but none is missing.
TEST_F(BrackenholdRunTest, TheLastLinesOfARunEndedByItsTapeOrItsWindowReachTheConsoleAndTheTranscript) {
  const fs::path tape = userData_ / "demo.tape";
  const ChildRun recorded = StartDemo("TORVIK_INPUT_RECORD='" + tape.string() + "'");
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_EQ(recorded.exitCode, 0) << recorded.output;
  const fs::path solver = tape.string() + ".solver";
  const std::string whole = ReadFile(tape);
  const std::string checkpoints = ReadFile(solver);
  const RunEnd ends[] = {
      {"a tape cut two batches short", 18, false,
       {"[quenbrisk] motion input playback completed\n", "[quenbrisk] MotionPlus comparison: 0 differing batches\n",
        "[quenbrisk] motion tape closed after 18 batches\n"}},
      {"the window closed through the X server", 20, true, {"[quenbrisk] motion tape closed after "}},
  };
  for (const RunEnd& end : ends) {
    SCOPED_TRACE(end.name);
    std::ofstream(tape, std::ios::binary | std::ios::trunc) << CutTape(whole, end.batches);
    // The MotionPlus checkpoints of those batches: the magic, then a sequence and a hash for each.
    std::ofstream(solver, std::ios::binary | std::ios::trunc) << checkpoints.substr(0, 8 + 16 * end.batches);
    fs::remove_all(userData_ / "Logs");
    const std::string close = end.closeWindow ? std::string("'") + X11_WINDOW_CLOSE + "'" : "";
    const ChildRun run = Start(BRACKENHOLD_EXE, "", "", "TORVIK_INPUT_REPLAY='" + tape.string() + "'", close);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string transcript = run.File("console.log");
    for (const std::string& line : end.lastLines) {
      EXPECT_THAT(run.console, HasSubstr(line));
      EXPECT_THAT(transcript, HasSubstr(line));
    }
    EXPECT_THAT(transcript, EndsWith(kEndMarker));
    // The pipeline prewarm reports from its own thread, which may finish after the exit has ended the transcript.
    const char* prewarm = "Pipeline prewarm finished";
    const size_t lateLines =
        run.console.find(prewarm) != std::string::npos && transcript.find(prewarm) == std::string::npos ? 1 : 0;
    EXPECT_EQ(LineEnds(transcript), 4 + LineEnds(run.console) - lateLines + 2)
        << run.console << "\n----\n"
        << transcript;
  }
}
}  // namespace
