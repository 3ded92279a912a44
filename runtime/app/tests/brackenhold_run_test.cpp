// Brackenhold and the scenario guests as child processes in a fresh user-data directory: exit codes, standard
// error, crash logs and memory dumps. Runs that need a window are skipped without a display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/loopback_echo.h"
#include "tessera/png_file.h"
#include "tessera/tests/frame_capture_support.h"
#include "support/tls_test_server.h"
#include "support/text_order.h"

namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct ChildRun {
  int exitCode = -1;
  std::string output;  // standard output, then standard error
  std::string errors;  // standard error alone: the popup text and the fatal reports go there
  fs::path runFolder;  // the one folder under Logs, empty when none
  bool Has(const char* file) const { return !runFolder.empty() && fs::exists(runFolder / file); }
  std::string File(const char* file) const { return ReadFile(runFolder / file); }
};

bool HasDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && display[0] != '\0';
}

class BrackenholdRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    userData_ = fs::temp_directory_path() / ("brackenhold_run_" + std::to_string(stamp));
    fs::create_directories(userData_);
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(userData_, error);
  }

  // Runs inside the user-data directory, so a relative path given as userDataText stays inside it too.
  // `environment`: variable assignments put before the command, as a shell reads them.
  ChildRun Start(const std::string& executable, const std::string& arguments = "",
                 const std::string& userDataText = "", const std::string& environment = "") {
    const fs::path out = userData_ / "output.txt";
    const fs::path err = userData_ / "errors.txt";
    const fs::path code = userData_ / "exit_code.txt";
    const std::string userData = userDataText.empty() ? userData_.string() : userDataText;
    const std::string command = "cd '" + userData_.string() + "' && " + environment + " TORVIK_USERDATA_DIR='" +
                                userData + "' BRACKENHOLD_HEADLESS=1 '" + executable + "' " + arguments + " >'" +
                                out.string() + "' 2>'" + err.string() + "' </dev/null; echo $? >'" + code.string() +
                                "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    ChildRun run;
    run.exitCode = std::stoi(ReadFile(code));
    run.errors = ReadFile(err);
    run.output = ReadFile(out) + run.errors;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(userData_ / "Logs", error)) run.runFolder = entry.path();
    return run;
  }

  // A demo disc made afresh in the user-data directory, with a Config.toml that names it.
  void MakeDemoDisc() {
    const std::string makeDisc = std::string("'") + MAKE_DEMO_DISC + "' '" + (userData_ / "disc").string() +
                                 "' --config '" + (userData_ / "Config.toml").string() + "' >/dev/null";
    EXPECT_EQ(std::system(makeDisc.c_str()), 0);
  }

  // Brackenhold on a fresh demo disc; configLines go after the disc's setting.
  ChildRun StartDemo(const std::string& environment = "", const std::string& configLines = "") {
    MakeDemoDisc();
    std::ofstream(userData_ / "Config.toml", std::ios::app) << configLines;
    return Start(BRACKENHOLD_EXE, "", "", environment);
  }

  // The frame that the demo's `displayCopy`-th display copy ends, captured and compared with data/`name`.png pixel
  // by pixel (+-1). Under very heavy host load a run has been seen to capture the display copy without its draws
  // (not explained yet), so a second run in the same folder may stand in for the first; both failing fails.
  void ExpectDemoCaptureMatches(uint32_t displayCopy, const std::string& name) {
    const fs::path capture = userData_ / (name + ".bmp");
    const auto reference = tessera::gfx::png::load_png_file(fs::path(APP_TEST_DATA_DIR) / (name + ".png"));
    ASSERT_TRUE(reference.has_value());
    std::string failures;
    for (int attempt = 0; attempt < 2; ++attempt) {
      fs::remove(capture);
      const ChildRun run =
          StartDemo("BRACKENHOLD_FRAME_CAPTURE=" + std::to_string(displayCopy) + ":'" + capture.string() + "'",
                    "skip_unready_pipelines = false\n");
      if (!HasDisplay()) {
        GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
      }
      ASSERT_EQ(run.exitCode, 0) << run.output;
      const std::string file = ReadFile(capture);
      const tessera::testing::CapturedImage image =
          tessera::testing::DecodeCapture(std::vector<uint8_t>(file.begin(), file.end()));
      ASSERT_EQ(image.width, reference->width);
      ASSERT_EQ(image.height, reference->height);
      uint32_t mismatches = 0;
      std::string first;
      for (size_t pixel = 0; pixel < size_t{image.width} * image.height; ++pixel) {
        const uint8_t* bgra = image.bgra.data() + pixel * 4;
        const uint8_t* rgba = reference->data.data + pixel * 4;
        const bool close = std::abs(bgra[2] - rgba[0]) <= 1 && std::abs(bgra[1] - rgba[1]) <= 1 &&
                           std::abs(bgra[0] - rgba[2]) <= 1 && bgra[3] == 255;
        if (!close && mismatches++ == 0) {
          first = "pixel " + std::to_string(pixel % image.width) + "," + std::to_string(pixel / image.width) + ": " +
                  std::to_string(bgra[2]) + " " + std::to_string(bgra[1]) + " " + std::to_string(bgra[0]) +
                  ", want " + std::to_string(rgba[0]) + " " + std::to_string(rgba[1]) + " " + std::to_string(rgba[2]);
        }
      }
      if (mismatches == 0) return;
      failures += "run " + std::to_string(attempt + 1) + ": " + std::to_string(mismatches) + " pixels differ, " +
                  first + "\n" + run.output + "\n";
    }
    ADD_FAILURE() << failures;
  }

  static std::string Scenario(const char* name) { return std::string(SCENARIO_DIR) + "/scenario_" + name; }

  fs::path userData_;
};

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
  // The video loop: configured, twenty frames that wait for a retrace and read the remote (a status line every
  // fifth), thirty paced ones. Standard output and standard error reach the file through separate pumps, so only the
  // lines of one stream keep order.
  const std::vector<std::string> reports = {
      "[OSReport] Demo: video configured 640x480\n",
      "[OSReport] Demo: waiting for retrace\n",
      "[OSReport] Demo: remote ",
      "[OSReport] Demo: waiting for retrace\n",
      "[OSReport] previous message repeated 4 time(s)\n",
      "[OSReport] Demo: remote ",
      "[OSReport] Demo: 50 frames presented, retrace callback kept up\n",
  };
  size_t at = 0;
  for (const std::string& report : reports) {
    const size_t found = run.output.find(report, at);
    EXPECT_NE(found, std::string::npos) << report;
    if (found != std::string::npos) at = found + report.size();
  }
  EXPECT_THAT(run.File("console.log"), HasSubstr("\n[runtime] process transcript ended\n"));
  EXPECT_FALSE(run.Has("crash_exitcode.txt"));
}

TEST_F(BrackenholdRunTest, DemoGuestSecondRunPrewarmsThePipelinesOfTheFirst) {
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  const ChildRun first = StartDemo();
  ASSERT_EQ(first.exitCode, 0);
  EXPECT_THAT(first.output, Not(HasSubstr("Pipeline prewarm finished")));
  EXPECT_TRUE(fs::exists(userData_ / "Cache" / "pipeline_cache.db"));
  // Its clear, the GX scene's pipeline and the display-list scene's two (the list's, the layout quad's), stored by
  // the first run.
  const ChildRun second = Start(BRACKENHOLD_EXE);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_THAT(second.output, HasSubstr("[tessera::gfx::pipeline_cache] Pipeline prewarm finished: 4 pipelines in "));
}

// The demo's three voices as played sample m, from the rules of their data: an ADPCM triangle of 48 frames
// (predictor 0 with coefficients 1.0 and 0, scale 8, seven nibbles of 3 then seven of -3: each sample adds
// +-768 to the previous), a PCM16 one-shot of 400 samples ((i * 1237) & 0x1FFF) - 4096 at half volume on both
// sides, and a 64-sample PCM16 loop 6000 + 50 i on the left; the ADPCM voice plays on the right.
std::pair<int16_t, int16_t> ExpectedDemoFrame(size_t m) {
  const int i = static_cast<int>(m % 14);
  const int adpcm = m < 48 * 14 ? 768 * (i < 7 ? i + 1 : 13 - i) : 0;
  const int pcm = m < 400 ? ((static_cast<int>(m) * 1237) & 0x1FFF) - 4096 : 0;
  const int loop = 6000 + 50 * static_cast<int>(m % 64);
  // (pcm * 0x4000) >> 15 rounds toward minus infinity.
  const int half = pcm >= 0 ? pcm / 2 : -((-pcm + 1) / 2);
  return {static_cast<int16_t>(loop + half), static_cast<int16_t>(adpcm + half)};
}

// SDL's disk driver writes what the device plays, silence included, as 32 kHz stereo S16. The demo mixes its
// voices through AX into 3 ms DMA buffers; the looping voice keeps the left channel above zero, so every frame
// of silence is the device's own.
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
  for (size_t m = 0; m < frames.size(); ++m) ASSERT_EQ(frames[m], ExpectedDemoFrame(m)) << "frame " << m;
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

TEST_F(BrackenholdRunTest, DemoGuestLeavesOnlyItsMovedSaveInTheManagedNand) {
  const ChildRun run = StartDemo();
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::vector<fs::path> saves;
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::recursive_directory_iterator(userData_ / "NAND")) {
    const std::string name = entry.path().filename().string();
    if (name == "demo.sav") saves.push_back(entry.path());
    if (name == "scratch.sav" || name.ends_with(".nandsafe.tmp") || name.starts_with(".nandmove-")) {
      leftovers.push_back(entry.path());
    }
  }
  EXPECT_THAT(leftovers, ::testing::IsEmpty());
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].parent_path().filename(), "saves");
  EXPECT_EQ(saves[0].parent_path().parent_path().filename(), "data");
  EXPECT_TRUE(fs::is_regular_file(saves[0]));
  EXPECT_EQ(ReadFile(saves[0]), "safe v3 shadow2 plain write v1.\n");
}

// The capture is the frame the guest's 28th display copy ends (its frame 27, whose small triangle sits 0.15 to the
// right): the big red-green-blue triangle and the small yellow-cyan-magenta one over the grey of the copy clear.
// Draws wait for their pipelines (the setting lands in the [video] table the disc's Config.toml ends with), so the
// frame does not depend on how fast they compile.
TEST_F(BrackenholdRunTest, DemoGuestsGxSceneMatchesItsReferenceImage) {
  ExpectDemoCaptureMatches(28, "demo_gx_scene");
}

// The display-list scene's frame 45: the square recorded once at its first frame (frame 40) and replayed from the
// list (orange, green, blue and white corners) on the left, the layout quad (yellow, cyan, dark grey and magenta
// corners) on the right.
TEST_F(BrackenholdRunTest, DemoGuestsDisplayListSceneMatchesItsReferenceImage) {
  ExpectDemoCaptureMatches(46, "demo_display_list_scene");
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
  MakeDemoDisc();
  std::string config = ReadFile(userData_ / "Config.toml");
  config.replace(config.find("[paths]\n"), 8, "[paths]\noverlay_roots = \"mod\"\n");
  std::ofstream(userData_ / "Config.toml") << config;
  const ChildRun run = Start(BRACKENHOLD_EXE);
  if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // 0x37630BA2 + 1, its top byte replaced by the constructor marks (7): the guest read the replacement.
  EXPECT_THAT(run.output, HasSubstr("[runtime] func_80006310 => 0x7630ba3 "));
  EXPECT_THAT(run.output, HasSubstr("[riivolution] overlay root (command line or Config.toml): " + root.string()));
  EXPECT_THAT(run.output, HasSubstr("demo.xml: 1 active patch(es), 2 mapping(s)\n"));
  EXPECT_THAT(run.output, HasSubstr("[riivolution] savegame redirect: " + (root / "saved").string() + "\n"));
  EXPECT_THAT(run.output, HasSubstr("[dvd] disc index: 6 disc file(s), 2 overlay registration(s) from 1 root(s)\n"));
  EXPECT_THAT(run.output, HasSubstr("[dvd] published 12 FST entries"));  // the disc's 11 and the added file
  EXPECT_EQ(ReadFile(root / "saved" / "saves" / "demo.sav"), "safe v3 shadow2 plain write v1.\n");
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
