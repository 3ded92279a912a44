// No motion tape and no MotionPlus conventions in the environment while a test runs.
#pragma once

#include <optional>

#include "support/temp_folder.h"

namespace test_support {
struct NoTapeEnvironment {
  ScopedEnvironment noRecord{"TORVIK_INPUT_RECORD", std::nullopt};
  ScopedEnvironment noReplay{"TORVIK_INPUT_REPLAY", std::nullopt};
  ScopedEnvironment noSigns{"TORVIK_MPLS_SIGNS", std::nullopt};
  ScopedEnvironment noDirection{"TORVIK_MPLS_DIRSIGN", std::nullopt};
};
}  // namespace test_support
