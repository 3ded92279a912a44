// Indexing a 20,000-file disc tree and building its FST, against a bare walk of the same tree.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "hle/dvd/disc_file_index.h"
#include "hle/dvd/synthetic_fst.h"
#include "hle/dvd/synthetic_disc_layout.h"

namespace {
namespace fs = std::filesystem;
constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;

// A disc tree of kFolders x kFilesPerFolder small files, removed at exit.
class DiscTree {
 public:
  DiscTree() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a mutable string.
    std::string pattern = (fs::temp_directory_path() / "brackenhold-bench-disc-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ / "sys");
    std::ofstream(root_ / "sys/fst.bin") << "";
    for (int folder = 0; folder < kFolders; ++folder) {
      const fs::path dir = root_ / "files" / ("Scene" + std::to_string(folder));
      fs::create_directories(dir);
      for (int file = 0; file < kFilesPerFolder; ++file) {
        // The temporary stream is closed at the end of the statement, so one file is open at a
        // time. Each file holds four bytes, which makes the whole tree 20,000 files and 80,000
        // bytes.
        std::ofstream(dir / ("Course_" + std::to_string(file) + ".szs")) << "Yaz0";
      }
    }
  }
  ~DiscTree() {
    // The overload with an error code reports a failed removal without throwing, which in a
    // destructor would end the program.
    std::error_code error;
    fs::remove_all(root_, error);
  }
  const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
};

const DiscTree& Tree() {
  // Built on the first call and then shared, so both benchmarks see the same files and the tree is
  // written once.
  static const DiscTree tree;
  return tree;
}

void BM_WalkAndSizeTree(benchmark::State& state) {
  // Taken before the loop, so that building the tree on first use is not timed.
  const fs::path files = Tree().Root() / "files";
  for (auto _ : state) {
    uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(files)) {
      // Asking for the size as well as the type makes the walk gather what an index needs to know
      // about each file.
      if (entry.is_regular_file()) total += entry.file_size();
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_WalkAndSizeTree)->Unit(benchmark::kMillisecond);

void BM_IndexAndBuildFst(benchmark::State& state) {
  const fs::path root = Tree().Root();
  // Kept outside the loop because the image it is read from is freed in each iteration.
  size_t entries = 0;
  for (auto _ : state) {
    // Built into storage that outlives the timed part: the results are freed with the clock stopped.
    auto index = std::make_unique<DiscFileIndex>();
    BuildDiscIndex(*index, root, {}, 0);
    // A result that converts to true means the placement failed.
    if (PlaceSyntheticDisc(*index, {})) state.SkipWithError("placement failed");
    auto files = std::make_unique<std::vector<DvdFstContract::RegisteredFile>>();
    // One allocation of the final size, so that growing the vector does not add copies of the
    // records to the timing.
    files->reserve(index->fileEntries.size());
    for (const DVDFileEntry& record : index->fileEntries) {
      files->push_back({record.hostPath, record.discPath, record.size, record.wordOffset});
    }
    auto image = std::make_unique<DvdFstContract::Image>(DvdFstContract::BuildImage(*files));
    entries = image->entries.size();
    benchmark::DoNotOptimize(image->bytes.data());
    state.PauseTiming();
    // Reset by hand: left to the end of the scope, the three objects would be freed after
    // ResumeTiming and be counted.
    image.reset();
    files.reset();
    index.reset();
    state.ResumeTiming();
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_IndexAndBuildFst)->Unit(benchmark::kMillisecond);
}  // namespace
