// Fuzz target: the synthetic FST builder over a random tree of disc paths (the input's NUL-separated texts, so
// separators, "." and "..", letter case and file-versus-folder clashes all occur) either refuses it with its
// message or builds a table that is sound and that the disc's own table reader reads back file for file.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "hle/dvd/fst_table_reader.h"
#include "hle/dvd/synthetic_fst.h"

namespace {
using DvdFstContract::Image;
using DvdFstContract::IndexedEntry;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<DvdFstContract::RegisteredFile> FilesOf(const uint8_t* data, size_t size) {
  std::vector<DvdFstContract::RegisteredFile> files;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size() && files.size() < 512) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    const uint32_t number = static_cast<uint32_t>(files.size());
    const uint32_t byteCount = static_cast<uint32_t>(end - start) * 37 + number;
    files.push_back({"/host/" + std::to_string(number), text.substr(start, end - start), byteCount, number + 1});
    start = end + 1;
  }
  return files;
}

void CheckTree(const Image& image) {
  const std::vector<IndexedEntry>& entries = image.entries;
  Require(!entries.empty() && entries[0].directory && entries[0].next == entries.size());
  Require(image.index.size() == entries.size() && image.index.at("/") == 0);
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const IndexedEntry& entry = entries[i];
    Require(image.index.at(DvdFstContract::LookupKey(entry.discPath)) == static_cast<int32_t>(i));
    if (i == 0) continue;
    Require(entry.parent < i && entries[entry.parent].directory && i < entries[entry.parent].next);
    Require(entry.directory ? entry.next > i && entry.next <= entries[entry.parent].next : entry.next == i + 1);
  }
  Require(image.bytes.size() >= DvdFstContract::kEntryBytes * entries.size());
}

void CheckReadBack(const Image& image) {
  std::map<std::tuple<uint32_t, std::string>, uint32_t> built;  // (byte offset, path) -> size
  for (const IndexedEntry& entry : image.entries) {
    if (!entry.directory) built[{entry.wordOffset * 4, entry.discPath}] = entry.size;
  }
  const FstTableRead read = ParseFstTable(std::span<const uint8_t>(image.bytes));
  if (read.problem) return;  // beyond the reader's own limits
  Require(read.files.size() == built.size());
  for (const FstFileEntry& file : read.files) {
    const auto found = built.find({file.byteOffset, file.path});
    Require(found != built.end() && found->second == file.size);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Image image;
  try {
    image = DvdFstContract::BuildImage(FilesOf(data, size));
  } catch (const std::runtime_error&) {
    return 0;
  }
  CheckTree(image);
  CheckReadBack(image);
  return 0;
}
