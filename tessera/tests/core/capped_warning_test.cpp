/*
 * Checks how a warning cap cuts off repeats: up to its limit each call logs its own line, the
 * first call past the limit logs one closing line that carries the cap's text, and the calls after
 * that log nothing.
 */
#include "tessera/core/capped_warning.h"

#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"

namespace tessera {
namespace {
constexpr Module Log{"tessera::test"};

size_t count_lines(const testing::ScopedLogCapture& capture, const std::string& text) {
  size_t n = 0;
  for (const auto& line : capture.lines()) n += line.message.find(text) != std::string::npos;
  return n;
}

TEST(WarningCapTest, EachCapPrintsItsLimitThenOneClosingLine) {
  struct Case {
    uint32_t limit;
    uint32_t calls;
    size_t shown;
    size_t closing;
  };
  // {3, 3} expects no closing line and {3, 4} expects one, so that line comes with the first
  // refused call, not with the last allowed one.
  const Case cases[] = {{1, 1, 1, 0}, {1, 5, 1, 1}, {3, 3, 3, 0}, {3, 4, 3, 1}, {WarningCap::kLimit, 200, 64, 1}};
  for (const Case& c : cases) {
    testing::ScopedLogCapture capture(LOG_WARNING);
    WarningCap cap{"test cause", c.limit};
    for (uint32_t i = 0; i < c.calls; ++i) warn_capped(Log, cap, "warning {}", i);
    EXPECT_EQ(count_lines(capture, "warning "), c.shown) << c.limit << " " << c.calls;
    EXPECT_EQ(count_lines(capture, "test cause: further warnings of this kind are not shown"), c.closing)
        << c.limit << " " << c.calls;
  }
}

TEST(WarningCapTest, AllowsTheFirstLimitCallsAndResetSpendsNone) {
  WarningCap cap{"allowed", 2};
  EXPECT_TRUE(cap.allows());
  EXPECT_TRUE(cap.allows());
  EXPECT_FALSE(cap.allows());
  EXPECT_FALSE(cap.allows());
  reset_warning_caps();
  EXPECT_TRUE(cap.allows());
}
}  // namespace
}  // namespace tessera
