// Brackenhold and the scenario guests as child processes in a fresh user-data directory, and the frame captures
// of demo runs compared with reference images.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "tessera/replacement/png_file.h"
#include "tessera/tests/frame_capture_support.h"

namespace brackenhold_run {
namespace fs = std::filesystem;
using test_support::ReadFile;

struct ChildRun {
  int exitCode = -1;
  uint64_t peakResidentBytes = 0;  // the most memory the child (or a process it waited for) had resident
  std::string output;  // standard output, then standard error, then what a command run alongside printed
  std::string errors;  // standard error alone: the popup text and the fatal reports go there
  std::string console;  // what reached the console: standard output, then standard error
  fs::path runFolder;  // the one folder under Logs, empty when none
  bool Has(const char* file) const { return !runFolder.empty() && fs::exists(runFolder / file); }
  std::string File(const char* file) const { return ReadFile(runFolder / file); }
};

// Runs the command with /bin/sh and waits for it: its exit status, and the largest resident set of the shell and
// every process it waited for.
inline int RunShell(const std::string& command, uint64_t* peakResidentBytes) {
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t shell = 0;
  if (posix_spawn(&shell, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  while (wait4(shell, &status, 0, &usage) < 0) {
    if (errno != EINTR) return -1;
  }
  *peakResidentBytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  return status;
}

// Put first in a run's `environment`: the child is killed after that many seconds (its exit code is then
// kKilledAtDeadline). A stalled guest never reaches the event pump that would act on a polite request to stop.
inline constexpr int kKilledAtDeadline = 128 + 9;
inline std::string WithinSeconds(int seconds) { return "timeout -s KILL " + std::to_string(seconds) + " env"; }

inline bool HasDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && display[0] != '\0';
}

// The [video] table of a run whose frames are captured, with `keys` after its first line: draws wait for their
// pipelines, so a frame does not depend on how fast they compile.
inline std::string CapturedVideoConfig(const std::string& keys = "") {
  return "[video]\nskip_unready_pipelines = false\n" + keys;
}

using Expected = std::function<tessera::testing::Rgb(uint32_t x, uint32_t y)>;

// The reference image's colour at a pixel.
inline Expected ReferenceColour(const tessera::gfx::ConvertedTexture& reference) {
  return [&reference](uint32_t x, uint32_t y) {
    const uint8_t* rgba = reference.data.data + (size_t{y} * reference.width + x) * 4;
    return tessera::testing::Rgb{rgba[0], rgba[1], rgba[2]};
  };
}

// Whether a picture must be opaque: a presented image keeps the zero alpha of its clear in the bars beside the
// fitted frame (the window itself is opaque).
enum class Alpha { Opaque, Ignored };

// How a capture differs from what is expected: every pixel within 1/255 in each colour (and opaque), or the count
// of those that are not and a description of the first.
struct ImageDifference {
  uint32_t mismatches = 0;
  std::string first;
  // "" when none differ.
  std::string Text() const {
    return mismatches == 0 ? "" : std::to_string(mismatches) + " pixels differ, " + first;
  }
};

// Rows firstRow..endRow-1 of the capture against `expected`.
inline ImageDifference DifferingPixels(const tessera::testing::CapturedImage& image, const Expected& expected,
                                       uint32_t firstRow, uint32_t endRow, Alpha alpha = Alpha::Opaque) {
  ImageDifference difference;
  for (uint32_t y = firstRow; y < endRow; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* bgra = image.bgra.data() + (size_t{y} * image.width + x) * 4;
      const tessera::testing::Rgb want = expected(x, y);
      const bool close = std::abs(bgra[2] - want.r) <= 1 && std::abs(bgra[1] - want.g) <= 1 &&
                         std::abs(bgra[0] - want.b) <= 1 && (alpha == Alpha::Ignored || bgra[3] == 255);
      if (!close && difference.mismatches++ == 0) {
        difference.first = "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(bgra[2]) +
                           " " + std::to_string(bgra[1]) + " " + std::to_string(bgra[0]) + ", want " +
                           std::to_string(want.r) + " " + std::to_string(want.g) + " " + std::to_string(want.b);
      }
    }
  }
  return difference;
}

inline ImageDifference CompareWithReference(const tessera::testing::CapturedImage& image,
                                            const tessera::gfx::ConvertedTexture& reference,
                                            Alpha alpha = Alpha::Opaque) {
  if (image.width != reference.width || image.height != reference.height) {
    return {1, "size " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", want " +
                   std::to_string(reference.width) + "x" + std::to_string(reference.height)};
  }
  return DifferingPixels(image, ReferenceColour(reference), 0, image.height, alpha);
}

// The open overlay's menu bar with Dear ImGui's default font and style: its rows above its texts, at any width.
constexpr uint32_t kMenuBarTop = 1;
constexpr uint32_t kMenuBarTextTop = 5;

// Pixels of rows first..end-1 whose three channels all lie in low..high.
inline uint32_t CountPixels(const tessera::testing::CapturedImage& image, uint32_t firstRow, uint32_t endRow, int low,
                            int high) {
  uint32_t count = 0;
  for (uint32_t y = firstRow; y < endRow; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* bgra = image.bgra.data() + (size_t{y} * image.width + x) * 4;
      if (std::min({bgra[0], bgra[1], bgra[2]}) >= low && std::max({bgra[0], bgra[1], bgra[2]}) <= high) ++count;
    }
  }
  return count;
}

inline std::optional<tessera::gfx::ConvertedTexture> LoadReference(const std::string& name) {
  return tessera::gfx::png::load_png_file(fs::path(APP_TEST_DATA_DIR) / name);
}

// A frame capture file as an image; empty when it is missing or not a capture.
inline tessera::testing::CapturedImage ReadCapture(const fs::path& path) {
  const std::string file = ReadFile(path);
  return tessera::testing::DecodeCapture(std::vector<uint8_t>(file.begin(), file.end()));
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
  // `environment`: variable assignments put before the command, as a shell reads them (after WithinSeconds, when
  // the run has a deadline). `alongside`: a command started while the child runs, with the child's process id as
  // its last argument.
  ChildRun Start(const std::string& executable, const std::string& arguments = "",
                 const std::string& userDataText = "", const std::string& environment = "",
                 const std::string& alongside = "") {
    const fs::path out = userData_ / "output.txt";
    const fs::path err = userData_ / "errors.txt";
    const fs::path code = userData_ / "exit_code.txt";
    const fs::path companion = userData_ / "alongside.txt";
    const std::string userData = userDataText.empty() ? userData_.string() : userDataText;
    const std::string child = environment + " TORVIK_USERDATA_DIR='" + userData + "' BRACKENHOLD_HEADLESS=1 '" +
                              executable + "' " + arguments + " >'" + out.string() + "' 2>'" + err.string() +
                              "' </dev/null";
    const std::string exitCode = "echo $? >'" + code.string() + "'";
    const std::string shell = alongside.empty() ? child + "; " + exitCode
                                              : "{ " + child + " & child=$!; " + alongside + " $child >'" +
                                                    companion.string() + "' 2>&1; wait $child; " + exitCode + "; }";
    const std::string command = "cd '" + userData_.string() + "' && " + shell;
    ChildRun run;
    EXPECT_EQ(RunShell(command, &run.peakResidentBytes), 0);
    run.exitCode = std::stoi(ReadFile(code));
    run.errors = ReadFile(err);
    run.console = ReadFile(out) + run.errors;
    run.output = run.console + ReadFile(companion);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(userData_ / "Logs", error)) run.runFolder = entry.path();
    return run;
  }

  // Brackenhold under a file-size limit of its own (ulimit -f, here in bytes). Its standard output and error come
  // back together through a pipe, which the limit does not bound, so `errors` holds both.
  ChildRun StartWithFileSizeLimit(uint64_t byteCount) {
    const fs::path out = userData_ / "output.txt";
    const fs::path code = userData_ / "exit_code.txt";
    const std::string command = "cd '" + userData_.string() + "' && ( prlimit --fsize=" + std::to_string(byteCount) +
                                " env TORVIK_USERDATA_DIR='" + userData_.string() + "' BRACKENHOLD_HEADLESS=1 '" +
                                BRACKENHOLD_EXE + "' </dev/null 2>&1; echo $? >'" + code.string() + "' ) | cat >'" +
                                out.string() + "'";
    ChildRun run;
    EXPECT_EQ(RunShell(command, &run.peakResidentBytes), 0);
    run.exitCode = std::stoi(ReadFile(code));
    run.errors = run.console = run.output = ReadFile(out);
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

  // Brackenhold on a fresh demo disc; configLines go after the disc's [paths] table, so keys of another table
  // follow that table's header.
  ChildRun StartDemo(const std::string& environment = "", const std::string& configLines = "",
                     const std::string& alongside = "") {
    MakeDemoDisc();
    std::ofstream(userData_ / "Config.toml", std::ios::app) << configLines;
    return Start(BRACKENHOLD_EXE, "", "", environment, alongside);
  }

  // The demo on a fresh disc with the overlay roots `roots`, their TOML value (relative entries are taken in the
  // user-data directory).
  ChildRun StartDemoWithOverlayRoots(const std::string& roots, const std::string& environment = "") {
    MakeDemoDisc();
    std::string config = ReadFile(userData_ / "Config.toml");
    config.replace(config.find("[paths]\n"), 8, "[paths]\noverlay_roots = " + roots + "\n");
    std::ofstream(userData_ / "Config.toml") << config;
    return Start(BRACKENHOLD_EXE, "", "", environment);
  }
  ChildRun StartDemoWithOverlayRoot(const std::string& root, const std::string& environment = "") {
    return StartDemoWithOverlayRoots("\"" + root + "\"", environment);
  }

  // The demo on a fresh disc with the frame its display copy `copy` ends captured into `capture`.
  ChildRun StartDemoCapturing(int copy, const fs::path& capture, const std::string& configLines) {
    fs::remove(capture);
    return StartDemo("BRACKENHOLD_FRAME_CAPTURE=" + std::to_string(copy) + ":'" + capture.string() + "'",
                     configLines);
  }

  // Runs the demo (with `videoKeys` in its [video] table) capturing display copy `displayCopy`, and compares the
  // frame with the reference image of that name in the test data, every pixel within 1/255.
  void ExpectDisplayCopyMatches(int displayCopy, const std::string& referenceName, const std::string& videoKeys = "") {
    const fs::path capture = userData_ / (referenceName + ".bmp");
    const auto reference = LoadReference(referenceName + ".png");
    ASSERT_TRUE(reference.has_value());
    const ChildRun run = StartDemoCapturing(displayCopy, capture, CapturedVideoConfig(videoKeys));
    if (!HasDisplay()) GTEST_SKIP() << "the guest entry runs after the renderer has a window (scripts/test starts Xvfb)";
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const ImageDifference difference = CompareWithReference(ReadCapture(capture), *reference);
    EXPECT_EQ(difference.mismatches, 0u) << difference.Text() << "\n" << run.output;
  }

  static std::string Scenario(const char* name) { return std::string(SCENARIO_DIR) + "/scenario_" + name; }

  struct CopyRun {
    int exitCode;
    std::string output;  // standard output and error together
  };
  // `copies` copies of Brackenhold on each of the user-data folders, all started at once; a folder holds its
  // Config.toml. The runs in folder order, each folder's copies in order.
  static std::vector<CopyRun> StartCopiesTogether(const std::vector<fs::path>& folders, int copies) {
    std::string command = "{";
    for (const fs::path& folder : folders) {
      for (int copy = 0; copy < copies; ++copy) {
        const std::string name = (folder / ("copy" + std::to_string(copy))).string();
        command += " ( cd '" + folder.string() + "' && TORVIK_USERDATA_DIR='" + folder.string() +
                   "' BRACKENHOLD_HEADLESS=1 '" + BRACKENHOLD_EXE + "' >'" + name +
                   ".txt' 2>&1 </dev/null; echo $? >'" + name + ".code' ) &";
      }
    }
    command += " wait; }";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<CopyRun> runs;
    for (const fs::path& folder : folders) {
      for (int copy = 0; copy < copies; ++copy) {
        const fs::path name = folder / ("copy" + std::to_string(copy));
        const std::string code = ReadFile(fs::path(name.string() + ".code"));
        runs.push_back({code.empty() ? -1 : std::stoi(code), ReadFile(fs::path(name.string() + ".txt"))});
      }
    }
    return runs;
  }

  // The demo's save files in a NAND or save folder, and what a write left behind there (shadows, scratch files,
  // moves in progress).
  struct SaveFiles {
    std::vector<fs::path> saves;
    std::vector<fs::path> leftovers;
  };
  static SaveFiles FindSaveFiles(const fs::path& folder) {
    SaveFiles found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (name == "demo.sav") found.saves.push_back(entry.path());
      if (name == "scratch.sav" || name.ends_with(".nandsafe.tmp") || name.starts_with(".nandmove-")) {
        found.leftovers.push_back(entry.path());
      }
    }
    return found;
  }

  fs::path userData_;
};
}  // namespace brackenhold_run
