// Creating "Config.toml", parsing it with each key's check, and the start-up report.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include "config/config_echo.h"
#include "config/config_paths.h"
#include "config/default_config_text.h"
#include "config/runtime_config_file.h"
#include "config/toml_shape.h"
#include "support/allocated_bytes.h"
#include "support/temp_folder.h"

namespace {
using test_support::TempFolder;

RuntimeUserConfig ParseText(const std::string& text) {
  std::istringstream input(text);
  return RuntimeConfigFile::ParseConfig(input, "test.toml");
}

TEST(DefaultConfig, IsWrittenWhenMissingAndLoadsTheDocumentedDefaults) {
  TempFolder temp;
  // Neither nested nor user exists yet, so the load has to create both folders before it can write
  // the file.
  const std::filesystem::path file = temp / "nested/user/Config.toml";
  testing::internal::CaptureStderr();
  const RuntimeUserConfig config = RuntimeConfigFile::LoadConfigFileAt(file);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the default text passes every check";

  const std::string text = test_support::ReadFile(file);
  EXPECT_EQ(text, RuntimeConfigFile::kDefaultConfigText);
  const std::vector<std::string> lines = test_support::SplitLines(text);
  // ASSERT rather than EXPECT: the fixed indexes below would read past the end of a shorter list.
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[0], "# Lanternfall user configuration");
  EXPECT_EQ(lines[3], "[video]");
  for (size_t i = 13; i <= 18; ++i) EXPECT_EQ(lines[i].substr(0, 2), "# ") << "line " << i + 1;
  EXPECT_EQ(lines[21], "");
  EXPECT_EQ(lines[43], "# client_id = \"123456789012345678\"");
  // Two levels of escaping: the file itself holds D:\\Cobbleknot\\DATA, which a TOML basic string
  // reads as single backslashes.
  EXPECT_EQ(lines[46], "# dvd_root = \"D:\\\\Cobbleknot\\\\DATA\"");
  EXPECT_EQ(lines[49], "# overlay_roots = [\"D:\\\\Gildercrest\"]");
  EXPECT_EQ(text.back(), '\n');

  // The fields are optionals, and an empty one equals no value. Each comparison therefore also
  // proves that the default text sets the key, instead of leaving it to a fallback elsewhere.
  EXPECT_EQ(config.widescreen, true);
  EXPECT_EQ(config.force_16_9, false);
  EXPECT_EQ(config.resolution_multiplier, 1.0f);
  EXPECT_EQ(config.frame_interpolation_fps, 0u);
  EXPECT_EQ(config.display_mode, "windowed");
  EXPECT_EQ(config.graphics_api, "auto");
  EXPECT_EQ(config.skip_unready_pipelines, true);
  EXPECT_EQ(config.disable_copy_filter, true);
  EXPECT_EQ(config.show_fps, true);
  EXPECT_EQ(config.texture_replacements, false);
  EXPECT_EQ(config.texture_dumps, false);
  for (const auto& volume : {config.volume, config.music_volume, config.sound_effects_volume, config.ui_volume,
                             config.voices_volume}) {
    EXPECT_EQ(volume, 1.0f);
  }
  EXPECT_EQ(config.muted, false);
  EXPECT_EQ(config.attenuate_music_when_media_plays, false);
  EXPECT_EQ(config.mix_worker, true);
  EXPECT_EQ(config.network_enabled, true);
  EXPECT_EQ(config.discord_enabled, true);
  // These test whether a value is present, not whether it is nonzero: a stored 0 or an empty
  // string would fail here as well.
  EXPECT_FALSE(config.window_width || config.window_height || config.window_x || config.window_y);
  EXPECT_FALSE(config.mute_key || config.disabled_post_processing_paths || config.rumble);
  EXPECT_FALSE(config.discord_client_id || config.dvd_root || config.nand_root || config.gildercrest_root);
  EXPECT_TRUE(config.overlay_roots.empty());
  EXPECT_TRUE(config.expressions.empty());
}

TEST(DefaultConfig, NeverReplacesAnExistingEntry) {
  TempFolder temp;
  const std::filesystem::path file = temp / "Config.toml";
  test_support::WriteFile(file, "[video]\nwidescreen = false\n");
  EXPECT_EQ(RuntimeConfigFile::LoadConfigFileAt(file).widescreen, false);
  // The short file must stay byte for byte as it was; missing keys are not filled in from the
  // default text.
  EXPECT_EQ(test_support::ReadFile(file), "[video]\nwidescreen = false\n");

  std::filesystem::remove(file);
  // A folder blocks the name without being a file. The load must neither replace it nor fall back
  // to the default text, so even widescreen stays unset.
  std::filesystem::create_directory(file);
  const RuntimeUserConfig config = RuntimeConfigFile::LoadConfigFileAt(file);
  EXPECT_FALSE(config.widescreen.has_value()) << "a folder in its place reads as nothing";
  EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST(DefaultConfig, SomethingOtherThanAReadableFileIsNamedAndNeverBlocks) {
  TempFolder temp;
  const std::filesystem::path file = temp / "Config.toml";
  // Each entry would trap a plain open and read in its own way: a FIFO without a writer blocks the
  // open, /dev/zero has no end, and a link to itself cannot be resolved and fails with ELOOP. Only
  // the last gets the "could not be read" message, because there the system reports an error; the
  // other three are recognised as something other than a file.
  const struct {
    const char* name;
    // Returns void because ASSERT_EQ leaves its enclosing function with a plain return. A failed
    // mkfifo thus ends the lambda, not the test.
    std::function<void()> place;
    std::string message;
  } cases[] = {
      {"folder", [&] { std::filesystem::create_directory(file); }, " is not a file; using built-in defaults\n"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, " is not a file; using built-in defaults\n"},
      {"device", [&] { std::filesystem::create_symlink("/dev/zero", file); },
       " is not a file; using built-in defaults\n"},
      {"unopenable", [&] { std::filesystem::create_symlink("Config.toml", file); },
       " could not be read (" + std::string(std::strerror(ELOOP)) + "); using built-in defaults\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case left. For a symbolic link this deletes the link and not its
    // target, so /dev/zero is untouched.
    std::filesystem::remove_all(file);
    c.place();
    testing::internal::CaptureStderr();
    const RuntimeUserConfig config = RuntimeConfigFile::LoadConfigFileAt(file);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[runtime-config] " + file.string() + c.message);
    EXPECT_FALSE(config.widescreen.has_value());
  }
}

// The clean-up goes by the form of the suffix and not just by ".tmp": 0123456789ab after it is
// taken for a leftover, while "-notes" is somebody's own file and must survive. The cut-off text
// of the leftover is not used either: the value "auto" comes from the default file written in the
// same load.
TEST(DefaultConfig, TemporaryFilesOfAnUnfinishedWriteAreRemoved) {
  TempFolder temp;
  test_support::WriteFile(temp / "Config.toml.tmp0123456789ab", "[video]\nwidescr");
  test_support::WriteFile(temp / "Config.toml.tmp-notes", "mine");
  EXPECT_EQ(RuntimeConfigFile::LoadConfigFileAt(temp / "Config.toml").graphics_api, "auto");
  EXPECT_FALSE(std::filesystem::exists(temp / "Config.toml.tmp0123456789ab"));
  EXPECT_EQ(test_support::ReadFile(temp / "Config.toml.tmp-notes"), "mine");
}

TEST(DefaultConfig, IsFoundThroughTheUserDataDirectory) {
  TempFolder temp;
  test_support::ScopedEnvironment variable("TORVIK_USERDATA_DIR", temp.path().string());
  // Called without a path, so only the environment variable can lead it to the temporary folder;
  // the file check below confirms that.
  EXPECT_EQ(RuntimeConfigFile::LoadConfigFile().graphics_api, "auto");
  EXPECT_TRUE(std::filesystem::is_regular_file(temp / "Config.toml"));
}

// One text, a predicate over the parsed result and the warning it must cause. The predicate checks
// presence as well as value, since a rejected key has to stay empty instead of holding a clamped
// or default value.
struct KeyCase {
  const char* toml;
  std::function<bool(const RuntimeUserConfig&)> holds;
  const char* message;  // empty: nothing may be printed
};

// Numbers are checked by TOML type and by range. 4294967296 is one more than uint32_t holds,
// 2147483648 one more than int32_t, and 1280.0 is refused for an integer key although it is whole.
// The other way round depends on the key: volume = 1 is taken as 1.0, but wii_accel_offset_x needs
// 0.0 and refuses 0. A frame rate of 240 is the exception to storing or rejecting: it is stored as
// 180, with a notice.
TEST(ConfigKeys, EachCheckStoresOrRejectsWithItsWarning) {
  using C = const RuntimeUserConfig&;
  // overlay_roots takes a string split at semicolons or an array; both are trimmed and lose empty
  // parts, so "  /mods/a ; ;/mods/b  " gives two roots. One element of the wrong type rejects the
  // whole array. Table names are case-sensitive, so [Video] is passed over without a warning. The
  // warning for es.device_private_key leaves out the rejected value, unlike client_id = 42, which
  // keeps the key out of the log.
  const KeyCase cases[] = {
      {"[video]\nwindow_width = 0", [](C c) { return !c.window_width; },
       "Ignoring video.window_width = 0: expected an integer from 1 to 4294967295"},
      {"[video]\nwindow_width = 1280", [](C c) { return c.window_width == 1280u && !c.window_height; }, ""},
      {"[video]\nwindow_height = 4294967296", [](C c) { return !c.window_height; }, "video.window_height"},
      {"[video]\nwindow_width = 99999999999999999999999", [](C c) { return !c.window_width; }, "video.window_width"},
      {"[video]\nwindow_width = 1280.0", [](C c) { return !c.window_width; }, "video.window_width = 1280.0"},
      {"[video]\nwindow_x = -2147483648", [](C c) { return c.window_x == INT32_MIN; }, ""},
      {"[video]\nwindow_y = 2147483648", [](C c) { return !c.window_y; }, "video.window_y"},
      {"[video]\nframe_interpolation_fps = 240", [](C c) { return c.frame_interpolation_fps == 180u; },
       "frame_interpolation_fps = 240 is read as 180"},
      {"[video]\nframe_interpolation_fps = 120", [](C c) { return c.frame_interpolation_fps == 120u; }, ""},
      {"[video]\nframe_interpolation_fps = 60", [](C c) { return !c.frame_interpolation_fps; },
       "video.frame_interpolation_fps = 60: expected 0, 120 or 180"},
      {"[video]\nresolution_multiplier = 2", [](C c) { return c.resolution_multiplier == 2.0f; }, ""},
      {"[video]\nresolution_multiplier = 1.5", [](C c) { return c.resolution_multiplier == 1.5f; }, ""},
      {"[video]\nresolution_multiplier = 1.25", [](C c) { return !c.resolution_multiplier; },
       "video.resolution_multiplier = 1.25"},
      {"[video]\nresolution_multiplier = 1e300", [](C c) { return !c.resolution_multiplier; },
       "video.resolution_multiplier"},
      {"[video]\ngraphics_api = \"Vulkan\"", [](C c) { return !c.graphics_api; },
       "[runtime] Unknown video.graphics_api=\"Vulkan\", using the automatic backend\n"},
      {"[video]\ngraphics_api = \"vulkan\"", [](C c) { return c.graphics_api == "vulkan"; }, ""},
      {"[video]\ndisplay_mode = \"Borderless\"", [](C c) { return !c.display_mode; }, "video.display_mode"},
      {"[video]\ndisplay_mode = \"exclusive\"", [](C c) { return c.display_mode == "exclusive"; }, ""},
      {"[video]\ndisabled_post_processing_paths = 0x10",
       [](C c) { return c.disabled_post_processing_paths == 16u; }, ""},
      {"[video]\ndisabled_post_processing_paths = 17", [](C c) { return !c.disabled_post_processing_paths; },
       "video.disabled_post_processing_paths = 17: expected 0 or 0x10"},
      {"[video]\nwidescreen = \"false\"", [](C c) { return !c.widescreen; },
       "video.widescreen = \"false\": expected true or false"},
      {"[Video]\nwidescreen = false", [](C c) { return !c.widescreen; }, ""},
      {"[audio]\nvolume = 1.5", [](C c) { return !c.volume; }, "audio.volume = 1.5: expected a number from 0 to 1"},
      {"[audio]\nvolume = 1", [](C c) { return c.volume == 1.0f; }, ""},
      {"[audio]\nmusic_volume = 0.25", [](C c) { return c.music_volume == 0.25f; }, ""},
      {"[audio]\nui_volume = -0.1", [](C c) { return !c.ui_volume; }, "audio.ui_volume"},
      {"[audio]\nvoices_volume = nan", [](C c) { return !c.voices_volume; }, "audio.voices_volume = nan"},
      {"[audio]\nmute_key = 49", [](C c) { return c.mute_key == 49; }, ""},
      {"[audio]\nmute_key = 49.0", [](C c) { return !c.mute_key; }, "audio.mute_key"},
      {"[controller]\nwii_accel_offset_x = 0", [](C c) { return !c.wii_accel_offset_x; },
       "controller.wii_accel_offset_x = 0"},
      {"[controller]\nwii_accel_offset_x = 0.0", [](C c) { return c.wii_accel_offset_x == 0.0; }, ""},
      {"[controller]\nstart = \"Button 7\"\nright = 'Axis 0+'",
       [](C c) { return c.button_bindings[4] == "Button 7" && c.button_bindings[11] == "Axis 0+"; }, ""},
      {"[controller]\nexpr_1_a = 5\nexpr_ = \"x\"\nexprs = 1",
       [](C c) { return c.expressions.size() == 1 && c.expressions.at("expr_") == "x"; }, "controller.expr_1_a"},
      {"[controller]\nexpr_1_a = \"A | B\"", [](C c) { return c.expressions.at("expr_1_a") == "A | B"; }, ""},
      {"[paths]\noverlay_roots = \"  /mods/a ; ;/mods/b  \"",
       [](C c) { return c.overlay_roots == std::vector<std::string>{"/mods/a", "/mods/b"}; }, ""},
      {"[paths]\noverlay_roots = [\" /x \", \"\", \"/y\"]",
       [](C c) { return c.overlay_roots == std::vector<std::string>{"/x", "/y"}; }, ""},
      {"[paths]\noverlay_roots = [\"/x\", 1]", [](C c) { return c.overlay_roots.empty(); }, "paths.overlay_roots"},
      {"[paths]\ndvd_root = 'C:\\disc'\nnand_root = \"n\"", [](C c) { return c.dvd_root == "C:\\disc"; }, ""},
      {"[discord]\nenabled = false\nclient_id = \"42\"",
       [](C c) { return c.discord_enabled == false && c.discord_client_id == "42"; }, ""},
      {"video = 3\n[network]\nenabled = 1", [](C c) { return !c.network_enabled; }, "network.enabled = 1"},
      {"[discord]\nclient_id = 42", [](C c) { return !c.discord_client_id; },
       "Ignoring discord.client_id = 42: expected a string; the default applies\n"},
      {"[es]\ndevice_private_key = 12345", [](C c) { return !c.es_device_private_key; },
       "[runtime-config] Ignoring es.device_private_key: expected a string; the default applies\n"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.toml);
    testing::internal::CaptureStderr();
    const RuntimeUserConfig config = ParseText(c.toml);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(c.holds(config));
    // An empty message demands complete silence. Otherwise a substring is enough, so a case may
    // name just the key and leave the wording open.
    if (c.message[0] == '\0') {
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
    }
  }
}

TEST(ConfigKeys, TextThatIsNotTomlLeavesEveryKeyUnset) {
  const char* broken[] = {
      "[video]\nwidescreen = false\nwindow_width = 1280\n[audio\n",  // a torn last line
      "[video]\nwidescreen = false\nwidescreen = true\n",             // a key given twice
      "\x7f\x45\x4c\x46\x02\x01\x01\x00\xff\xfe",
      "[video]\nwindow_width = ' 7a\xff\xff\n",  // a literal string with bytes that are not UTF-8
  };
  // The parse is all or nothing: widescreen = false stands intact before the torn line and must
  // still not be taken over.
  for (const char* text : broken) {
    testing::internal::CaptureStderr();
    const RuntimeUserConfig config = ParseText(text);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(config.widescreen.has_value());
    EXPECT_FALSE(config.window_width.has_value());
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(printed.rfind("[runtime-config] Invalid TOML; using built-in defaults: ", 0), 0u) << printed;
    // "[runtime-config] " is 17 characters long, so the first "Invalid TOML" begins at index 17.
    // Searching from 18 skips it and finds only a second report.
    EXPECT_EQ(printed.find("Invalid TOML", 18), std::string::npos) << "reported once";
  }
}

TEST(ConfigKeys, ArraysNestedTooDeeplyAreRefusedBeforeTheTomlReader) {
  // The smaller depth lies just past the limit, the larger one far beyond it. The [video] header
  // adds one more level to either, so neither sits exactly on the boundary; the accepted boundary
  // is covered by LongFilesWithinTheBoundsAreReadInLinearWork.
  for (const size_t depth : {size_t{50000}, RuntimeConfigFile::kMaxTomlNesting + 1}) {
    SCOPED_TRACE(depth);
    testing::internal::CaptureStderr();
    const RuntimeUserConfig config =
        ParseText("[video]\nwidescreen = true\nx = " + std::string(depth, '[') + std::string(depth, ']') + "\n");
    EXPECT_FALSE(config.widescreen.has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[runtime-config] Invalid TOML; using built-in defaults: test.toml nests arrays or tables deeper than "
              "100 levels\n");
  }
  // 5000 brackets would be far over the limit of 100 if they counted. They stand in a comment, a
  // basic string, a literal string and a multi-line literal string; the last line adds real
  // nesting that is shallow enough to pass.
  const std::string brackets(5000, '[');
  testing::internal::CaptureStderr();
  const RuntimeUserConfig config = ParseText("[video] # " + brackets + "\nwidescreen = true\n[audio]\nx = \"" +
                                             brackets + "\"\ny = '" + brackets + "'\nz = '''\n" + brackets +
                                             "'''\nw = [[1], {a = [2]}]\n");
  EXPECT_EQ(config.widescreen, true) << "brackets in comments and strings do not count";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// What the TOML library allocates while reading a text is the copying it does: for each value, key part and
// separator, one copy of the line that holds it. Reading stays linear when the lines are short in items.
constexpr uint64_t kAllocatedBytesPerTextByte = 4096;

std::string Repeated(std::string_view unit, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// Result of one measured read: the parsed values, what was printed, and the bytes allocated
// meanwhile.
struct CountedRead {
  RuntimeUserConfig config;
  std::string printed;
  uint64_t allocatedBytes;
};

CountedRead ReadCounted(const std::string& text) {
  testing::internal::CaptureStderr();
  test_support::AllocatedBytes allocated;
  RuntimeUserConfig config = ParseText(text);
  // Taken before the captured output is fetched, so that building that string does not count as
  // work of the reader.
  const uint64_t count = allocated.Count();
  return {std::move(config), testing::internal::GetCapturedStderr(), count};
}

// Shows why the line bound exists. The first text has 10000 values and 10000 commas on a line of
// about 80 KB; one line copy for each would be about 1.6 GB, while the limit of 4096 bytes per
// text byte allows about 330 MB. The last case needs only 60 repeats: each "{a.b = " opens two
// levels, the inline table and a, so with [video] it reaches 121.
TEST(ConfigReading, LinesDenseInItemsAndKeysOfManyPartsAreRefusedBeforeTheTomlReader) {
  const std::string roots = "[paths]\noverlay_roots = [" + Repeated("\"/r/x\", ", 10000) + "]\n";
  // The inline table repeats k and ends in a comma, which TOML 1.0 forbids anyway. The expected
  // message proves that the scan refused the line before the TOML reader could complain.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {roots, "test.toml line 2 holds more than 256 values, keys and separators; put the elements of a long array "
              "on lines of their own\n"},
      {"[video]\nmodes = { " + Repeated("k = 1, ", 5000) + "}\n", "test.toml line 2 holds more than 256"},
      {"x" + Repeated(".x", 5000) + " = 1\n", "test.toml nests arrays or tables deeper than 100 levels\n"},
      {"[x" + Repeated(".x", 5000) + "]\n", "test.toml nests arrays or tables deeper than 100 levels\n"},
      {"[video]\nx = " + Repeated("{a.b = ", 60) + "1" + Repeated("}", 60) + "\n", "deeper than 100 levels\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const CountedRead read = ReadCounted(c.text);
    EXPECT_LE(read.allocatedBytes, kAllocatedBytesPerTextByte * c.text.size());
    EXPECT_EQ(read.printed.rfind("[runtime-config] Invalid TOML; using built-in defaults: ", 0), 0u) << read.printed;
    EXPECT_NE(read.printed.find(c.message), std::string::npos) << read.printed;
    EXPECT_TRUE(read.config.overlay_roots.empty());
  }
}

TEST(ConfigReading, LongFilesWithinTheBoundsAreReadInLinearWork) {
  // 256, the number in the message: one '=', one '[' and 254 commas fill a line exactly.
  const size_t kItems = RuntimeConfigFile::kMaxTomlLineItems;
  // Items on the busiest lines: '=', '[' and the commas.
  const std::string fullArray = " = [" + Repeated("1,", kItems - 2) + "1]\n";
  std::string fullLines;
  // Each key gets its own number because TOML refuses a key given twice. The lines land in
  // [paths], where unknown keys cause no message.
  for (int i = 0; i < 200; ++i) fullLines += "x" + std::to_string(i) + fullArray;
  // The accepted side of the same bounds. Ten thousand roots pass when each has its own line, and
  // 256 / 2 - 1 = 127 pass on a single one. The last text touches the nesting limit twice: a key
  // of 101 parts opens 100 tables, and so does a header of 100 parts.
  const struct {
    std::string text;
    size_t roots;
  } cases[] = {
      {"[paths]\noverlay_roots = [\n" + Repeated("  \"/r/x\",\n", 10000) + "]\n", 10000},
      {"[paths]\noverlay_roots = [" + Repeated("\"/r/x\",", kItems / 2 - 1) + "]\n" + fullLines, 127},
      {"[paths]\noverlay_roots = ['/r']\n" + Repeated("[[t.a.b.c.d.e.f.g]]\n", 5000), 1},
      {"x" + Repeated(".x", 100) + " = 1\n[y" + Repeated(".y", 99) + "]\n[paths]\noverlay_roots = ['/r']\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const CountedRead read = ReadCounted(c.text);
    EXPECT_LE(read.allocatedBytes, kAllocatedBytesPerTextByte * c.text.size());
    EXPECT_EQ(read.printed, "");
    EXPECT_EQ(read.config.overlay_roots.size(), c.roots);
  }
  testing::internal::CaptureStderr();
  // Cuts the closing bracket and newline off the full line and adds one more element, so the extra
  // comma makes 257 items and tips it over.
  ParseText("[video]\nx" + fullArray.substr(0, fullArray.size() - 2) + ",1]\n");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("test.toml line 2 holds more than 256"), std::string::npos);
}

// A text, which need not be valid TOML, and the deepest level the scan must find in it.
struct NestingCase {
  const char* text;
  size_t depth;
};

// The scan has to agree with TOML on where strings end, or brackets would be miscounted. In '\'
// the backslash escapes nothing, so the string closes and the two brackets after it count. In a
// multi-line string an escaped quote does not help to close it, and up to two extra quotes may
// stand directly before the closing three. A one-line string left open ends with its line.
TEST(TomlNesting, OnlyBracketsOutsideStringsAndCommentsCount) {
  // Levels add up across a header and its keys: [a.b.c] gives 3, d.e one more and the array
  // another, 5 in all. [[a]] counts 2, for the array and the table in it. Stray closing brackets
  // do not take the level below zero, so "]]] [" still reaches 1.
  const NestingCase cases[] = {
      {"", 0},
      {"[a]\nx = 1\n", 1},
      {"[[a]]\n", 2},
      {"x = [[1, 2], [3]]", 2},
      {"x = { a = { b = [1] } }", 3},
      {"x = \"[[[\" # {{{{", 0},
      {"x = \"\\\"[[[\"", 0},
      {"x = '\\' [[", 2},
      {"x = \"\"\"\n[[[\\\"\"\"\"\n[", 1},
      {"x = \"\"\"a\"\"\"\"\" [", 1},
      {"x = '''[[''''' [", 1},
      {"x = \"[\n[[", 2},
      {"]]] [", 1},
      // The parts of keys and headers open tables; the dots of numbers do not.
      {"a.b.c = 1", 2},
      {"[a.b.c]\nd.e = [1]", 5},
      {"[[a.b]]\n", 3},
      {"[a . \"b.c\" . 'd']", 3},
      {"x = { a.b = { c = 1 }, d = [2] }", 3},
      {"x = 1.5\ny = 1979-05-27T07:32:00.5Z", 0},
  };
  // Compares the peak and not the level at the end, which is why texts with unclosed brackets can
  // serve as cases.
  for (const NestingCase& c : cases) EXPECT_EQ(RuntimeConfigFile::ScanTomlShape(c.text).deepest, c.depth) << c.text;
}

TEST(ConfigKeys, AHugeOrBinaryLineIsShownCutAndEscaped) {
  testing::internal::CaptureStderr();
  // A bare word is no TOML value, so the megabyte line is an error whose message quotes it.
  ParseText("x = " + std::string(1 << 20, 'q') + "\n");
  const std::string huge = testing::internal::GetCapturedStderr();
  EXPECT_NE(huge.find("[runtime-config] Invalid TOML; using built-in defaults: "), std::string::npos);
  // The 4 allows for "..." and a newline on each echoed line, the 100 for the fixed words around
  // them. With 16 lines of 200 bytes that makes 3364 bytes for an input of over a million.
  EXPECT_LT(huge.size(), RuntimeConfigFile::kEchoLines * (RuntimeConfigFile::kEchoLineBytes + 4) + 100);
  EXPECT_NE(huge.find("qqq..."), std::string::npos);

  testing::internal::CaptureStderr();
  ParseText("[video]\ngraphics_api = \"\\u001b[2J\\u0007\"\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[runtime] Unknown video.graphics_api=\"\\x1b[2J\\x07\", using the automatic backend\n");
}

TEST(ConfigEcho, CutsLinesAndEscapesControlBytes) {
  // The cut is counted in shown bytes, not input bytes: after 199 letters the byte 01 would need
  // four characters as \x01, which passes 200, so it is dropped whole and "..." follows. Some
  // literals are split, as in "\x9b" "2J", because C++ would otherwise read the 2 as another hex
  // digit.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain\ttext", "plain\ttext"},
      {"a\x1b[31mb\x7f", "a\\x1b[31mb\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 stays
      {"\xff\xc3", "\\xff\\xc3"},                               // not UTF-8
      {"\xc2\x9b" "2J", "\\xc2\\x9b" "2J"},                     // C1 control (CSI)
      {"\xc0\xaf \xed\xa0\x80", "\\xc0\\xaf \\xed\\xa0\\x80"},   // overlong, surrogate
      {std::string(201, 'x'), std::string(200, 'x') + "..."},
      {std::string(200, 'x'), std::string(200, 'x')},
      {std::string(199, 'x') + "\x01", std::string(199, 'x') + "..."},  // an escape is not split
  };
  for (const auto& c : cases) EXPECT_EQ(RuntimeConfigFile::EchoableText(c.text), c.shown) << c.text;

  std::string lines;
  // Twenty lines go in and sixteen come out, with "..." standing for the other four.
  for (int i = 0; i < 20; ++i) lines += "l\n";
  std::string expected;
  for (int i = 0; i < 16; ++i) expected += "l\n";
  EXPECT_EQ(RuntimeConfigFile::EchoableText(lines), expected + "...");
  EXPECT_EQ(RuntimeConfigFile::EchoableText(expected), expected) << "nothing left over, nothing to stand for";
}

TEST(ConfigKeys, SupportedValueTables) {
  // The values are a list and not a range: 5 lies between the supported 4 and 6 and is refused.
  for (float m : {0.0f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f}) {
    EXPECT_TRUE(RuntimeConfigFile::IsSupportedResolutionMultiplier(m));
  }
  EXPECT_FALSE(RuntimeConfigFile::IsSupportedResolutionMultiplier(5.0f));
  // NaN equals no entry, not even itself; a check that only refused values below 0 or above 8
  // would let it through.
  EXPECT_FALSE(RuntimeConfigFile::IsSupportedResolutionMultiplier(std::nanf("")));
  EXPECT_TRUE(RuntimeConfigFile::IsSupportedGraphicsApi("d3d12"));
  // Names are matched with their case, here and for the display mode.
  EXPECT_FALSE(RuntimeConfigFile::IsSupportedGraphicsApi("D3D12"));
  EXPECT_TRUE(RuntimeConfigFile::IsSupportedDisplayMode("borderless"));
  EXPECT_FALSE(RuntimeConfigFile::IsSupportedDisplayMode("fullscreen"));
}

TEST(LoadedConfigReport, NamesTheFileAndEverySetKeyInOrder) {
  // The report covers a selection of keys: the default text also sets display_mode, mix_worker and
  // the separate music, effects, UI and voice volumes, yet none of them appears in the line.
  RuntimeUserConfig config = ParseText(std::string(RuntimeConfigFile::kDefaultConfigText));
  EXPECT_EQ(RuntimeConfigFile::FormatLoadedConfigReport("/u/Config.toml", true, config),
            "[runtime-config] /u/Config.toml loaded widescreen=true resolution_multiplier=1 graphics_api=auto "
            "frame_interpolation_fps=0 skip_unready_pipelines=true disable_copy_filter=true show_fps=true "
            "texture_replacements=false texture_dumps=false audio_volume=1 audio_muted=false network_enabled=true "
            "discord_enabled=true");
  config = {};
  // Only the height is set. The size is printed as a pair as soon as one half is present, with 0
  // for the missing width.
  config.window_height = 720;
  config.resolution_multiplier = 1.5f;
  config.dvd_root = "../disc";
  config.gildercrest_root = "/g";
  EXPECT_EQ(RuntimeConfigFile::FormatLoadedConfigReport("/u/Config.toml", true, config),
            "[runtime-config] /u/Config.toml loaded window=0x720 resolution_multiplier=1.5 dvd_root=../disc "
            "gildercrest_root=/g");
  // The same filled config is passed again, so this shows that its keys are left out when the file
  // was not found.
  EXPECT_EQ(RuntimeConfigFile::FormatLoadedConfigReport("/u/Config.toml", false, config),
            "[runtime-config] /u/Config.toml not found; using built-in defaults");
  // A given reason takes the place of the key list even though the file counts as found.
  EXPECT_EQ(RuntimeConfigFile::FormatLoadedConfigReport("/u/Config.toml", true, config,
                                                        "could not be read (Permission denied)"),
            "[runtime-config] /u/Config.toml could not be read (Permission denied); using built-in defaults");
}
}  // namespace
