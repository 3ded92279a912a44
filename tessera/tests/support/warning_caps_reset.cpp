// Each case starts with every warning cap unspent, whatever ran before it, in whatever order.
#include <gtest/gtest.h>

#include "tessera/core/capped_warning.h"

namespace {
struct WarningCapsReset : testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { tessera::reset_warning_caps(); }
};

const bool g_registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new WarningCapsReset);
  return true;
}();
}  // namespace
