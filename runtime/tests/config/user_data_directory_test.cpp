// Where the user-data directory is, the portable marker search and the path conversions.
#include <gtest/gtest.h>

#include <stdexcept>

#include "config/config_paths.h"
#include "config/runtime_product.h"
#include "platform/user_folders.h"
#include "support/temp_folder.h"

namespace {
using RuntimeConfigFile::LocateUserDataDirectory;
using RuntimeConfigFile::UserDataSources;
using std::filesystem::path;
using test_support::ScopedEnvironment;
using test_support::TempFolder;

// Checks how the user-data directory is chosen, how the portable marker is searched for and how
// configured paths are converted. The choice is tested through four callables, asked in the order
// environment variable, portable root, local data folder, last-resort folder, so a test can supply
// answers and count which ones were requested. The remaining tests use real temporary folders and
// the real process environment, which ScopedEnvironment changes for one scope.
struct UserDataCase {
  const char* name;
  std::optional<std::string> environment;
  std::optional<path> portableRoot;
  std::optional<path> localDataFolder;
  path expected;
};

TEST(UserDataDirectory, FollowsTheRulesInOrder) {
  // Each row pins one rule. A portable root gains UserData, while the local data folder and the
  // last resort gain Lanternfall. Path equality tells /srv/data/ from /srv/data, so the first row
  // also checks that the trailing slash survives.
  const UserDataCase cases[] = {
      {"absolute variable, kept as written", "/srv/data/", path("/opt/game"), path("/home/u/.local/share"),
       "/srv/data/"},
      {"empty variable counts as absent", "", path("/opt/game"), path("/home/u/.local/share"), "/opt/game/UserData"},
      {"unset variable", std::nullopt, path("/opt/game"), std::nullopt, "/opt/game/UserData"},
      {"not portable", std::nullopt, std::nullopt, path("/home/u/.local/share"), "/home/u/.local/share/Lanternfall"},
      {"no local data folder", std::nullopt, std::nullopt, std::nullopt, "/work/here/Lanternfall"},
  };
  for (const UserDataCase& c : cases) {
    SCOPED_TRACE(c.name);
    const UserDataSources sources{
        [&] { return c.environment; },
        [&] { return c.portableRoot; },
        [&] { return c.localDataFolder; },
        [] { return path("/work/here"); },
    };
    EXPECT_EQ(LocateUserDataDirectory(sources), c.expected);
  }
}

TEST(UserDataDirectory, RefusesARelativeVariableBeforeAskingAnythingElse) {
  // Counts calls to the three later sources. The error has to come from the variable alone, before
  // any of them is asked.
  int later = 0;
  const UserDataSources sources{
      [] { return std::optional<std::string>("data/user"); },
      [&] { ++later; return std::optional<path>(); },
      [&] { ++later; return std::optional<path>(); },
      [&] { ++later; return path("/"); },
  };
  try {
    LocateUserDataDirectory(sources);
    FAIL() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "TORVIK_USERDATA_DIR must be absolute");
  }
  EXPECT_EQ(later, 0);
}

TEST(UserDataDirectory, AsksOnlyAsFarAsNeeded) {
  int localAsked = 0;
  const UserDataSources sources{
      [] { return std::optional<std::string>(); },
      [] { return std::optional<path>("/opt/game"); },
      [&] { ++localAsked; return std::optional<path>(); },
      [] { return path("/"); },
  };
  LocateUserDataDirectory(sources);
  EXPECT_EQ(localAsked, 0) << "the local data folder is created when asked";
}

TEST(UserDataDirectory, ReadsTheVariableOnEveryRequest) {
  {
    // The variable changes between two requests in one process, so an answer remembered from
    // /first would make the checks for "second" fail.
    ScopedEnvironment variable("TORVIK_USERDATA_DIR", "/first");
    EXPECT_EQ(RuntimeConfigFile::ApplicationDataDirectory(), "/first");
    EXPECT_EQ(RuntimeConfigFile::ResolveConfigPath(), "/first/Config.toml");
  }
  ScopedEnvironment variable("TORVIK_USERDATA_DIR", "second");
  EXPECT_THROW(RuntimeConfigFile::ApplicationDataDirectory(), std::invalid_argument);
  EXPECT_THROW(RuntimeConfigFile::ResolveConfigPath(), std::invalid_argument);
}

TEST(PortableRoot, FindsTheMarkerInTheExecutableFolderOrFourAncestors) {
  TempFolder temp;
  // Counted from bin, l1 to l4 are the four ancestors searched, and l5 is the fifth, just out of
  // reach.
  const path executableFolder = temp / "l5/l4/l3/l2/l1/bin";
  std::filesystem::create_directories(executableFolder);
  EXPECT_EQ(RuntimeConfigFile::FindPortableRoot(executableFolder), std::nullopt);

  std::filesystem::create_directory(temp / "l5/portable.txt");  // a directory is no marker
  // This one lies within reach, in l4, so it would be found if the name were matched by its
  // beginning only.
  test_support::WriteFile(temp / "l5/l4/portable.txt.bak", "");
  EXPECT_EQ(RuntimeConfigFile::FindPortableRoot(executableFolder), std::nullopt) << "five levels up";

  test_support::WriteFile(temp / "l5/l4/portable.txt", "");
  EXPECT_EQ(RuntimeConfigFile::FindPortableRoot(executableFolder), temp / "l5/l4");

  // Both bin and l4 now hold a marker, and the nearest one wins.
  test_support::WriteFile(executableFolder / "portable.txt", "");
  EXPECT_EQ(RuntimeConfigFile::FindPortableRoot(executableFolder), executableFolder);
  EXPECT_EQ(RuntimeConfigFile::FindPortableRoot(std::nullopt), std::nullopt);
}

TEST(PortableRoot, StopsAtTheFileSystemRoot) {
  // The parent path of / is / again, so a walk upwards cannot wait for an empty path to end it.
  // The result also relies on the machine having no /portable.txt.
  EXPECT_EQ(RuntimeConfigFile::FindPortableRoot(path("/")), std::nullopt);
}

TEST(ExecutableDirectory, HoldsTheRunningExecutable) {
  const std::optional<path> folder = RuntimeConfigFile::ExecutableDirectory();
  ASSERT_TRUE(folder.has_value());
  // Ties the test to the binary's name: renaming the runtime_tests executable breaks it.
  EXPECT_TRUE(std::filesystem::is_regular_file(*folder / "runtime_tests"));
}

TEST(LocalApplicationDataFolder, PrefersXdgDataHomeAndCreatesIt) {
  TempFolder temp;
  {
    ScopedEnvironment xdg("XDG_DATA_HOME", (temp / "xdg").string());
    EXPECT_EQ(platform::LocalApplicationDataFolder(), temp / "xdg");
    EXPECT_TRUE(std::filesystem::is_directory(temp / "xdg"));
  }
  ScopedEnvironment xdg("XDG_DATA_HOME", "relative/ignored");
  // HOME counts here only because the relative XDG_DATA_HOME is ignored. The home folder does not
  // exist yet, so home, .local and share all have to be created.
  ScopedEnvironment home("HOME", (temp / "home").string());
  EXPECT_EQ(platform::LocalApplicationDataFolder(), temp / "home/.local/share");
  EXPECT_TRUE(std::filesystem::is_directory(temp / "home/.local/share"));
}

TEST(ResolveRelativeTo, JoinsRelativeTextAndNormalises) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"../disc", "/cfg/disc"},
      {"disc/./files", "/cfg/user/disc/files"},
      {"/abs/./x/../y", "/abs/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Absolute text replaces the base but is still normalised: in /abs/./x/../y the x is cancelled
    // by the .. after it.
    EXPECT_EQ(RuntimeConfigFile::ResolveRelativeTo("/cfg/user", c.text), path(c.expected));
  }
}

TEST(ResolveRelativeTo, RefusesTextThatIsNotUtf8) {
  // In order: a byte that UTF-8 never uses, a two-byte sequence cut short, an encoded surrogate
  // and an overlong form of the slash.
  for (const char* bad : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
    EXPECT_THROW(RuntimeConfigFile::PathFromUtf8(bad), std::runtime_error);
  }
  EXPECT_EQ(RuntimeConfigFile::PathToUtf8(RuntimeConfigFile::PathFromUtf8("Spiel/Über")), "Spiel/Über");
}

TEST(ResolveRelativeTo, TakesConfiguredPathsRelativeToTheConfigFolder) {
  ScopedEnvironment variable("TORVIK_USERDATA_DIR", "/users/me/cfg");
  EXPECT_EQ(RuntimeConfigFile::ResolveRelativeToConfig("../disc"), path("/users/me/disc"));
}

TEST(RuntimeProduct, IsTheBaseProfile) {
  EXPECT_EQ(RuntimeProduct::Active().profileId, RuntimeProduct::kBaseProfile);
  EXPECT_EQ(RuntimeProduct::Active().displayName, "Lanternfall");
}
}  // namespace
