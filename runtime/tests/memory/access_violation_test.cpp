// The message of Memory::AccessViolation and the LogMemoryError line.
#include <gtest/gtest.h>

#include "memory/access_violation.h"

namespace {
TEST(AccessViolation, MessageNamesAddressLengthAndReason) {
  // The message prints address and length in upper-case hex without padding, so a length of 4 is
  // "+0x4". An empty reason still leaves the ":: " at the end.
  const std::pair<Memory::AccessViolation, const char*> cases[] = {
      {{0x1234, 4, "x"}, "Memory access violation at 0x1234 (+0x4) :: x"},
      {{0x8000ABCD, 0x1800000, "no mapped region"}, "Memory access violation at 0x8000ABCD (+0x1800000) :: no mapped region"},
      {{0, 0, ""}, "Memory access violation at 0x0 (+0x0) :: "},
  };
  for (const auto& [error, message] : cases) EXPECT_STREQ(error.what(), message);
}

TEST(AccessViolation, LogMemoryErrorWritesOneLine) {
  ::testing::internal::CaptureStderr();
  // This line gives the address in lower case and leaves out the length, so it cannot be matched
  // against what(). Comparing the whole capture also rejects extra output.
  LogMemoryError("os", "OSCreateThread", Memory::AccessViolation(0x8000ABCD, 4, "no mapped region"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[os] OSCreateThread: memory error at 0x8000abcd (no mapped region)\n");
}
}  // namespace
