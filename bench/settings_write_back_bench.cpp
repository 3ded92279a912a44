// Writing a window placement (four keys) back into Config.toml, against the least any write of the file costs: one
// read, one parse and one atomic replacement of the same bytes. A file of 10,000 tables with [video] made by dotted
// keys at its top, and a file of 8 MB of comments.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config_writer.h"
#include "config/toml_reader.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace {
namespace fs = std::filesystem;

std::string ManyTables() {
  std::string text = "video.show_fps = false\n";
  for (int i = 0; i < 10000; ++i) text += "[t" + std::to_string(i) + "]\nk = 1\n";
  return text;
}

std::string ManyComments() {
  const std::string line = "# " + std::string(77, 'c') + "\n";
  std::string text = "[paths]\ndvd_root = \"/disc\"\n";
  while (text.size() < (size_t{8} << 20)) text += line;
  return text;
}

// The two files in a temporary folder removed at exit.
class Files {
 public:
  Files() {
    std::string pattern = (fs::temp_directory_path() / "brackenhold-bench-config-XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
    std::ofstream(Path(0), std::ios::binary) << ManyTables();
    std::ofstream(Path(1), std::ios::binary) << ManyComments();
  }
  ~Files() {
    std::error_code error;
    fs::remove_all(folder_, error);
  }
  fs::path Path(int64_t which) const { return folder_ / (which == 0 ? "tables.toml" : "comments.toml"); }

 private:
  fs::path folder_;
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

const char* Name(int64_t which) { return which == 0 ? "10,000 tables" : "8 MB of comments"; }

void BM_WriteWindowPlacement(benchmark::State& state) {
  const fs::path path = TheFiles().Path(state.range(0));
  const std::vector<RuntimeConfigFile::Setting> placement = {{"video", "window_width", "1280"},
                                                             {"video", "window_height", "720"},
                                                             {"video", "window_x", "37"},
                                                             {"video", "window_y", "45"}};
  for (auto _ : state) {
    if (!RuntimeConfigFile::WriteSettingsAt(path, placement)) state.SkipWithError("the write failed");
  }
  state.SetLabel(Name(state.range(0)));
}
BENCHMARK(BM_WriteWindowPlacement)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BareReadParseReplace(benchmark::State& state) {
  const fs::path path = TheFiles().Path(state.range(0));
  for (auto _ : state) {
    const platform::RegularFileRead file = platform::ReadRegularFile(path);
    const toml::value document = RuntimeConfigFile::ReadTomlDocument(file.bytes, path.string());
    benchmark::DoNotOptimize(&document);
    int error = 0;
    if (!platform::ReplaceFileContents(path, file.bytes, &error)) state.SkipWithError("the replacement failed");
  }
  state.SetLabel(Name(state.range(0)));
}
BENCHMARK(BM_BareReadParseReplace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
}  // namespace
