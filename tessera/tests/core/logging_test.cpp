/*
 * Tests which log lines are delivered, how they read on standard error and how a fatal line ends
 * the process. Most tests watch a captured sink or the formatted text directly. The fatal ones run
 * as death tests, since the call aborts and would otherwise take the whole test run with it.
 */
#include "tessera/core/logging.h"

#include <gtest/gtest.h>

#include "log_capture.h"

namespace tessera {
namespace {
constexpr Module Log{"tessera::test"};

struct ThresholdCase {
  TesseraLogLevel minimum;
  bool infoDelivered;
  bool warningDelivered;
  bool errorDelivered;
};

class LogThresholdTest : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(LogThresholdTest, DeliversOnlyLinesAtOrAboveTheMinimum) {
  const ThresholdCase& c = GetParam();
  testing::ScopedLogCapture capture(c.minimum);
  Log.info("info {}", 1);
  Log.warn("warning {}", 2);
  Log.error("error {}", 3);
  std::vector<std::string> expected;
  if (c.infoDelivered) expected.push_back("info 1");
  if (c.warningDelivered) expected.push_back("warning 2");
  if (c.errorDelivered) expected.push_back("error 3");
  std::vector<std::string> got;
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.module, "tessera::test");
    got.push_back(line.message);
  }
  EXPECT_EQ(got, expected);
}

INSTANTIATE_TEST_SUITE_P(Levels, LogThresholdTest,
                         ::testing::Values(ThresholdCase{LOG_DEBUG, true, true, true},
                                           ThresholdCase{LOG_INFO, true, true, true},
                                           ThresholdCase{LOG_WARNING, false, true, true},
                                           ThresholdCase{LOG_ERROR, false, false, true},
                                           ThresholdCase{LOG_FATAL, false, false, false}));

// An argument below the threshold is never formatted.
struct CountsFormatting {
  int* count;
};
}  // namespace
}  // namespace tessera

// A specialization of fmt::formatter cannot be declared inside the tessera namespace, so the
// namespaces close above and reopen below. It has to come before the first log call that formats
// the type.
template <>
struct fmt::formatter<tessera::CountsFormatting> : fmt::formatter<int> {
  auto format(const tessera::CountsFormatting& value, fmt::format_context& ctx) const {
    // The value is const but the counter lies behind a pointer, so each formatting leaves a mark
    // that the test can read afterwards.
    ++*value.count;
    return fmt::formatter<int>::format(*value.count, ctx);
  }
};

namespace tessera {
namespace {
TEST(LoggingTest, LinesBelowTheThresholdAreNotFormatted) {
  testing::ScopedLogCapture capture(LOG_ERROR);
  int formatted = 0;
  Log.info("{}", CountsFormatting{&formatted});
  EXPECT_EQ(formatted, 0);
  Log.error("{}", CountsFormatting{&formatted});
  EXPECT_EQ(formatted, 1);
}

TEST(LoggingTest, StandardErrorLineNamesLevelAndModule) {
  // g_config is shared by the whole process, so the test keeps a copy and puts it back before its
  // check; later tests then find their own sink and threshold.
  const TesseraRendererConfig saved = g_config;
  g_config.logSink = nullptr;
  g_config.minimumLogLevel = LOG_DEBUG;
  ::testing::internal::CaptureStderr();
  // 7 matches none of the named levels, so the line is still printed but labelled "unknown".
  Log.report(static_cast<TesseraLogLevel>(7), "odd {}", "level");
  Log.warn("careful");
  const std::string err = ::testing::internal::GetCapturedStderr();
  g_config = saved;
  EXPECT_EQ(err, "[unknown] [tessera::test] odd level\n[warning] [tessera::test] careful\n");
}

TEST(LoggingTest, LevelFormatterAppliesTextSpecifications) {
  // A width of 8 pads the four letters of "info" with four spaces, so string specifications apply
  // to the level's name.
  EXPECT_EQ(fmt::format("[{:>8}]", LOG_INFO), "[    info]");
  EXPECT_EQ(fmt::format("{}", static_cast<TesseraLogLevel>(-1)), "unknown");
}

TEST(LoggingTest, FatalDialogTextNamesTheModuleOnlyWhenGiven) {
  EXPECT_EQ(fatal_dialog_text("tessera::gpu", "lost"),
            "Tessera stopped because of a fatal renderer error in tessera::gpu:\n\nlost\n\n"
            "See the console and log files for more details.");
  EXPECT_EQ(fatal_dialog_text("", "lost"),
            "Tessera stopped because of a fatal renderer error:\n\nlost\n\nSee the console and log files for more "
            "details.");
}

TEST(LoggingDeathTest, FatalGoesToTheSinkAtAnyThresholdAndAborts) {
  // A minimum of 100 lies above the fatal level, which the sink prints as 4, so the line arrives
  // only because fatal messages pass by the threshold. The block runs in a child process and
  // leaves this one's config alone.
  EXPECT_DEATH(
      {
        g_config.logSink = testing::StderrSink;
        g_config.minimumLogLevel = static_cast<TesseraLogLevel>(100);
        Log.fatal("gone {}", 42);
      },
      "sink 4 tessera::test gone 42");
}

TEST(LoggingDeathTest, FatalWithoutSinkPrintsTheFatalLine) {
  // The pattern is a regular expression, so the square brackets are escaped to match literally.
  EXPECT_DEATH(
      {
        g_config.logSink = nullptr;
        Log.fatal("gone");
      },
      "\\[fatal\\] \\[tessera::test\\] gone");
}
}  // namespace
}  // namespace tessera
