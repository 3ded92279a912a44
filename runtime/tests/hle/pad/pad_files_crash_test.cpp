// Children save the keyboard bindings and the custom gamepad mappings in a loop and are killed with SIGKILL at
// many points; after every kill each file must be one whole version, with none of its lines lost.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "hle/pad/controller_mapping_wizard.h"
#include "hle/pad/keyboard_bindings_file.h"
#include "hle/pad/pad_buttons.h"
#include "hle/pad/pad_input.h"
#include "support/kill_points.h"
#include "support/temp_folder.h"
#include "tessera/core/config.h"

namespace {
using test_support::ReadFile;

// Points the configuration at a temporary folder before any child starts, so parent and children
// use the same files.
class PadFilesCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = tessera::g_config.configDirectory;
    tessera::g_config.configDirectory = folderText_.c_str();
  }
  void TearDown() override { tessera::g_config.configDirectory = saved_; }

  test_support::TempFolder folder_;
  // Must stay below folder_, since members are initialised in the order of declaration and this
  // one reads the path.
  const std::string folderText_ = folder_.path().string();
  const char* saved_ = nullptr;
};

TEST_F(PadFilesCrash, EveryKillLeavesWholeKeyboardBindings) {
  const auto path = folder_ / kKeyboardBindingsFile;
  bool saved = false;
  test_support::RunKillPoints({
      [] {
        std::freopen("/dev/null", "w", stderr);
        PADSetKeyboardActive(0, true);
        // Runs until the child is killed. The key cycles through 4 to 203, so each save differs
        // from the one before it.
        for (int32_t key = 0;; key = (key + 1) % 200) {
          PADSetKeyButtonBinding(0, {4 + key, kPadA});
          PADSerializeMappings();
        }
      },
      [&](int killPoint) {
        std::error_code error;
        // A kill before the first save has finished leaves no file, which is a valid outcome.
        if (!std::filesystem::exists(path, error)) return;
        const std::string bytes = ReadFile(path);
        KeyboardBindings bindings{};
        std::vector<std::string> warnings;
        ASSERT_TRUE(LoadKeyboardBindings({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, bytes.size(),
                                         bindings, warnings))
            << "torn file (" << bytes.size() << " bytes) after kill point " << killPoint;
        // Loading also succeeds when a port's damaged part was reset to defaults; just the
        // warnings tell, so they must be empty too.
        ASSERT_TRUE(warnings.empty()) << warnings.front();
        saved = true;
      },
      [&] { return saved; },
  });
}

TEST_F(PadFilesCrash, EveryKillKeepsEveryCustomMappingLine) {
  const auto path = folder_ / "gamecontrollerdb.txt";
  std::string original;
  std::vector<std::string> custom;
  for (int i = 0; i < 300; ++i) {
    // 32 hex digits and the terminating zero: 8 fixed, 4 from the index, 20 zeros.
    char guid[33];
    std::snprintf(guid, sizeof(guid), "03000000%04x00000000000000000000", i);
    custom.push_back(std::string(guid) + ",Custom Pad " + std::to_string(i) + ",a:b0,b:b1,x:b2,y:b3,platform:Linux,");
    original += custom.back() + "\n";
  }
  test_support::WriteFile(path, original);
  // The custom lines end at index 299, 012b, so ffff matches none of them and the stored line
  // can't replace one.
  const std::string storedPrefix = "03000000ffff00000000000000000000,Stored ";
  bool stored = false;
  test_support::RunKillPoints({
      [&] {
        std::freopen("/dev/null", "w", stderr);
        // The text changes with each version but the GUID does not, so each store replaces the
        // line of the one before.
        for (uint32_t version = 0;; ++version) {
          controller_mapping_wizard::StoreMappingLine(
              path, storedPrefix + std::to_string(version) + ",a:b0,platform:Linux,");
        }
      },
      [&](int killPoint) {
        std::istringstream text(ReadFile(path));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        // Checked before the loop, which indexes lines up to the number of custom ones.
        ASSERT_GE(lines.size(), custom.size()) << "lines lost after kill point " << killPoint;
        for (size_t i = 0; i < custom.size(); ++i) ASSERT_EQ(lines[i], custom[i]) << "after kill point " << killPoint;
        // One more line at most: stores that added a line instead of replacing it would show here.
        ASSERT_LE(lines.size(), custom.size() + 1);
        if (lines.size() > custom.size()) {
          ASSERT_EQ(lines.back().rfind(storedPrefix, 0), 0u) << lines.back();
          // getline also returns a last line without its newline, so a cut line gets this far. The
          // prefix may be whole even then; the ending shows that the rest was written.
          ASSERT_TRUE(lines.back().ends_with(",a:b0,platform:Linux,")) << "cut line after kill point " << killPoint;
          stored = true;
        }
      },
      [&] { return stored; },
  });
}
}  // namespace
