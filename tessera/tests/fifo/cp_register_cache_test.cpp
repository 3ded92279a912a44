/*
 * Checks which CP register loads are reported as repeats and may be dropped. Each cp_load_repeats
 * call both answers and remembers the value, so the order of calls matters; the fixture resets
 * this shared cache around each test.
 */
#include "tessera/fifo/cp_register_cache.h"

#include <gtest/gtest.h>

namespace tessera::gx::fifo {
namespace {
class CpRegisterCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_cp_register_cache(); }
  void TearDown() override { reset_cp_register_cache(); }
};

TEST_F(CpRegisterCacheTest, SecondEqualLoadOfACachedRegisterIsDropped) {
  for (uint8_t reg : {0x30, 0x40, 0x50, 0x60, 0x70, 0x7F, 0x88, 0x97}) {
    // The cache must tell "never loaded" from "loaded with 0".
    EXPECT_FALSE(cp_load_repeats(reg, 0)) << int{reg};  // a zero value is new until it was loaded
    EXPECT_TRUE(cp_load_repeats(reg, 0)) << int{reg};
    EXPECT_FALSE(cp_load_repeats(reg, 5)) << int{reg};
    EXPECT_TRUE(cp_load_repeats(reg, 5)) << int{reg};
  }
}

TEST_F(CpRegisterCacheTest, OtherRegistersAlwaysApply) {
  for (uint8_t reg : {0x20, 0x31, 0x98, 0xA0, 0xB0, 0xBF}) {
    // Both calls pass the same value, yet neither may count as a repeat.
    EXPECT_FALSE(cp_load_repeats(reg, 7)) << int{reg};
    EXPECT_FALSE(cp_load_repeats(reg, 7)) << int{reg};
  }
}

TEST_F(CpRegisterCacheTest, ResetMakesTheSameLoadApplyAgain) {
  EXPECT_FALSE(cp_load_repeats(0x70, 0x41));
  reset_cp_register_cache();
  EXPECT_FALSE(cp_load_repeats(0x70, 0x41));
  EXPECT_TRUE(cp_load_repeats(0x70, 0x41));
}
}  // namespace
}  // namespace tessera::gx::fifo
