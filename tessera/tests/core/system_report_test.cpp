/*
 * Checks how a CPU name is taken from cpuinfo text and which lines the system report logs, in
 * which order. The report tests create a ScopedLogCapture before calling log_system_information(),
 * then judge only what it caught.
 */
#include "tessera/core/system_report.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "tessera/platform/system_info.h"

namespace tessera {
namespace {
TEST(SystemReportTest, ProcessorNameIsTheFirstModelName) {
  // The blanks after the name are trimmed but the double space inside it stays.
  EXPECT_EQ(platform::processor_name_from_cpuinfo("processor\t: 0\nmodel name\t: Example CPU  @ 3.0GHz \n"
                                                  "model name\t: Second\n"),
            "Example CPU  @ 3.0GHz");
  EXPECT_EQ(platform::processor_name_from_cpuinfo("processor\t: 0\nvendor_id : x\n"), std::nullopt);
  EXPECT_EQ(platform::processor_name_from_cpuinfo("model name\t:   \n"), std::nullopt);
}

TEST(SystemReportTest, ReportsTheMachineInOrder) {
  testing::ScopedLogCapture capture;
  log_system_information();
  const auto& lines = capture.lines();
  ASSERT_EQ(lines.size(), 4u);
  // rfind from position 0 can match only at the start, which makes it a prefix test for text that
  // varies by machine.
  EXPECT_EQ(lines[0].message.rfind("CPU model: ", 0), 0u);
  EXPECT_EQ(lines[1].message.rfind("Memory: ", 0), 0u);
  EXPECT_EQ(lines[2].message, "Architecture: x86_64");
  EXPECT_EQ(lines[3].message.rfind("OS: Linux ", 0), 0u);
  EXPECT_EQ(lines[0].module, "tessera::system_info");
}

TEST(SystemReportTest, WarningThresholdSilencesTheInfoLines) {
  testing::ScopedLogCapture capture(LOG_WARNING);
  log_system_information();
  EXPECT_TRUE(capture.lines().empty());
}
}  // namespace
}  // namespace tessera
