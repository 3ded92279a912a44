/*
 * Tests the check made before the system save qzsav.dat is opened. NandCheckSystemSaveRead looks
 * at the save and at the shadow beside it, and returns either nothing, when it has no objection,
 * or an error code that differs between NAND and IOS callers. For reading, an empty or zero-filled
 * save counts as missing, while a missing save whose shadow holds data is an error, so that this
 * data is not passed over.
 */
#include "hle/nand/system_save_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hle/nand/nand_test_support.h"

namespace {
namespace fs = std::filesystem;
using nand_test::WriteFile;

struct GuardCase {
  const char* name;
  std::optional<std::string> save;    // contents of qzsav.dat; "<dir>" makes it a folder
  std::optional<std::string> shadow;  // contents of qzsav.dat.nandsafe.tmp
  int32_t mode;
  // No value means that the check does not object to the open.
  std::optional<int32_t> nandCode, iosCode;
  const char* message;
};
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }


class SystemSaveGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(SystemSaveGuard, Codes) {
  const GuardCase& c = GetParam();
  nand_test::ScratchFolder scratch;
  const fs::path save = scratch.path() / "qzsav.dat";
  // The marker is tested first, because it is a string like the others and would otherwise be
  // written as the file's contents.
  if (c.save == "<dir>") {
    fs::create_directory(save);
  } else if (c.save) {
    WriteFile(save, *c.save);
  }
  if (c.shadow) WriteFile(scratch.path() / "qzsav.dat.nandsafe.tmp", *c.shadow);
  // The second pass runs on the files the first one left, so the check must not alter them.
  for (bool ios : {false, true}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(NandCheckSystemSaveRead("NANDOpen", save, c.mode, ios), ios ? c.iosCode : c.nandCode);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr(c.message));
  }
}

// The lengths given to std::string matter: without its 3, the text of the first row would end at
// its leading zero and count as empty.
INSTANTIATE_TEST_SUITE_P(
    Table, SystemSaveGuard,
    testing::Values(
        GuardCase{"with_data", std::string("\0\0x", 3), std::nullopt, 1, std::nullopt, std::nullopt, ""},
        GuardCase{"zero_filled", std::string(5000, '\0'), std::nullopt, 1, -12, -106, "treating empty or zero-filled"},
        GuardCase{"empty", std::string(), std::nullopt, 1, -12, -106, "as missing"},
        GuardCase{"opened_for_writing", std::string(10, '\0'), std::nullopt, 2, std::nullopt, std::nullopt, ""},
        GuardCase{"missing_shadow_has_data", std::nullopt, std::string("data"), 1, -64, -114,
                  "contains data; back up both files"},
        GuardCase{"both_missing", std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt, ""},
        GuardCase{"folder", std::string("<dir>"), std::nullopt, 1, -64, -114, "could not inspect system save"}),
    [](const auto& info) { return info.param.name; });

TEST(SystemSaveGuardNames, OnlyTheSystemSaveIsGuardedAndNamesCompareExactly) {
  nand_test::ScratchFolder scratch;
  // Under the guarded name these zeros would be refused for reading, so only the name can explain
  // the missing code.
  WriteFile(scratch.path() / "QZSAV.DAT", std::string(8, '\0'));
  WriteFile(scratch.path() / "other.dat", std::string(8, '\0'));
  EXPECT_EQ(NandCheckSystemSaveRead("NANDOpen", scratch.path() / "QZSAV.DAT", 1, false), std::nullopt);
  EXPECT_EQ(NandCheckSystemSaveRead("NANDOpen", scratch.path() / "other.dat", 1, false), std::nullopt);
}
}  // namespace
