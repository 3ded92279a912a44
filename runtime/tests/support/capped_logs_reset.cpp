// Each case starts with every capped log and graphics warning cap unspent, whatever ran before it.
#include <gtest/gtest.h>

#include "logging/log_line.h"
#include "tessera/core/capped_warning.h"

namespace {
struct CappedLogsReset : testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    ResetCappedLogs();
    tessera::reset_warning_caps();
  }
};

const bool g_registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new CappedLogsReset);
  return true;
}();
}  // namespace
