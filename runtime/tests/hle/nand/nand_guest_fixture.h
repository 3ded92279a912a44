// A fixture for the NAND replacements: guest memory, a process-wide NAND root in a scratch user-data folder,
// and a fresh folder below it per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "hle/nand/nand_path.h"
#include "memory/memory_regions.h"

namespace nand_test {
inline constexpr uint32_t kPathA = 0x80100000;
inline constexpr uint32_t kPathB = 0x80100400;
inline constexpr uint32_t kFileInfo = 0x80101000;
inline constexpr uint32_t kFileInfo2 = 0x80101100;
inline constexpr uint32_t kBuffer = 0x80102000;
inline constexpr uint32_t kUnmapped = 0x70000000;

class NandGuestTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One user-data folder per process: the NAND root is fixed by its first use.
    static const std::string userData = [] {
      std::string pattern = (std::filesystem::temp_directory_path() / "brackenhold-userdata-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
      ::setenv("TORVIK_USERDATA_DIR", pattern.c_str(), 1);
      return pattern;
    }();
  }

  void SetUp() override {
    Memory::Init(Memory::Config::WiiDefaults());
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::string("/t/") + info->test_suite_name() + "." + info->name();
    std::error_code error;
    std::filesystem::remove_all(Host(""), error);
  }

  // The guest path of a name in this test's folder.
  std::string Guest(const std::string& name) const { return name.empty() ? dir_ : dir_ + "/" + name; }
  std::filesystem::path Host(const std::string& name) const { return TranslateNandPath(Guest(name).c_str()); }
  static void PutText(uint32_t guestAddr, const std::string& text) {
    std::memcpy(Memory::GetPointer(guestAddr, text.size() + 1), text.c_str(), text.size() + 1);
  }
  static void PutBytes(uint32_t guestAddr, const std::string& bytes) {
    std::memcpy(Memory::GetPointer(guestAddr, bytes.size()), bytes.data(), bytes.size());
  }
  static std::string GetBytes(uint32_t guestAddr, size_t count) {
    return std::string(reinterpret_cast<const char*>(Memory::GetPointer(guestAddr, count)), count);
  }
  uint32_t PathArg(const std::string& name, uint32_t at = kPathA) const {
    PutText(at, Guest(name));
    return at;
  }

  std::string dir_;
};
}  // namespace nand_test
