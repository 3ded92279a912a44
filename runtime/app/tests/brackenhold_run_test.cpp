// Brackenhold and the scenario guests as child processes in a fresh user-data directory: exit codes, standard
// error, crash logs and memory dumps. Runs that need a window are skipped without a display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brackenhold_run.h"
#include "support/limited_space.h"
#include "support/loopback_echo.h"
#include "support/substring_count.h"
#include "support/tls_test_server.h"
#include "support/text_order.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace brackenhold_run;

TEST_F(BrackenholdRunTest, AnyArgumentIsRefusedWithBothCrashLogs) {
  const ChildRun run = Start(BRACKENHOLD_EXE, "--windowed");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("Runtime error: The game runtime does not accept command-line options; use "
                                    "Config.toml through the installed host.\n"));
  EXPECT_THAT(run.errors, HasSubstr("The game stopped because a runtime exception occurred."));
  EXPECT_THAT(run.output, Not(HasSubstr("Running static constructors")));
  ASSERT_TRUE(run.Has("crash_exception.txt"));
  EXPECT_THAT(run.File("crash_exception.txt"), HasSubstr("[runtime] reason: exception\r\n[runtime] timestamp"));
  ASSERT_TRUE(run.Has("crash_exitcode.txt"));
  EXPECT_THAT(run.File("crash_exitcode.txt"), HasSubstr("[runtime] reason: exitcode\r\n"));
  EXPECT_THAT(run.File("console.log"), HasSubstr("does not accept command-line options"));
}

TEST_F(BrackenholdRunTest, RelativeUserDataDirectoryIsARefusedStartWithExitCodeOne) {
  const ChildRun run = Start(BRACKENHOLD_EXE, "", "relative/userdata");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("Runtime error: TORVIK_USERDATA_DIR must be absolute\n"));
  EXPECT_FALSE(fs::exists(userData_ / "relative")) << "nothing is made at the refused path";
}

TEST_F(BrackenholdRunTest, NoDisplaySaysSoAndWritesNoMemoryDumps) {
  const ChildRun run = StartDemo("env -u DISPLAY -u WAYLAND_DISPLAY");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("Runtime error: No display is available (neither DISPLAY nor WAYLAND_DISPLAY is "
                                    "set). Start Brackenhold in a desktop session, or on a virtual display: "
                                    "scripts/run starts one itself"));
  ASSERT_TRUE(run.Has("crash_exception.txt"));
  EXPECT_FALSE(run.Has("mem1.bin")) << "the guest never ran: its memory is not worth 150 MB";
  EXPECT_FALSE(run.Has("mem1.bin.mem2"));
}

// Under a file-size limit the guest memory's backing store cannot be made: the start stops with the limit and the
// size it needed, not with the signal that would end the process at that point. The crash logs are written whole
// within 64 MiB; within 1 KiB they are cut short, and the run says so instead of claiming them written.
TEST_F(BrackenholdRunTest, AFileSizeLimitBelowTheGuestMemoryStopsTheStartWithBothSizes) {
  struct Case {
    uint64_t limit;
    const char* refusal;
    bool logsWhole;
  };
  const Case cases[] = {
      {64u << 20,
       "Runtime error: Guest memory needs a backing store of 134217728 bytes (128 MiB), but this process may write "
       "files of at most 67108864 bytes (its file-size limit, ulimit -f). Start the game with a larger file-size "
       "limit, or none.\n",
       true},
      {1024, " bytes (2 MiB), but this process may write files of at most 1024 bytes (its file-size limit", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const ChildRun run = StartWithFileSizeLimit(c.limit);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_THAT(run.errors, HasSubstr(c.refusal));
    EXPECT_THAT(run.errors, HasSubstr("The game stopped because a runtime exception occurred."));
    ASSERT_TRUE(run.Has("crash_exception.txt"));
    EXPECT_FALSE(run.Has("mem1.bin"));
    if (c.logsWhole) {
      EXPECT_THAT(run.errors, HasSubstr("[runtime] crash artifacts written to "));
      EXPECT_THAT(run.File("crash_exception.txt"), HasSubstr("[runtime] GPR24-31: "));
    } else {
      EXPECT_THAT(run.errors, HasSubstr("[runtime] the crash log " + (run.runFolder / "crash_exception.txt").string() +
                                        " could not be written whole\n"));
      EXPECT_THAT(run.errors, Not(HasSubstr("crash artifacts written to")));
    }
    TearDown();
    SetUp();
  }
}

TEST_F(BrackenholdRunTest, DemoGuestBringsUpRunsItsConstructorsAndReturns42) {
  const ChildRun run = StartDemo();
  EXPECT_THAT(run.output, HasSubstr("[runtime] Seeded 29 low-memory default(s)\n"));
  EXPECT_THAT(run.output, HasSubstr("[runtime]   Loaded _ctors (28 bytes) @ 0x806542C0\n"));
  EXPECT_THAT(run.output, HasSubstr("[runtime] SEH Exception caught invoking DOL ctor 0x800070c0 code=0xc000001d at=0x"));
  EXPECT_THAT(run.output, HasSubstr("[runtime] Executed 3 main DOL static constructors.\n"
                                    "[runtime] Running static constructors for StaticR.rel...\n"
                                    "[runtime] Executed 0 static constructors.\n"));
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.output, HasSubstr("[runtime] func_80006310 => 0x2a (42)\n"));
  EXPECT_THAT(run.File("console.log"), HasSubstr("[runtime] func_80006310 => 0x2a (42)\n"));
  // GX comes up through the replaced GXInit before the frames draw.
  EXPECT_THAT(run.errors, HasSubstr("[gx] GX initialized, FIFO at 0x8070C490 (base=0x81100000 size=0x00040000)\n"));
  EXPECT_THAT(run.errors, Not(HasSubstr("unimplemented GX entry point")));
  // The video loop: configured, twenty frames that wait for a retrace and read the remote with MotionPlus on (two
  // status lines every fifth: the KPAD read, then the device type of its record and the number of times the game's
  // MotionPlus routine ran), forty paced ones. Standard output and standard error reach the file through separate
  // pumps, so only the lines of one stream keep order.
  const std::vector<std::string> reports = {
      "[OSReport] Demo: video configured 640x480\n",
      "[OSReport] Demo: waiting for retrace\n",
      "[OSReport] Demo: remote ",
      "[OSReport] Demo: MotionPlus device 5, ",
      "[OSReport] Demo: waiting for retrace\n",
      "[OSReport] previous message repeated 4 time(s)\n",
      "[OSReport] Demo: remote ",
      "[OSReport] Demo: MotionPlus device 5, ",
      "[OSReport] Demo: 60 frames submitted, retrace callback kept up\n",
  };
  size_t at = 0;
  for (const std::string& report : reports) {
    const size_t found = run.output.find(report, at);
    EXPECT_NE(found, std::string::npos) << report;
    if (found != std::string::npos) at = found + report.size();
  }
  EXPECT_THAT(run.File("console.log"), HasSubstr("\n[runtime] process transcript ended\n"));
  EXPECT_FALSE(run.Has("crash_exitcode.txt"));
  // The demo looks for its optional NAND files before it opens them: a run without them has no failed open.
  EXPECT_THAT(run.output, Not(HasSubstr("FAILED to open")));
  // Each sample of the frames read went through the game's MotionPlus routine: the count grows from line to line.
  std::vector<unsigned> updates;
  for (size_t line = run.output.find("Demo: MotionPlus device 5, "); line != std::string::npos;
       line = run.output.find("Demo: MotionPlus device 5, ", line + 1)) {
    updates.push_back(static_cast<unsigned>(std::stoul(run.output.substr(line + 27))));
  }
  ASSERT_EQ(updates.size(), 4u) << run.output;
  EXPECT_GT(updates[0], 0u);
  EXPECT_TRUE(std::is_sorted(updates.begin(), updates.end()) && updates.back() > updates.front()) << run.output;
}

TEST_F(BrackenholdRunTest, AWindowWiderThanAnyWindowNamesItsSettingAndTheDemoRunsAtTheDefaultSize) {
  const ChildRun run = StartDemo("", "[video]\nwindow_width = 100000\n");
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("[runtime] [video] window_width = 100000 is larger than a window can be (at most "
                                    "16384); the window starts at its default size 854x480\n"));
  EXPECT_THAT(run.output, HasSubstr("[runtime] func_80006310 => 0x2a (42)\n"));
}

TEST_F(BrackenholdRunTest, DemoGuestSecondRunPrewarmsThePipelinesOfTheFirst) {
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  const ChildRun first = StartDemo();
  ASSERT_EQ(first.exitCode, 0);
  EXPECT_THAT(first.output, Not(HasSubstr("Pipeline prewarm finished")));
  EXPECT_TRUE(fs::exists(userData_ / "Cache" / "pipeline_cache.db"));
  // Its clear, the vertex-coloured and the textured GX pipelines, and the display-list scene's two (the list's, the
  // layout quad's), stored by the first run.
  const ChildRun second = Start(BRACKENHOLD_EXE);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_THAT(second.output, HasSubstr("[tessera::gfx::pipeline_cache] Pipeline prewarm finished: 5 pipelines in "));
}

// The demo's voices as played sample m, from the rules of their data: an ADPCM triangle of 48 frames
// (predictor 0 with coefficients 1.0 and 0, scale 8, seven nibbles of 3 then seven of -3: each sample adds
// +-768 to the previous), a PCM16 one-shot of 400 samples ((i * 1237) & 0x1FFF) - 4096 at half volume on both
// sides, and a 64-sample PCM16 loop 6000 + 50 i on the left; the ADPCM voice plays on the right. The fourth voice,
// a one-shot of 192 samples 1000 + 40 i, plays on aux A only: its reverb, a bare early echo that returns the input
// 40 samples later at 0.75, comes back on the left one frame (96 samples) after the upload, so sample m holds
// 0.75 (1000 + 40 (m - 136)) = 750 + 30 (m - 136) for m from 136 to 327.
std::pair<int16_t, int16_t> ExpectedDemoFrame(size_t m) {
  const int i = static_cast<int>(m % 14);
  const int adpcm = m < 48 * 14 ? 768 * (i < 7 ? i + 1 : 13 - i) : 0;
  const int pcm = m < 400 ? ((static_cast<int>(m) * 1237) & 0x1FFF) - 4096 : 0;
  const int loop = 6000 + 50 * static_cast<int>(m % 64);
  const int echo = m >= 136 && m < 136 + 192 ? 750 + 30 * static_cast<int>(m - 136) : 0;
  // (pcm * 0x4000) >> 15 rounds toward minus infinity.
  const int half = pcm >= 0 ? pcm / 2 : -((-pcm + 1) / 2);
  return {static_cast<int16_t>(loop + half + echo), static_cast<int16_t>(adpcm + half)};
}

// The mixed block that frames[at...] holds, searched from block `next` on: `next` itself, or, with dropping
// allowed, one of the blocks after it (past the one-shot voices the mix repeats every two blocks, so a longer run
// of dropped blocks matches one of these).
std::optional<size_t> MatchingBlock(const std::vector<std::pair<int16_t, int16_t>>& frames, size_t at, size_t next,
                                    bool dropping) {
  const size_t length = std::min<size_t>(96, frames.size() - at);
  const size_t last = dropping ? next + 16 : next;
  for (size_t block = next; block <= last; ++block) {
    bool fits = true;
    for (size_t i = 0; i < length && fits; ++i) fits = frames[at + i] == ExpectedDemoFrame(block * 96 + i);
    if (fits) return block;
  }
  return std::nullopt;
}

// Follows the recording through the demo's mix one 96-frame DMA block after another: the mixed blocks in order,
// where with `dropping` a block the output's queue had no room for may be missing whole. Empty when every frame
// matched, else what the first frame that did not match holds.
std::string FollowMixedBlocks(const std::vector<std::pair<int16_t, int16_t>>& frames, bool dropping) {
  size_t next = 0;
  for (size_t at = 0; at < frames.size(); at += 96) {
    const std::optional<size_t> block = MatchingBlock(frames, at, next, dropping);
    if (block) {
      next = *block + 1;
      continue;
    }
    size_t m = at;
    while (m + 1 < frames.size() && frames[m] == ExpectedDemoFrame(next * 96 + m - at)) ++m;
    const auto want = ExpectedDemoFrame(next * 96 + m - at);
    return "frame " + std::to_string(m) + " is " + std::to_string(frames[m].first) + "," +
           std::to_string(frames[m].second) + ", block " + std::to_string(next) + " has " +
           std::to_string(want.first) + "," + std::to_string(want.second);
  }
  return "";
}

// SDL's disk driver writes what the device plays, silence included, as 32 kHz stereo S16. The demo mixes its
// voices through AX into 3 ms DMA buffers; the looping voice keeps the left channel above zero, so every frame
// of silence is the device's own. After a host stall the guest's time step catches up with the clock in a burst
// the device cannot take at once (the disk device plays by sleeping and never catches up); the output then drops
// the blocks its 120 ms queue has no room for, whole, and reports that it does. Either way each frame is exact.
TEST_F(BrackenholdRunTest, DemoGuestPlaysItsVoicesThroughTheAudioOutput) {
  const fs::path pcm = userData_ / "audio.raw";
  const ChildRun run = StartDemo("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + pcm.string() + "'");
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.output, HasSubstr("[audio] __AXOutInitDSP called: native AX/DSP HLE initialized.\n"));
  EXPECT_THAT(run.output, HasSubstr("[audio] starting the AX/DSP mix worker thread\n"));
  EXPECT_THAT(run.output, HasSubstr("[OSReport] Demo: "));
  EXPECT_THAT(run.output, HasSubstr(" audio blocks played\n"));
  EXPECT_THAT(run.output, Not(HasSubstr("worker skipped")));
  const std::string bytes = ReadFile(pcm);
  std::vector<std::pair<int16_t, int16_t>> frames;
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    int16_t left;
    int16_t right;
    std::memcpy(&left, bytes.data() + at, 2);
    std::memcpy(&right, bytes.data() + at + 2, 2);
    if (left != 0 || right != 0) frames.emplace_back(left, right);
  }
  ASSERT_GE(frames.size(), 8u * 96u);
  EXPECT_EQ(frames[0], std::make_pair(int16_t{6000 - 2048}, int16_t{768 - 2048}));
  const bool dropping = run.output.find("[audio] output queue full (") != std::string::npos;
  EXPECT_EQ(FollowMixedBlocks(frames, dropping), "") << (dropping ? "with" : "without") << " dropped blocks\n"
                                                    << run.output;
}

TEST_F(BrackenholdRunTest, BadOnlineSettingStopsTheStartAndTheSecretAppearsNowhere) {
  const std::string secret = "0123456789abcdefSECRET" + std::string(42, 'k');
  const ChildRun run =
      Start(BRACKENHOLD_EXE, "", "", "TORVIK_NETPLAY_BRIDGE_PORT=0 TORVIK_NETPLAY_BRIDGE_SECRET=" + secret);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("QUENBRISK_SIMULATION_ID="));
  EXPECT_THAT(run.output, HasSubstr("Runtime error: Invalid online bridge port\n"));
  EXPECT_THAT(run.output, Not(HasSubstr(secret)));
  ASSERT_TRUE(run.Has("crash_exception.txt"));
  for (const auto& entry : fs::recursive_directory_iterator(userData_)) {
    if (entry.is_regular_file()) {
      EXPECT_THAT(ReadFile(entry.path()), Not(HasSubstr("SECRET"))) << entry.path();
    }
  }
}

TEST_F(BrackenholdRunTest, DemoGuestRecordsAMotionTapeThatEndsCleanly) {
  const fs::path tape = userData_ / "demo.tape";
  const ChildRun run = StartDemo("TORVIK_INPUT_RECORD='" + tape.string() + "'");
  EXPECT_THAT(run.output, HasSubstr("[quenbrisk] motion recording: " + tape.string() +
                                    " (experimental; runtime time is still offline)\n"));
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  EXPECT_EQ(run.exitCode, 0);
  // One batch for each of the twenty frames in which the demo reads its remote.
  EXPECT_THAT(run.output, HasSubstr("[quenbrisk] MotionPlus result checkpoints saved\n"
                                    "[quenbrisk] motion tape closed after 20 batches\n"));
  const std::string bytes = ReadFile(tape);
  ASSERT_GT(bytes.size(), 8u + 4 + 32 + 8);  // the header, the records, then the end marker
  EXPECT_EQ(bytes.substr(0, 8), "QNBRINP1");
  EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string(8, '\0'));
  EXPECT_EQ(ReadFile(fs::path(tape.string() + ".solver")).size(), 8u + 20 * 16);  // the magic, then 20 hashes
}

// FNV-1a (32-bit) over the bytes: a tape record's checksum.
uint32_t TapeChecksum(std::string_view bytes) {
  uint32_t hash = 0x811C9DC5;
  for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return hash;
}

// A replayed batch that carries a reset runs the game's MotionPlus reset: the demo's tape, recorded, then its first
// batch marked as a reset (its checksum made again), plays back to its end.
TEST_F(BrackenholdRunTest, DemoGuestReplaysATapeWhoseBatchResetsTheMotionPlus) {
  const fs::path tape = userData_ / "demo.tape";
  const ChildRun recorded = StartDemo("TORVIK_INPUT_RECORD='" + tape.string() + "'");
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_EQ(recorded.exitCode, 0) << recorded.output;
  std::string bytes = ReadFile(tape);
  // The header (magic, version, conventions), then the first record: length, checksum, the batch.
  constexpr size_t kRecord = 8 + 4 + 32;
  ASSERT_GT(bytes.size(), kRecord + 8 + 24);
  const uint32_t length = static_cast<uint8_t>(bytes[kRecord]) << 24 | static_cast<uint8_t>(bytes[kRecord + 1]) << 16 |
                          static_cast<uint8_t>(bytes[kRecord + 2]) << 8 | static_cast<uint8_t>(bytes[kRecord + 3]);
  ASSERT_LE(kRecord + 8 + length, bytes.size());
  ASSERT_EQ(bytes[kRecord + 8 + 22], 0) << "the recorded batch carries no reset";
  bytes[kRecord + 8 + 22] = 1;
  const uint32_t checksum = TapeChecksum(std::string_view(bytes).substr(kRecord + 8, length));
  for (int i = 0; i < 4; ++i) bytes[kRecord + 4 + i] = static_cast<char>(checksum >> (24 - 8 * i));
  std::ofstream(tape, std::ios::binary | std::ios::trunc) << bytes;

  fs::remove_all(userData_ / "Logs");
  const ChildRun replayed = Start(BRACKENHOLD_EXE, "", "", "TORVIK_INPUT_REPLAY='" + tape.string() + "'");
  EXPECT_EQ(replayed.exitCode, 0) << replayed.output;
  EXPECT_THAT(replayed.output, HasSubstr("[quenbrisk] motion playback: " + tape.string()));
  EXPECT_THAT(replayed.output, HasSubstr("[quenbrisk] motion tape closed after 20 batches\n"));
  EXPECT_THAT(replayed.output, HasSubstr("[runtime] func_80006310 => 0x2a (42)\n"));
}

TEST_F(BrackenholdRunTest, DemoGuestLeavesOnlyItsMovedSaveInTheManagedNand) {
  const ChildRun run = StartDemo();
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const SaveFiles found = FindSaveFiles(userData_ / "NAND");
  EXPECT_THAT(found.leftovers, ::testing::IsEmpty());
  ASSERT_EQ(found.saves.size(), 1u);
  EXPECT_EQ(found.saves[0].parent_path().filename(), "saves");
  EXPECT_EQ(found.saves[0].parent_path().parent_path().filename(), "data");
  EXPECT_TRUE(fs::is_regular_file(found.saves[0]));
  EXPECT_EQ(ReadFile(found.saves[0]), "safe v3 shadow2 plain write v1.\n");
}

// Two copies started at once on a new user-data folder both seed the managed NAND and start: neither removes the
// file the other is about to put in place. Three rounds, each on a folder of its own.
TEST_F(BrackenholdRunTest, TwoCopiesStartedTogetherOnANewUserDataFolderBothStart) {
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  MakeDemoDisc();
  for (int round = 0; round < 3; ++round) {
    const fs::path folder = userData_ / ("round" + std::to_string(round));
    fs::create_directories(folder);
    fs::copy_file(userData_ / "Config.toml", folder / "Config.toml");
    const std::vector<CopyRun> runs = StartCopiesTogether({folder}, 2);
    for (int copy = 0; copy < 2; ++copy) {
      SCOPED_TRACE("round " + std::to_string(round) + ", copy " + std::to_string(copy));
      EXPECT_EQ(runs[copy].exitCode, 0) << runs[copy].output;
      EXPECT_THAT(runs[copy].output, HasSubstr("[nand] using managed NAND root: " + (folder / "NAND").string() + "\n"));
      EXPECT_THAT(runs[copy].output, Not(HasSubstr("Set [paths] nand_root")));
    }
  }
}

// Two copies started together on one user-data folder, twenty times. One holds the NAND and saves whole; a copy
// that finds the NAND held says so in one line and runs without saves: each of its NAND writes is refused to the
// game, which reports them failed. The save is always whole, and nothing is left half-done beside it.
TEST_F(BrackenholdRunTest, TwoCopiesOnOneNandNeverTearTheSave) {
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  MakeDemoDisc();
  constexpr int kRounds = 20;
  constexpr int kRoundsAtOnce = 4;
  for (int first = 0; first < kRounds; first += kRoundsAtOnce) {
    std::vector<fs::path> folders;
    for (int round = first; round < first + kRoundsAtOnce; ++round) {
      folders.push_back(userData_ / ("round" + std::to_string(round)));
      fs::create_directories(folders.back());
      fs::copy_file(userData_ / "Config.toml", folders.back() / "Config.toml");
    }
    const std::vector<CopyRun> runs = StartCopiesTogether(folders, 2);
    for (size_t i = 0; i < folders.size(); ++i) {
      SCOPED_TRACE(folders[i].filename().string());
      int saved = 0;
      for (int copy = 0; copy < 2; ++copy) {
        const CopyRun& run = runs[2 * i + copy];
        SCOPED_TRACE("copy " + std::to_string(copy));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const bool held = run.output.find("is in use by another running copy of the program: this copy runs without "
                                          "saves") != std::string::npos;
        if (held) {
          EXPECT_THAT(run.output, HasSubstr("is left as it is: another running copy of the program holds the NAND"));
          EXPECT_THAT(run.output, Not(HasSubstr("[runtime] func_80006310 => 0x2a (42)\n")))
              << "the failures reach the game";
        } else {
          EXPECT_THAT(run.output, HasSubstr("[runtime] func_80006310 => 0x2a (42)\n"));
          ++saved;
        }
      }
      EXPECT_GE(saved, 1);
      const SaveFiles found = FindSaveFiles(folders[i] / "NAND");
      EXPECT_THAT(found.leftovers, ::testing::IsEmpty());
      ASSERT_EQ(found.saves.size(), 1u);
      EXPECT_EQ(ReadFile(found.saves[0]), "safe v3 shadow2 plain write v1.\n");
    }
  }
}

// The capture is the frame the guest's 28th display copy ends (its frame 27, whose small triangle sits 0.15 to the
// right): the big red-green-blue triangle and the small yellow-cyan-magenta one over the grey of the copy clear.
TEST_F(BrackenholdRunTest, DemoGuestsGxSceneMatchesItsReferenceImage) { ExpectDisplayCopyMatches(28, "demo_gx_scene"); }

// Display copy 34 (frame 33) of the textured scene: six quads, one per texture-format family, before the game
// repaints its RGBA8 image; the top-left quad shows red, green, blue and white quadrants.
TEST_F(BrackenholdRunTest, DemoGuestsTexturedSceneMatchesItsReferenceImage) {
  ExpectDisplayCopyMatches(34, "demo_textured_scene_before");
}

// Display copy 39 (frame 38): after the repaint at frame 35 and its cache store, the top-left quad shows the new
// yellow, cyan, magenta and black quadrants while the other five are unchanged.
TEST_F(BrackenholdRunTest, DemoGuestsRepaintedTextureShowsItsNewContents) {
  ExpectDisplayCopyMatches(39, "demo_textured_scene_after");
}

// Display copy 46 (frame 45) of the display-list scene: the square recorded once at its first frame (frame 40) and
// replayed from the list (orange, green, blue and white corners) on the left, the layout quad (yellow, cyan, dark
// grey and magenta corners) on the right.
TEST_F(BrackenholdRunTest, DemoGuestsDisplayListSceneMatchesItsReferenceImage) {
  ExpectDisplayCopyMatches(46, "demo_display_list_scene");
}

// Display copy 56 (frame 55) of the copy scene: a red and a steel-blue square meeting at the centre line with the
// small yellow one 0.2 to the right of its start, and in the top right corner the frame's own I8 copy of the
// squares at half size: intensity 0.257 R + 0.504 G + 0.098 B + 16/255, so grey 82 for the red, 116 for the
// steel-blue and 210 for the yellow.
TEST_F(BrackenholdRunTest, DemoGuestsCopySceneMatchesItsReferenceImage) {
  ExpectDisplayCopyMatches(56, "demo_copy_scene");
}

// The copy scene's first frame copies the 8 x 4 pixels at (316, 236) as RGB5A3 (two 4 x 4 tiles of big-endian
// 16-bit texels); its last frame reads them back. The EFB has no alpha, so every texel is opaque:
// 0x8000 | (R >> 3) << 10 | (G >> 3) << 5 | B >> 3. Tile 0 lies in the red square (FF, 00, 00): 0xFC00; tile 1 in
// the steel-blue one (40, 80, C0): 0x8000 | 8 << 10 | 16 << 5 | 24 = 0xA218. The line shows the first word (texels
// 0 and 1 of tile 0) and the last word of tile 1 (its row 3, texels 6 and 7).
TEST_F(BrackenholdRunTest, DemoGuestReadsItsSmallTextureCopyBackFromGuestRam) {
  const ChildRun run = StartDemo();
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.output, HasSubstr("[OSReport] Demo: copy bytes FC00FC00 A218A218\n"));
}

// The copy scene's last frame also copies the 16 x 8 pixels at (312, 240) as RGBA8 (512 bytes: eight 4 x 4 tiles,
// each 16 alpha-red pairs then 16 green-blue pairs) and reads them back right after GXDrawDone. Texels 8-15 lie in
// the steel-blue square (40, 80, C0), opaque as the EFB has no alpha: the third tile starts with the pairs FF 40
// FF 40, and its last green-blue word (row 3, texels 10 and 11) is 80 C0 80 C0.
TEST_F(BrackenholdRunTest, DemoGuestReadsItsLargeTextureCopyBackAfterDrawDone) {
  const ChildRun run = StartDemo();
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.output, HasSubstr("[OSReport] Demo: copy bytes FF40FF40 80C080C0\n"));
}

// Presented pictures that depend on nothing but the frame: draws wait for their pipelines, no FPS corner, and a
// 640x480 window, into which the 640x528 frame is fitted (scaled by 480/528, bars at the sides).
const std::string kFixedPresentation = CapturedVideoConfig("show_fps = false\nwidescreen = false\n");

// The small triangle's pixels: the only colours that are not grey in the top quarter of the picture (the big
// triangle stays below it, and the FPS corner is switched off).
struct Centroid {
  double x = 0;
  double y = 0;
  uint32_t pixels = 0;
};
Centroid SmallTriangleCentroid(const tessera::testing::CapturedImage& image) {
  Centroid centroid;
  for (uint32_t y = 0; y < image.height / 4; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* bgra = image.bgra.data() + (size_t{y} * image.width + x) * 4;
      const int spread = std::max({bgra[0], bgra[1], bgra[2]}) - std::min({bgra[0], bgra[1], bgra[2]});
      if (spread <= 40) continue;
      centroid.x += x;
      centroid.y += y;
      ++centroid.pixels;
    }
  }
  if (centroid.pixels != 0) {
    centroid.x /= centroid.pixels;
    centroid.y /= centroid.pixels;
  }
  return centroid;
}

// The horizontal scale of the frame fitted into the window: the width of the middle row between the black bars over
// the frame's width.
double FittedScale(const tessera::testing::CapturedImage& image, uint32_t frameWidth) {
  uint32_t content = 0;
  for (uint32_t x = 0; x < image.width; ++x) {
    const uint8_t* bgra = image.bgra.data() + (size_t{image.height / 2} * image.width + x) * 4;
    if (bgra[0] != 0 || bgra[1] != 0 || bgra[2] != 0) ++content;
  }
  return static_cast<double>(content) / frameWidth;
}

// With interpolation at 120 frames per second a frame of the moving scene is presented twice: an in-between image,
// then the frame itself. The small triangle moves 0.05 of the half width a frame (16 pixels of the frame, frame
// r31 = copy - 1 at 0.05 * (r31 % 8)) through its position matrix, so each in-between image shows it halfway between
// the previous frame and its own, within a pixel. A frame that ends past its retrace budget is presented once,
// without interpolation: under heavy host load that happens to some of the frames, so every frame must have one or
// two images, the frames with two are checked, and at least one must have two (a second run may stand in).
TEST_F(BrackenholdRunTest, DemoGuestAt120FramesPerSecondPresentsAnInBetweenImageHalfwayAlongTheMotion) {
  const fs::path shots = userData_ / "presented";
  const auto frame = LoadReference("demo_gx_scene.png");
  ASSERT_TRUE(frame.has_value());
  constexpr int kFirstCopy = 22;
  constexpr int kLastCopy = 29;
  std::string failures;
  for (int attempt = 0; attempt < 2; ++attempt) {
    fs::remove_all(shots);
    fs::create_directories(shots);
    const ChildRun run =
        StartDemo("BRACKENHOLD_PRESENT_CAPTURE=" + std::to_string(kFirstCopy - 1) + "-" + std::to_string(kLastCopy) +
                      ":'" + shots.string() + "'",
                  kFixedPresentation + "frame_interpolation_fps = 120\n");
    if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto image = [&shots](int copy, int index) {
      return shots / ("present_" + std::to_string(copy) + "_" + std::to_string(index) + ".bmp");
    };
    // The frame's own image: the last one presented for the copy.
    const auto last = [&](int copy) { return fs::exists(image(copy, 1)) ? image(copy, 1) : image(copy, 0); };
    std::string problems;
    int interpolated = 0;
    for (int copy = kFirstCopy; copy <= kLastCopy; ++copy) {
      const std::string name = "copy " + std::to_string(copy) + ": ";
      if (!fs::exists(image(copy, 0)) || fs::exists(image(copy, 2))) problems += name + "not one or two images\n";
      if (!fs::exists(image(copy, 1))) continue;
      ++interpolated;
      const Centroid previous = SmallTriangleCentroid(ReadCapture(last(copy - 1)));
      const Centroid between = SmallTriangleCentroid(ReadCapture(image(copy, 0)));
      const tessera::testing::CapturedImage currentImage = ReadCapture(image(copy, 1));
      const Centroid current = SmallTriangleCentroid(currentImage);
      const double dx = 0.05 * ((copy - 1) % 8) - 0.05 * ((copy - 2) % 8);
      const double motion = dx * frame->width / 2 * FittedScale(currentImage, frame->width);
      const auto expectNear = [&](const char* what, double value, double want, double tolerance) {
        if (std::abs(value - want) > tolerance) {
          problems += name + what + " " + std::to_string(value) + ", want " + std::to_string(want) + "\n";
        }
      };
      expectNear("motion", current.x - previous.x, motion, 1.0);
      expectNear("in-between x", between.x, (previous.x + current.x) / 2, 1.0);
      expectNear("in-between y", between.y, current.y, 0.5);
      expectNear("in-between size", between.pixels, current.pixels, current.pixels * 0.1);
    }
    if (interpolated == 0) problems += "no frame was presented with an in-between image\n";
    if (problems.empty()) return;
    failures += "run " + std::to_string(attempt + 1) + ":\n" + problems + run.output + "\n";
    if (interpolated != 0) break;  // a wrong in-between image is no load effect
  }
  ADD_FAILURE() << failures;
}

// Rows of the open overlay's input hint in a 640x480 picture: from its window's top edge to one past its bottom edge.
constexpr uint32_t kHintTop = 29;
constexpr uint32_t kHintBottom = 75;

// F10 pressed in the window through the X server opens the overlay: the presented image of copy 28 shows its menu
// bar and input hint over the demo scene, which the overlay dims by black at 70/255; the scene is the same copy's
// presented image in a run without the key. The FPS corner is off, so the whole picture is fixed and matches its
// reference image.
TEST_F(BrackenholdRunTest, DemoGuestShowsTheOverlayOpenedByF10OverItsScene) {
  const fs::path shots = userData_ / "presented";
  fs::create_directories(shots);
  const auto reference = LoadReference("demo_overlay_open.png");
  ASSERT_TRUE(reference.has_value());
  const std::string capture = "BRACKENHOLD_PRESENT_CAPTURE=28:'" + shots.string() + "'";
  const ChildRun closed = StartDemo(capture, kFixedPresentation);
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_EQ(closed.exitCode, 0) << closed.output;
  fs::rename(shots / "present_28_0.bmp", userData_ / "scene.bmp");
  const ChildRun open = StartDemo(capture, kFixedPresentation, std::string("'") + X11_WINDOW_KEY + "' F10");
  ASSERT_EQ(open.exitCode, 0) << open.output;
  EXPECT_THAT(open.output, HasSubstr("x11_window_key: sent F10 to window "));
  EXPECT_FALSE(fs::exists(shots / "present_28_1.bmp")) << "one image per frame without interpolation";
  const tessera::testing::CapturedImage scene = ReadCapture(userData_ / "scene.bmp");
  const tessera::testing::CapturedImage image = ReadCapture(shots / "present_28_0.bmp");
  ASSERT_EQ(image.width, reference->width);
  ASSERT_EQ(image.height, reference->height);
  ASSERT_EQ(scene.width, image.width);
  ASSERT_EQ(scene.height, image.height);
  // The menu bar across the top, opaque in the default dark style's menu-bar colour (0.14 grey), but for the
  // separator after "Lanternfall"; white texts below.
  const uint32_t barRows = kMenuBarTextTop - kMenuBarTop;
  EXPECT_GE(CountPixels(image, kMenuBarTop, kMenuBarTextTop, 35, 37), barRows * (image.width - 4));
  EXPECT_GT(CountPixels(image, kMenuBarTextTop, kHintTop, 250, 255), 500u);
  // The hint below it: white text on its half-transparent window (0.06 grey at 0.55 over the dimmed grey: 29).
  EXPECT_GT(CountPixels(image, kHintTop, kHintBottom, 250, 255), 200u);
  EXPECT_GT(CountPixels(image, kHintTop, kHintBottom, 28, 30), 10000u);
  // Under both, the scene dimmed: each channel times 185/255.
  const Expected dimmed = [&scene](uint32_t x, uint32_t y) {
    const uint8_t* bgra = scene.bgra.data() + (size_t{y} * scene.width + x) * 4;
    const auto dim = [](uint8_t value) { return static_cast<int>(std::lround(value * 185.0 / 255.0)); };
    return tessera::testing::Rgb{dim(bgra[2]), dim(bgra[1]), dim(bgra[0])};
  };
  EXPECT_EQ(DifferingPixels(image, dimmed, kHintBottom, image.height, Alpha::Ignored).Text(), "");
  EXPECT_EQ(CompareWithReference(image, *reference, Alpha::Ignored).Text(), "");
}

TEST_F(BrackenholdRunTest, DemoGuestLooksUpLocalhostAndSendsALineThroughALoopbackEchoServer) {
  test_support::LoopbackEcho echo(test_support::LoopbackEcho::Kind::Stream);
  const fs::path portFile = userData_ / "NAND" / "shared2" / "demo" / "echo_port.bin";
  fs::create_directories(portFile.parent_path());
  std::ofstream(portFile, std::ios::binary) << static_cast<char>(echo.Port() >> 8) << static_cast<char>(echo.Port());
  const ChildRun run = StartDemo("", "[network]\nenabled = true\nallow_local_addresses = true\n");
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Demo: localhost is 7f000001\n"));
  EXPECT_THAT(run.output, HasSubstr("Demo: loopback echo returned 20 bytes\n"));
  EXPECT_THAT(run.output, HasSubstr("[runtime] func_80006310 => 0x2a (42)\n"));
}

TEST_F(BrackenholdRunTest, DemoGuestReadsTheAnswerOfALoopbackTlsServerOverTheSslDevice) {
  test_support::TlsTestServer server("localhost", {"-www"});
  const fs::path portFile = userData_ / "NAND" / "shared2" / "demo" / "ssl_port.bin";
  fs::create_directories(portFile.parent_path());
  std::ofstream(portFile, std::ios::binary) << static_cast<char>(server.Port() >> 8)
                                            << static_cast<char>(server.Port());
  const ChildRun run = StartDemo("", "[network]\nenabled = true\nallow_local_addresses = true\nssl_trust_file = '" +
                                         server.AuthorityFile().string() + "'\n");
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("Demo: SSL answer: HTTP/1.0 200 ok\n"));
  EXPECT_THAT(run.output, Not(HasSubstr("[net] ")));
  EXPECT_THAT(run.output, HasSubstr("[runtime] func_80006310 => 0x2a (42)\n"));
}

// An overlay root whose patch document, for the running game, disc 0 and revision 0, replaces one disc file,
// adds another and redirects the save folder into the root.
TEST_F(BrackenholdRunTest, DemoGuestServesAnOverlayRootAndSavesIntoItsRedirect) {
  const fs::path root = userData_ / "mod";
  fs::create_directories(root / "riivolution");
  std::string numbers;  // the disc's 0 to 255 with the first byte 1: the demo's checksum comes out one higher
  for (int i = 0; i < 256; ++i) numbers += static_cast<char>(i == 0 ? 1 : i);
  std::ofstream(root / "riivolution" / "numbers.bin", std::ios::binary) << numbers;
  std::ofstream(root / "riivolution" / "added.txt") << "added\n";
  std::ofstream(root / "riivolution" / "demo.xml")
      << "<wiidisc version=\"1\"><id game=\"SQVP\" developer=\"01\" disc=\"0\" version=\"0\"/><options>"
         "<section name=\"Demo\"><option id=\"demo\" name=\"Demo\" default=\"1\"><choice name=\"on\">"
         "<patch id=\"demo\"/></choice></option></section></options><patch id=\"demo\">"
         "<file disc=\"/Data/numbers.bin\" external=\"numbers.bin\"/>"
         "<file disc=\"/added.txt\" external=\"added.txt\" create=\"true\"/>"
         "<savegame external=\"/saved\" clone=\"false\"/></patch></wiidisc>";
  const ChildRun run = StartDemoWithOverlayRoot("mod");
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // 0x37630BAC + 1, its top byte replaced by the constructor marks (7): the guest read the replacement.
  EXPECT_THAT(run.output, HasSubstr("[runtime] func_80006310 => 0x7630bad "));
  EXPECT_THAT(run.output, HasSubstr("[riivolution] overlay root (command line or Config.toml): " + root.string()));
  EXPECT_THAT(run.output, HasSubstr("demo.xml: 1 active patch(es), 2 mapping(s)\n"));
  EXPECT_THAT(run.output, HasSubstr("[riivolution] savegame redirect: " + (root / "saved").string() + "\n"));
  EXPECT_THAT(run.output, HasSubstr("[dvd] disc index: 6 disc file(s), 2 overlay registration(s) from 1 root(s)\n"));
  EXPECT_THAT(run.output, HasSubstr("[dvd] published 12 FST entries"));  // the disc's 11 and the added file
  EXPECT_EQ(ReadFile(root / "saved" / "saves" / "demo.sav"), "safe v3 shadow2 plain write v1.\n");
}

// A patch document of a quarter of a million options (each without a choice but the last) with a defaults file
// that names every one of them, both within their caps: the defaults are taken in one pass over each file, not one
// pass over the document for each default, so the start does not stall. A later default of an id overrides an
// earlier one: the last option, off by the document and by its first default, is switched on by its second.
TEST_F(BrackenholdRunTest, DemoGuestTakesTheDefaultsOfAQuarterMillionOptionsWithoutStallingItsStart) {
  constexpr int kOptions = 250000;
  const fs::path riivolution = userData_ / "mod" / "riivolution";
  fs::create_directories(riivolution / "config");
  std::string numbers;  // as in the overlay test above: the disc's 0 to 255 with the first byte 1
  for (int i = 0; i < 256; ++i) numbers += static_cast<char>(i == 0 ? 1 : i);
  std::ofstream(riivolution / "numbers.bin", std::ios::binary) << numbers;
  std::string document = "<wiidisc version=\"1\"><id game=\"SQVP\"/><options><section name=\"S\">";
  std::string defaults = "<riivolution version=\"2\">";
  for (int i = 0; i < kOptions; ++i) {
    const std::string name = "o" + std::to_string(i);
    if (i + 1 < kOptions) {
      document += "<option name=\"" + name + "\" default=\"1\"/>";
    } else {
      document += "<option name=\"" + name + "\"><choice name=\"on\"><patch id=\"demo\"/></choice></option>";
    }
    defaults += "<option id=\"S" + name + "\" default=\"0\"/>";
  }
  document += "</section></options><patch id=\"demo\"><file disc=\"/Data/numbers.bin\" external=\"numbers.bin\"/>"
              "</patch></wiidisc>";
  defaults += "<option id=\"So" + std::to_string(kOptions - 1) + "\" default=\"1\"/></riivolution>";
  std::ofstream(riivolution / "demo.xml") << document;
  std::ofstream(riivolution / "config" / "SQVP.xml") << defaults;
  // A demo run takes seconds; one default per pass over the options would take many minutes.
  const ChildRun run = StartDemoWithOverlayRoot("mod", WithinSeconds(100));
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_NE(run.exitCode, kKilledAtDeadline) << "the start stalled on the option defaults";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("demo.xml: 1 active patch(es), 1 mapping(s)\n"));
  EXPECT_THAT(run.output, HasSubstr("[runtime] func_80006310 => 0x7630bad "));
}

// A Config.toml listing a thousand missing roots: the first five are shown with their reason, the rest counted.
TEST_F(BrackenholdRunTest, ManyMissingOverlayRootsShowFiveThenTheirCount) {
  std::string roots = "[\n";
  for (int i = 0; i < 1000; ++i) roots += "  \"missing" + std::to_string(i) + "\",\n";
  const ChildRun run = StartDemoWithOverlayRoots(roots + "]");
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(CountOf(run.console, "rejected overlay root ("), 5);
  EXPECT_THAT(run.console, HasSubstr("[riivolution] rejected overlay root (command line or Config.toml): " +
                                     (userData_ / "missing4").string() + " is not a reachable directory\n"
                                     "[riivolution] 995 more rejected overlay roots not shown\n"));
  EXPECT_EQ(CountOf(run.File("console.log"), "rejected overlay root ("), 5);
}

// A link in the save redirect folder that leads out of it: the game's files below it are refused, each with its
// line, and the game is told; nothing lands in the folder the link names.
TEST_F(BrackenholdRunTest, DemoGuestsSavesDoNotFollowALinkOutOfTheRedirect) {
  const fs::path root = userData_ / "mod";
  const fs::path outside = userData_ / "outside";
  fs::create_directories(root / "riivolution");
  fs::create_directories(root / "saved");
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, root / "saved" / "saves");
  std::ofstream(root / "riivolution" / "demo.xml")
      << "<wiidisc version=\"1\"><id game=\"SQVP\"/><options><section name=\"Demo\"><option id=\"demo\" "
         "name=\"Demo\" default=\"1\"><choice name=\"on\"><patch id=\"demo\"/></choice></option></section>"
         "</options><patch id=\"demo\"><savegame external=\"/saved\" clone=\"false\"/></patch></wiidisc>";
  const ChildRun run = StartDemoWithOverlayRoot("mod");
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const fs::path save = root / "saved" / "saves" / "demo.sav";
  EXPECT_THAT(run.output, HasSubstr("[nand] RiivolutionSave: FAILED: '" + save.string() +
                                    "' is refused: it does not stay inside the save redirect folder '" +
                                    (root / "saved").string() + "' (a link leads out of it, or cannot be followed)\n"));
  EXPECT_THAT(run.output, Not(HasSubstr("[runtime] func_80006310 => 0x2a (42)\n"))) << "the game is told";
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(fs::is_symlink(root / "saved" / "saves"));
  EXPECT_EQ(ReadFile(root / "saved" / "demo.sav"), "safe v3 shadow2 plain write v1.\n") << "the rest is saved";
}

TEST_F(BrackenholdRunTest, CallOfAnUntranslatedAddressStopsWithMissingTarget) {
  const ChildRun run = Start(Scenario("missing_target"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("[runtime] InvokeIndirectCpu: target 0x80001234 not translated (missing function)\n"
                                    "[runtime] Caller LR = 0x80006914\n"));
  ASSERT_TRUE(run.Has("crash_missing_target.txt"));
  const std::string log = run.File("crash_missing_target.txt");
  EXPECT_THAT(log, HasSubstr("[runtime] guest jump target: 0x80001234\r\n"));
  EXPECT_THAT(log, HasSubstr("[runtime] MEM1 snapshot written to "));
  EXPECT_EQ(fs::file_size(run.runFolder / "mem1.bin"), 0x1800000u);
  EXPECT_EQ(fs::file_size(run.runFolder / "mem1.bin.mem2"), 0x8000000u);
  EXPECT_FALSE(run.Has("crash_exitcode.txt"));
}

// Logs as earlier fatal runs left it, an hour apart, and three things that are not a run's dumps: a link in Logs
// named as a run folder that leads to a folder with a dump, a run folder whose "mem1.bin" is a link to a file out
// of Logs, and a folder of another name with a file named as a dump. A new fatal run removes the dumps of all but
// the newest two earlier runs, keeps every crash log, and touches nothing else.
TEST_F(BrackenholdRunTest, AFatalRunKeepsTheMemoryDumpsOfTheNewestTwoEarlierRunsOnly) {
  const fs::path logs = userData_ / "Logs";
  const auto now = fs::file_time_type::clock::now();
  std::vector<fs::path> earlier;
  for (int run = 1; run <= 4; ++run) {
    const fs::path folder = logs / ("base_100" + std::to_string(run) + "_pid" + std::to_string(run));
    test_support::WriteFile(folder / "crash_missing_target.txt", "report");
    for (const char* dump : {"mem1.bin", "mem1.bin.mem2"}) {
      test_support::WriteFile(folder / dump, "dump");
      fs::last_write_time(folder / dump, now - std::chrono::hours(5 - run));
    }
    earlier.push_back(folder);
  }
  const fs::path outside = userData_ / "outside";
  test_support::WriteFile(outside / "mem1.bin", "not a dump of Logs");
  test_support::WriteFile(userData_ / "outside.bin", "the user's own file");
  fs::create_directory_symlink(outside, logs / "base_1_pid11");
  fs::create_directories(logs / "base_2_pid12");
  fs::create_symlink(userData_ / "outside.bin", logs / "base_2_pid12" / "mem1.bin");
  test_support::WriteFile(logs / "notes" / "mem1.bin", "not a run");
  std::vector<fs::path> before;
  for (const auto& entry : fs::directory_iterator(logs)) before.push_back(entry.path());

  const ChildRun run = Start(Scenario("missing_target"));
  EXPECT_EQ(run.exitCode, 1);
  fs::path current;
  for (const auto& entry : fs::directory_iterator(logs)) {
    if (std::find(before.begin(), before.end(), entry.path()) == before.end()) current = entry.path();
  }
  ASSERT_FALSE(current.empty());
  EXPECT_EQ(fs::file_size(current / "mem1.bin"), 0x1800000u);
  EXPECT_EQ(fs::file_size(current / "mem1.bin.mem2"), 0x8000000u);
  EXPECT_THAT(ReadFile(current / "crash_missing_target.txt"),
              HasSubstr("[runtime] memory dumps of 2 older run(s) removed; the newest 2 keep theirs\r\n"));
  for (size_t i = 0; i < earlier.size(); ++i) {
    SCOPED_TRACE(earlier[i].filename().string());
    const bool kept = i >= 2;
    EXPECT_EQ(fs::exists(earlier[i] / "mem1.bin"), kept);
    EXPECT_EQ(fs::exists(earlier[i] / "mem1.bin.mem2"), kept);
    EXPECT_EQ(ReadFile(earlier[i] / "crash_missing_target.txt"), "report");
  }
  EXPECT_EQ(ReadFile(outside / "mem1.bin"), "not a dump of Logs");
  EXPECT_TRUE(fs::is_symlink(logs / "base_2_pid12" / "mem1.bin"));
  EXPECT_EQ(ReadFile(userData_ / "outside.bin"), "the user's own file");
  EXPECT_EQ(ReadFile(logs / "notes" / "mem1.bin"), "not a run");
}

// Logs on a file system with half a megabyte left: the dumps, about 150 MB, are not begun (no empty or cut-off
// dump files), and the crash log says why.
TEST_F(BrackenholdRunTest, AFatalRunOnADiskTooFullForTheDumpsWritesNone) {
  test_support::LimitedSpace space(userData_ / "Logs", test_support::LimitedSpace::Kind::Tmpfs);
  if (!space.available()) GTEST_SKIP() << "mounting a small file system needs the privilege to mount";
  space.LeaveRoom(512 << 10);
  const ChildRun run = Start(Scenario("missing_target"));
  EXPECT_EQ(run.exitCode, 1);
  fs::path current;
  for (const auto& entry : fs::directory_iterator(userData_ / "Logs")) {
    if (entry.is_directory()) current = entry.path();
  }
  ASSERT_FALSE(current.empty());
  EXPECT_FALSE(fs::exists(current / "mem1.bin"));
  EXPECT_FALSE(fs::exists(current / "mem1.bin.mem2"));
  EXPECT_THAT(ReadFile(current / "crash_missing_target.txt"),
              HasSubstr("[runtime] MEM1 and MEM2 snapshots not written: they need 159383552 bytes, " +
                        current.string() + " has "));
  EXPECT_THAT(run.output, HasSubstr("[runtime] crash artifacts written to "));
}

TEST_F(BrackenholdRunTest, GuestExitWithAnErrorStatusKeepsTheStatus) {
  const ChildRun run = Start(Scenario("guest_exit"));
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_THAT(run.errors, HasSubstr("The game stopped because the game exited with an error status."));
  ASSERT_TRUE(run.Has("crash_exit.txt"));
  EXPECT_THAT(run.File("crash_exit.txt"), HasSubstr("[runtime] details: Cobbleknot called exit(3).\r\n"));
  EXPECT_THAT(run.output, HasSubstr("[os] exit(status=3) called via 0x80052460\n"));
  EXPECT_FALSE(run.Has("crash_exitcode.txt"));
}

TEST_F(BrackenholdRunTest, GuestExitWithStatusZeroAndAResetEndQuietly) {
  struct Case {
    const char* scenario;
    const char* line;
  };
  for (const Case& c : {Case{"guest_exit_zero", "[os] exit(status=0) called via 0x80052460\n"},
                        Case{"guest_reset", "[os] OSResetSystem: simulating console reset\n"}}) {
    SCOPED_TRACE(c.scenario);
    const ChildRun run = Start(Scenario(c.scenario));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.output, HasSubstr(c.line));
    EXPECT_THAT(run.output, Not(HasSubstr("The game stopped because")));
    ASSERT_FALSE(run.runFolder.empty()) << "a quiet end still leaves its run folder";
    EXPECT_TRUE(run.Has("console.log"));
    for (const auto& entry : fs::directory_iterator(run.runFolder)) {
      EXPECT_NE(entry.path().filename().string().rfind("crash_", 0), 0u) << entry.path();
    }
    TearDown();
    SetUp();
  }
}

TEST_F(BrackenholdRunTest, GuestFatalStopsWriteTheirCrashLogAndEndWithOne) {
  struct Case {
    const char* scenario;
    const char* log;
    const char* popup;
    const char* details;
  };
  const Case cases[] = {
      {"guest_fatal", "crash_osfatal.txt",
       "The game stopped because the guest operating system reported a fatal error.",
       "[runtime] details: The disc could not be read.\r\n"},
      {"guest_panic", "crash_panic.txt", "The game stopped because the guest operating system reported a panic.",
       "[runtime] details: Cobbleknot reported an OS panic at heap.c:42\r\n"},
      {"guest_halt", "crash_halt.txt", "The game stopped because the guest operating system halted the console.",
       "[runtime] details: The guest executed PPCHalt.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const ChildRun run = Start(Scenario(c.scenario));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.errors, HasSubstr(c.popup));
    ASSERT_TRUE(run.Has(c.log));
    EXPECT_THAT(run.File(c.log), HasSubstr(c.details));
    EXPECT_FALSE(run.Has("crash_exitcode.txt"));
    TearDown();
    SetUp();
  }
}

TEST_F(BrackenholdRunTest, GuestMemoryFaultEndsAsAccessViolation) {
  const ChildRun run = Start(Scenario("access_violation"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("[runtime] ===== Memory Access Violation =====\n"
                                    "[runtime] Reason : MMIO write blocked (non-GPU)\n"
                                    "[runtime] Address: 0xCC002002 (+0x4)\n"));
  EXPECT_THAT(run.errors, HasSubstr("The game stopped because a guest memory access was out of bounds."));
  ASSERT_TRUE(run.Has("crash_access_violation.txt"));
  EXPECT_THAT(run.File("crash_access_violation.txt"),
              HasSubstr("[runtime] details: addr=0xCC002002 len=0x4 reason=MMIO write blocked (non-GPU)\r\n"));
  EXPECT_TRUE(run.Has("crash_exitcode.txt"));
  EXPECT_TRUE(run.Has("mem1.bin"));
}
TEST_F(BrackenholdRunTest, FlatLoadsReportTheirRegistersAndTheFatalOneItsCrashLog) {
  const ChildRun run = Start(Scenario("unmapped_load"));
  EXPECT_EQ(run.exitCode, 1);
  const std::string registers = "[runtime] GPR00-07: r00=0x00000000 r01=";
  EXPECT_THAT(run.output,
              ContainsInOrder(std::vector<std::string>{
                  "[memory] WARNING unmapped guest touch: no mapped region for 0x20000000 (read); committed "
                  "zero-filled block 0x20000000-0x20010000 active=0x80006900 pc=0x",
                  " region#1\n[memory] ===== DUMPING CPU STATE (unmapped touch) =====\n",
                  registers, " r03=0x20000000 r04=0x00000000 r05=",
                  "[memory] FATAL MMIO read blocked (non-GPU)\n  guest address: 0xCC006000\n",
                  "  active func:   0x80006900\n",
                  "\n  guest pc:      0x",
                  registers, " r03=0x20000000 r04=0xCC000000 r05=0x00000000",
                  "[runtime] crash artifacts written to ",
                  "Lanternfall - Fatal Error\nThe game stopped because MMIO read blocked (non-GPU).",
              }));
  // The abort ends the process at once; the transcript still gets every line.
  EXPECT_THAT(run.File("console.log"),
              ContainsInOrder(std::vector<std::string>{"[memory] FATAL MMIO read blocked (non-GPU)\n",
                                                       "Lanternfall - Fatal Error\n",
                                                       "\n[runtime] process transcript ended\n"}));
  ASSERT_TRUE(run.Has("crash_sigabrt.txt"));
  EXPECT_THAT(run.File("crash_sigabrt.txt"),
              ContainsInOrder(std::vector<std::string>{
                  "[runtime] reason: sigabrt\r\n",
                  "[runtime] details: The game stopped because translated code performed a forbidden guest memory "
                  "access at 0xCC006000.\r\n",
                  registers, " r03=0x20000000 r04=0xCC000000 r05=0x00000000",
                  "[runtime] MEM1 snapshot written to ",
              }));
  EXPECT_FALSE(run.Has("crash_exitcode.txt"));
}
}  // namespace
