// The demo's report threads printing while the runtime dumps the registers of their warnings: every line of the
// console and of console.log is one line, with one prefix, and none is lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "brackenhold_run.h"
#include "support/substring_count.h"

namespace {
namespace fs = std::filesystem;
using namespace brackenhold_run;

constexpr uint32_t kLinesPerThread = 256;

// The tags that start the program's lines. The renderer's lines begin "[tessera] [<level>] [<module>] ", so its
// tag is "[tessera] [" and its module name may repeat "tessera".
constexpr std::string_view kLineTags[] = {
    "[OSReport] ", "[runtime] ", "[runtime-config] ", "[tessera] [", "[nand] ",     "[audio] ",     "[os] ",
    "[gx] ",       "[dvd] ",     "[vi] ",            "[memory] ",   "[wiimote] ",  "[quenbrisk] ", "[sdl] ",
    "[net] ",
};

// The first line of `text` that holds a tag after its start, or "".
std::string LineWithTwoPrefixes(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line(text.data() + start, end - start);
    for (std::string_view tag : kLineTags) {
      if (line.find(tag, 1) != std::string_view::npos) return std::string(line);
    }
    start = end + 1;
  }
  return "";
}

TEST_F(BrackenholdRunTest, NoLineOfTheConsoleOrTheTranscriptHoldsTwoLinesWhileThreadsReport) {
  const fs::path linesFile = userData_ / "NAND" / "shared2" / "demo" / "report_lines.bin";
  fs::create_directories(linesFile.parent_path());
  std::ofstream(linesFile, std::ios::binary) << '\0' << '\0' << static_cast<char>(kLinesPerThread >> 8)
                                             << static_cast<char>(kLinesPerThread & 0xFF);
  const ChildRun run = StartDemo(WithinSeconds(300));
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string output = run.console.substr(0, run.console.size() - run.errors.size());
  const std::string transcript = run.File("console.log");
  for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"standard output", output},
                                   {"standard error", run.errors},
                                   {"console.log", transcript}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LineWithTwoPrefixes(text), "");
  }
  // Every report line of both threads, whole, once on the console and once in the file; the first eight distinct
  // warnings have their register dumps.
  for (uint32_t thread = 1; thread <= 2; ++thread) {
    for (uint32_t line = 0; line < kLinesPerThread; ++line) {
      const std::string report = "\n[OSReport] Demo: report thread " + std::to_string(thread) + " line " +
                                 std::to_string(line) + (line % 8 == 7 ? " Warning: a sample warning\n" : "\n");
      ASSERT_EQ(CountOf(output, report), 1) << report;
      ASSERT_EQ(CountOf(transcript, report), 1) << report;
    }
  }
  EXPECT_EQ(CountOf(run.errors, "\n[runtime] Guest refs: pc=0x80006C00<func_80006C00>"), 8);
  EXPECT_EQ(CountOf(transcript, "\n[runtime] Guest refs: pc=0x80006C00<func_80006C00>"), 8);
  EXPECT_EQ(CountOf(run.errors, "\n[runtime] func_80006310 => 0x2a (42)\n"), 1);
}
}  // namespace
