// The NAND tests' names for the shared scratch folder and whole-file reads and writes.
#pragma once

#include "support/temp_folder.h"

namespace nand_test {
using ScratchFolder = test_support::TempFolder;
using test_support::ReadFile;
using test_support::WriteFile;
}  // namespace nand_test
