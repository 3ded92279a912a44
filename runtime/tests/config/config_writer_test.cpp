// Writing settings back: which line changes, where a new one goes, what is refused, and a batch as one write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "config/config_writer.h"
#include "config/default_config_text.h"
#include "config/runtime_config_file.h"
#include "config/toml_shape.h"
#include "support/temp_folder.h"

namespace {
using test_support::ReadFile;
using test_support::SplitLines;
using test_support::TempFolder;
using test_support::WriteFile;

// The user id the forked child switches to when the tests run as root.
constexpr uid_t kNobody = 65534;

// Each test gets its own temporary folder. file_ is only a path in it: nothing exists there until
// a test creates it, which lets tests start from a missing file or a directory. temp_ must stay
// declared before file_, whose initialiser uses it.
class ConfigWriter : public ::testing::Test {
 protected:
  // The value is TOML text that goes into the file as given, so a string has to bring its own
  // quotes, as in "\"42\"".
  bool Write(std::string_view section, std::string_view key, std::string_view value) {
    return RuntimeConfigFile::WriteSettingAt(file_, section, key, value);
  }
  std::vector<std::string> Lines() const { return SplitLines(ReadFile(file_)); }

  TempFolder temp_;
  std::filesystem::path file_ = temp_ / "Config.toml";
};

TEST_F(ConfigWriter, NewKeyFollowsTheSectionsLastNonBlankLine) {
  WriteFile(file_, std::string(RuntimeConfigFile::kDefaultConfigText));
  std::vector<std::string> expected = SplitLines(std::string(RuntimeConfigFile::kDefaultConfigText));
  ASSERT_TRUE(Write("video", "window_width", "1280"));
  // Guards the fixed index: if the default text gains or loses a line above this one, the test
  // stops here instead of inserting the expected line in the wrong place.
  ASSERT_EQ(expected[20], "texture_dumps = false");
  expected.insert(expected.begin() + 21, "window_width = 1280");
  EXPECT_EQ(Lines(), expected) << "every other line byte for byte";

  // After a comment-only last line: the comment stays, the key follows it.
  ASSERT_TRUE(Write("discord", "client_id", "\"42\""));
  const std::vector<std::string> lines = Lines();
  const auto comment = std::find(lines.begin(), lines.end(), "# client_id = \"123456789012345678\"");
  ASSERT_NE(comment, lines.end());
  EXPECT_EQ(*(comment + 1), "client_id = \"42\"");
  // The blank line that separated the sections still comes last, so the key went in before it and
  // not at the end of the gap.
  EXPECT_EQ(*(comment + 2), "");
}

TEST_F(ConfigWriter, ExistingKeyLineIsReplacedWholeAndNothingElseMoves) {
  // Under a plain header with a bare key the whole line is rewritten: the indent, the tight "="
  // and the old comment all go. The muted key in [extra] shows that the search stays within its
  // section.
  const std::string original =
      "# mine\n"
      "[audio]   # sound\n"
      "  muted=true   # old comment\n"
      "unknown_key = 'kept'\n"
      "\n"
      "[extra]\n"
      "muted = false\n";
  WriteFile(file_, original);
  ASSERT_TRUE(Write("audio", "muted", "false"));
  EXPECT_EQ(ReadFile(file_),
            "# mine\n"
            "[audio]   # sound\n"
            "muted = false\n"
            "unknown_key = 'kept'\n"
            "\n"
            "[extra]\n"
            "muted = false\n");
}

TEST_F(ConfigWriter, MissingSectionIsAppendedAfterABlankLine) {
  // Exactly one blank line separates the new section from earlier text, and none is added at the
  // top of an empty file. A last line without a line break is ended first: "[video]\n  " holds an
  // open line of spaces, which is closed and then followed by an empty line. [Audio] differs in
  // case, so it does not count as [audio].
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"[video]\nwidescreen = true\n", "[video]\nwidescreen = true\n\n[audio]\nvolume = 0.5\n"},
      {"[video]\nwidescreen = true\n\n", "[video]\nwidescreen = true\n\n[audio]\nvolume = 0.5\n"},
      {"[video]\n  ", "[video]\n  \n\n[audio]\nvolume = 0.5\n"},
      {"", "[audio]\nvolume = 0.5\n"},
      {"[Audio]\nvolume = 1", "[Audio]\nvolume = 1\n\n[audio]\nvolume = 0.5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    WriteFile(file_, c.before);
    ASSERT_TRUE(Write("audio", "volume", "0.5"));
    EXPECT_EQ(ReadFile(file_), c.after);
  }
  std::filesystem::remove(file_);
  ASSERT_TRUE(Write("audio", "volume", "0.5"));
  EXPECT_EQ(ReadFile(file_), "[audio]\nvolume = 0.5\n") << "a missing file reads as empty";
}

TEST_F(ConfigWriter, HeadersAreMatchedTrimmedAndCaseSensitively) {
  // Spaces are trimmed in the header and in the names passed in. The section has no keys, so the
  // new one goes directly under its header, above the blank lines, and the x in [Video] keeps its
  // value.
  WriteFile(file_, "[ video ]\n\n\n[Video]\nx = 1\n");
  ASSERT_TRUE(Write(" video ", " x ", "2"));
  EXPECT_EQ(ReadFile(file_), "[ video ]\nx = 2\n\n\n[Video]\nx = 1\n");
}

// Each case: the file, the setting written, and the whole file after it. The table the setting belongs to is
// written in a form other than a plain [section] header with bare keys; the value changes where the file holds it.
TEST_F(ConfigWriter, EveryValidFormOfTheTableTakesTheSettingWhereItIs) {
  // A new key copies the form it joins: a dotted sibling after the last dotted line, or an entry
  // inside the braces. Only the value is replaced in dotted, inline and quoted forms, so their
  // comments survive. [video.sub] alone does not open [video], so a header is appended, which TOML
  // allows after a subtable.
  const struct {
    const char* before;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"# mine\nvideo.show_fps = true # fps\nunknown = 'kept'\n[audio]\nvolume = 1.0\n", "show_fps", "false",
       "# mine\nvideo.show_fps = false # fps\nunknown = 'kept'\n[audio]\nvolume = 1.0\n"},
      {"# mine\nvideo.show_fps = true # fps\nunknown = 'kept'\n[audio]\nvolume = 1.0\n", "window_width", "640",
       "# mine\nvideo.show_fps = true # fps\nvideo.window_width = 640\nunknown = 'kept'\n[audio]\nvolume = 1.0\n"},
      {"video = { show_fps = true } # v\n", "show_fps", "false", "video = { show_fps = false } # v\n"},
      {"video = { show_fps = true } # v\n", "window_width", "640",
       "video = { show_fps = true, window_width = 640 } # v\n"},
      {"video = {}\n", "window_width", "640", "video = { window_width = 640 }\n"},
      {"[video]\n\"window_width\" = 640 # mine\nwidescreen = true\n", "window_width", "1280",
       "[video]\n\"window_width\" = 1280 # mine\nwidescreen = true\n"},
      {"[ \"video\" ] # v\nwidescreen = true\n\n[audio]\n", "window_width", "640",
       "[ \"video\" ] # v\nwidescreen = true\nwindow_width = 640\n\n[audio]\n"},
      {"[video.sub]\nx = 1\n", "window_width", "640", "[video.sub]\nx = 1\n\n[video]\nwindow_width = 640\n"},
      // The lines of a multi-line string are not headers or keys.
      {"[other]\nnotes = \"\"\"\n[video]\nwindow_width = 5\n\"\"\"\n[video]\nwidescreen = true\n", "window_height",
       "480",
       "[other]\nnotes = \"\"\"\n[video]\nwindow_width = 5\n\"\"\"\n[video]\nwidescreen = true\nwindow_height = 480\n"},
      {"[other]\nnotes = \"\"\"\n[video]\nwindow_width = 5\n\"\"\"\n[video]\nwidescreen = true\n", "window_width",
       "640",
       "[other]\nnotes = \"\"\"\n[video]\nwindow_width = 5\n\"\"\"\n[video]\nwidescreen = true\nwindow_width = 640\n"},
      {"notes = \"\"\"\n[video]\n\"\"\"\n", "window_width", "640",
       "notes = \"\"\"\n[video]\n\"\"\"\n\n[video]\nwindow_width = 640\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " <- " + c.key);
    WriteFile(file_, c.before);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Write("video", c.key, c.value));
    // Silence matters as much as the result: a warning here would mean the writer objected to a
    // form it has to support.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ReadFile(file_), c.after);
    testing::internal::CaptureStderr();
    // The returned config is not needed; the call is made for the warnings it would print if the
    // edited file were malformed.
    RuntimeConfigFile::LoadConfigFileAt(file_);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the next start reads the file";
  }
}

TEST_F(ConfigWriter, AFileTheWriteCannotChangeSafelyIsLeftAsItIs) {
  // The first two files use video as something other than a table. The next two define a name
  // twice: window_width as value and as table, then [video] under two spellings. In the fifth,
  // window_width is already a table, so it can't also become a number.
  const struct {
    const char* before;
    const char* reason;
  } cases[] = {
      {"[[video]]\nwidescreen = true\n", "video is an array of tables, not a table"},
      {"video = 5 # mine\n", "video is a value, not a table"},
      {"[video]\nwindow_width = 1\n[video.window_width]\n", "it is not valid TOML"},
      {"[ video ]\n\n\n[video]\nx = 1\n", "it is not valid TOML"},
      {"[video]\n[video.window_width]\nx = 1\n", "no edit of its text changes video.window_width alone"},
      {"[[video.list]]\nx = 1\n", "no edit of its text changes video.window_width alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    WriteFile(file_, c.before);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Write("video", "window_width", "1280"));
    const std::string log = testing::internal::GetCapturedStderr();
    // The message is checked in two pieces, so extra detail may stand between the reason and the
    // closing part that names the lost setting.
    EXPECT_NE(log.find("[runtime-config] Leaving " + file_.string() + " unchanged: " + c.reason), std::string::npos)
        << log;
    EXPECT_NE(log.find("; video.window_width is not saved\n"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(file_), c.before);
  }
}

// Settings written together leave the file as the same settings written one after another do, in one write.
TEST_F(ConfigWriter, ABatchWritesWhatItsSettingsOneAfterAnotherWould) {
  // The batch mixes keys that exist in some files with new ones, and ends with two sections that
  // most of the files lack, so the order of appended sections is tested too.
  const std::vector<RuntimeConfigFile::Setting> batch = {
      {"video", "window_width", "1280"}, {"video", "window_height", "720"}, {"video", "show_fps", "false"},
      {"audio", "volume", "0.5"},        {"discord", "client_id", "\"42\""}, {"extra", "a", "1"},
      {"more", "b", "2"}};
  const std::string files[] = {
      std::string(RuntimeConfigFile::kDefaultConfigText),
      "",
      "# mine\nvideo.show_fps = true # fps\nunknown = 'kept'\n[audio]\nvolume = 1.0\n",
      "video = { show_fps = true } # v\naudio = {}\n",
      "[ \"video\" ] # v\nwidescreen = true\n\n[audio]\n\n\n[discord]\n# client_id = \"1\"\n",
      "[video.sub]\nx = 1\n[audio.more]\ny = 2\n",
      "[other]\nnotes = \"\"\"\n[video]\nwindow_width = 5\n\"\"\"\n[video]\nwidescreen = true\n",
      "[video]\r\nwidescreen = true\r\n[extra]\r\na = 0",
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    WriteFile(file_, file);
    for (const RuntimeConfigFile::Setting& setting : batch) {
      // Each call reads and rewrites the file, so a later setting sees the lines added by the
      // earlier ones. The batch has to reproduce that.
      ASSERT_TRUE(Write(setting.section, setting.key, setting.valueText));
    }
    const std::string oneByOne = ReadFile(file_);
    // Back to the starting text, otherwise the batch would only overwrite values that are already
    // there.
    WriteFile(file_, file);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(RuntimeConfigFile::WriteSettingsAt(file_, batch));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The expected text comes from the single writes rather than from literals, so the two ways
    // can't drift apart when the placement rules change.
    EXPECT_EQ(ReadFile(file_), oneByOne);
  }
}

TEST_F(ConfigWriter, ASettingWithoutAPlaceIsRefusedAloneInABatch) {
  WriteFile(file_, "[video]\n[video.window_width]\nx = 1\n");
  testing::internal::CaptureStderr();
  // False means that at least one setting was refused, not that nothing was written: the height is
  // still saved.
  EXPECT_FALSE(RuntimeConfigFile::WriteSettingsAt(file_, {{"video", "window_width", "1280"},
                                                          {"video", "window_height", "720"}}));
  // The wording differs from the "Leaving ... unchanged" message because the file does change
  // here.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[runtime-config] Not saving to " + file_.string() +
                ": no edit of its text changes video.window_width alone; video.window_width is not saved\n");
  // The height belongs to [video], so it must go above the subtable header; below it, the key
  // would become part of video.window_width.
  EXPECT_EQ(ReadFile(file_), "[video]\nwindow_height = 720\n[video.window_width]\nx = 1\n");
}

// An inline table one item short of the reader's bound per line: the next start would refuse it grown.
TEST_F(ConfigWriter, AnEditThatWouldPassTheReadersBoundsIsRefused) {
  std::string entries;
  // Counts two items for each entry plus one, and stops at the last entry that fits. With a bound
  // of 9, four entries give 2 * 4 + 1 = 9 and a fifth would give 11.
  for (size_t i = 0; 2 * (i + 1) + 1 <= RuntimeConfigFile::kMaxTomlLineItems; ++i) {
    entries += (i == 0 ? "" : ", ") + std::string("k") + std::to_string(i) + " = 1";
  }
  const std::string before = "video = { " + entries + " }\n";
  WriteFile(file_, before);
  testing::internal::CaptureStderr();
  // Shows that the starting file loads without a warning, so the refusal below can only come from
  // the growth.
  RuntimeConfigFile::LoadConfigFileAt(file_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the file is within the bounds";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Write("video", "window_width", "1280"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("unchanged: the changed file would hold a line of more than"),
            std::string::npos);
  EXPECT_EQ(ReadFile(file_), before);
  // Swapping one value for another adds no item to the line, so the bound is not passed.
  EXPECT_TRUE(Write("video", "k0", "2")) << "a change in place still fits";
}

TEST_F(ConfigWriter, CarriageReturnsAreDropped) {
  // The header line is not edited, yet it loses its carriage return as well: the whole file is
  // written with plain line feeds.
  WriteFile(file_, "[video]\r\nwidescreen = true\r\n");
  ASSERT_TRUE(Write("video", "widescreen", "false"));
  EXPECT_EQ(ReadFile(file_), "[video]\nwidescreen = false\n");
}

TEST(ConfigLineContent, CommentsEndOnlyOutsideStrings) {
  const struct {
    const char* line;
    const char* content;
  } cases[] = {
      {"  a = 1  # note", "a = 1"},
      {"a = \"x#y\" # c", "a = \"x#y\""},
      {"a = 'x#y' # c", "a = 'x#y'"},
      {"a = \"q\\\"#still\" # c", "a = \"q\\\"#still\""},
      {"a = 'back\\'#x", "a = 'back\\'"},
      {"# only a comment", ""},
      {"[video]  # display", "[video]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RuntimeConfigFile::ConfigLineContent(c.line), c.content) << c.line;
  }
}

TEST_F(ConfigWriter, HashInsideAQuotedValueIsNotAKey) {
  // A search that cut the line at the # or looked for "b =" anywhere would take the string's
  // content for the key b and damage a.
  WriteFile(file_, "[controller]\na = \"#b = 1\"\n");
  ASSERT_TRUE(Write("controller", "b", "\"x\""));
  EXPECT_EQ(ReadFile(file_), "[controller]\na = \"#b = 1\"\nb = \"x\"\n");
}

TEST_F(ConfigWriter, RefusesNamesOutsideBareKeysAndValuesWithLineBreaks) {
  const std::string original = "[video]\nwidescreen = true\n";
  WriteFile(file_, original);
  // Each name would change the file's structure or need quoting: a dot makes a nested key, and
  // "video]\n[paths" would open another section. Non-ASCII letters are not bare keys either. A
  // line break in the value could smuggle in further settings, and a lone carriage return is
  // refused too.
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } refused[] = {
      {"video", "a.b", "1"},      {"video", "a=b", "1"},   {"vid eo", "x", "1"},
      {"video]\n[paths", "x", "1"}, {"", "x", "1"},        {"video", "", "1"},
      {"video", "k\"y", "1"},     {"video", "ключ", "1"},  {"video", "x", "1\n[paths]\ndvd_root = '/'"},
      {"video", "x", "1\r"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.key);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Write(c.section, c.key, c.value));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[runtime-config] Refusing to write"), std::string::npos);
    EXPECT_EQ(ReadFile(file_), original);
  }
  // Letters, digits, underscores and hyphens are all accepted in a key.
  EXPECT_TRUE(Write("controller", "expr_1-A_b", "\"x\""));
}

TEST_F(ConfigWriter, AnEntryThatIsNotAFileIsLeftAlone) {
  // Something exists at the path but can't be read as a file. Unlike a missing file it must not
  // count as empty, or the write would try to replace it.
  std::filesystem::create_directory(file_);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Write("video", "widescreen", "true"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[runtime-config] Unable to read"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(file_));
  EXPECT_TRUE(std::filesystem::is_empty(file_));
}

TEST_F(ConfigWriter, AFileThatCannotBeReadIsLeftAlone) {
  const std::string original = "[video]\nwidescreen = false  # the user's\n";
  WriteFile(file_, original);
  // A file that exists but can't be opened must not be taken for an empty one, since that would
  // replace the user's settings with a single key.
  std::filesystem::permissions(file_, std::filesystem::perms::none);
  // The folder stays open to everyone, so only the file's own permissions keep the writer out.
  std::filesystem::permissions(temp_.path(), std::filesystem::perms::all);
  // The inode number is kept because replacing a file by renaming another over it gives the path a
  // new inode, even if the text were the same.
  struct stat before {};
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);
  // Permissions do not bind root: the write runs in a child that gives up its privileges first.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 2 marks a failed change of user, so it is not mistaken for code 1, which means the
    // write went through. _exit ends the child at once, without the fixture's destructors or the
    // remaining tests, which belong to the parent.
    if (::geteuid() == 0 && ::setuid(kNobody) != 0) ::_exit(2);
    testing::internal::CaptureStderr();
    const bool written = Write("video", "widescreen", "true");
    testing::internal::GetCapturedStderr();
    ::_exit(written ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WIFEXITED comes first because the exit code has a meaning only if the child ended by itself; a
  // crash by signal fails the check too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
  // Read permission has to come back before the text can be compared, as this process may not be
  // root.
  std::filesystem::permissions(file_, std::filesystem::perms::owner_read);
  EXPECT_EQ(ReadFile(file_), original);
}

TEST_F(ConfigWriter, ReplacesTheFileWholeKeepingItsPermissionsAndNoLeftovers) {
  WriteFile(file_, "[video]\nwidescreen = true\n");
  // Tighter than the usual default, so a replacement created with default permissions would show
  // up as a difference.
  std::filesystem::permissions(file_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(Write("video", "widescreen", "false"));
  EXPECT_EQ(std::filesystem::status(file_).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(temp_.path())) {
    (void)entry;
    ++entries;
  }
  // Only the config file itself may remain; a temporary file left behind would make it two.
  EXPECT_EQ(entries, 1u);
}

TEST_F(ConfigWriter, WritesThroughALinkToItsTarget) {
  const std::filesystem::path real = temp_ / "real.toml";
  WriteFile(real, "[video]\nwidescreen = true\n");
  std::filesystem::create_symlink(real, file_);
  ASSERT_TRUE(Write("video", "widescreen", "false"));
  // Replacing the path itself would turn the link into a regular file and leave the real one
  // stale, so the link must survive and its target must change.
  EXPECT_TRUE(std::filesystem::is_symlink(file_));
  EXPECT_EQ(ReadFile(real), "[video]\nwidescreen = false\n");
}

TEST_F(ConfigWriter, AFailedWriteKeepsTheOldFile) {
  // The temporary file's name beside a 250-character name is too long to create.
  const std::filesystem::path longName = temp_ / std::string(250, 'c');
  WriteFile(longName, "[video]\nwidescreen = true\n");
  testing::internal::CaptureStderr();
  // Called directly because the fixture's Write is tied to file_.
  EXPECT_FALSE(RuntimeConfigFile::WriteSettingAt(longName, "video", "widescreen", "false"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[runtime-config] Unable to write "), std::string::npos);
  EXPECT_EQ(ReadFile(longName), "[video]\nwidescreen = true\n");
}

TEST(FormatString, ReadsBackAsTheSameText) {
  // Covers quotes, backslashes, control characters, a comment sign, a quote after a long run of
  // plain text, and characters beyond ASCII.
  const std::string texts[] = {
      "plain", "say \"hi\"", "C:\\disc\\files", "tab\tnew\nline\r\x01\x1f\x7f", "# not a comment",
      std::string(300, 'x') + "\"", "Über ✓",
  };
  for (const std::string& text : texts) {
    const std::string formatted = RuntimeConfigFile::FormatString(text);
    // A raw line break would split the setting over two lines, and the writer refuses such values.
    EXPECT_EQ(formatted.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(formatted.front(), '"');
    std::istringstream input("[controller]\na = " + formatted + "\n");
    // The key a in [controller] fills binding 0, so the text passes through the real parser and
    // not through a matching unescape helper.
    EXPECT_EQ(RuntimeConfigFile::ParseConfig(input, "t").button_bindings[0], text);
  }
  // The exact form is pinned as well: the quote and the backslash each get one backslash in front,
  // and the other characters stay as they are.
  EXPECT_EQ(RuntimeConfigFile::FormatString("a\"b\\c"), "\"a\\\"b\\\\c\"");
}
}  // namespace
