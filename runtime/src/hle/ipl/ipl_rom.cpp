// The IPL ROM fonts.
#include "hle/ipl/ipl_rom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "config/config_paths.h"
#include "config/runtime_config_file.h"
#include "memory/memory.h"
#include "memory/memory_regions.h"

// Serves ROM reads from two font files that are loaded on demand. The constructor only records
// file names and ROM ranges; Read loads a font the first time a request overlaps its range and
// keeps the bytes for later reads. OSReadROM_HLE checks the guest range and passes the request to
// the single process-wide instance.
IplRom::IplRom(std::vector<std::filesystem::path> searchFolders) : searchFolders_(std::move(searchFolders)) {
  fonts_.push_back({"font_western.bin", 0x001FCF00, 0x3000, {}, false});
  fonts_.push_back({"font_japanese.bin", 0x001AFF00, 0x4D000, {}, false});
}

void IplRom::Load(IplFontRecord& font) {
  font.loadAttempted = true;
  for (const std::filesystem::path& folder : searchFolders_) {
    const std::filesystem::path file = folder / font.fileName;
    std::ifstream in(file, std::ios::binary);
    // The first folder with a file that opens wins. Its size is not compared with romSize; Read
    // copes with a short file.
    if (!in) continue;
    font.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "[ipl] loaded %s (%zu bytes) for ROM 0x%08X\n", HostPathText(file).c_str(),
                 font.bytes.size(), font.romBase);
    return;
  }
  std::fprintf(stderr,
               "[ipl] FATAL: the game reads the IPL system font (%s) but it was not found next to the executable or "
               "in UserData/. Re-run setup.sh (it downloads Dolphin's replacement fonts) or copy %s next to "
               "out/Brackenhold.\n",
               font.fileName.c_str(), font.fileName.c_str());
  std::fflush(stderr);
  std::abort();
}

void IplRom::Read(uint8_t* destination, uint32_t length, uint32_t romOffset) {
  // Clearing everything first covers both the gaps between fonts and the part of a range that a
  // short file does not reach.
  std::memset(destination, 0, length);
  // The lock covers loading as well as copying, so two threads cannot fill the same font at once.
  std::lock_guard lock(mutex_);
  const uint64_t begin = romOffset;
  const uint64_t end = begin + length;
  for (IplFontRecord& font : fonts_) {
    // The two ranges touch at 0x001FCF00, so one read can need both. For 0x100 bytes at
    // 0x001FCE80, the Japanese font supplies 0x80 from its offset 0x4CF80 and the western one 0x80
    // from its start, placed at destination + 0x80.
    const uint64_t overlapBegin = std::max<uint64_t>(begin, font.romBase);
    const uint64_t overlapEnd = std::min<uint64_t>(end, uint64_t{font.romBase} + font.romSize);
    if (overlapBegin >= overlapEnd) continue;
    if (!font.loadAttempted) Load(font);
    const uint64_t from = overlapBegin - font.romBase;
    // Also keeps the subtraction below from wrapping when the file ends before this offset.
    if (from >= font.bytes.size()) continue;
    const uint64_t count = std::min<uint64_t>(overlapEnd - overlapBegin, font.bytes.size() - from);
    std::memcpy(destination + (overlapBegin - begin), font.bytes.data() + from, count);
  }
}

std::vector<std::filesystem::path> IplFontSearchFolders() {
  std::vector<std::filesystem::path> folders;
  if (const auto executable = RuntimeConfigFile::ExecutableDirectory()) {
    folders.push_back(*executable);
    folders.push_back(*executable / "fonts");
  }
  folders.push_back(RuntimeConfigFile::ApplicationDataDirectory());
  return folders;
}

IplRom& ProcessIplRom() {
  static IplRom rom(IplFontSearchFolders());
  return rom;
}

int32_t OSReadROM_HLE(uint32_t destination, uint32_t length, uint32_t romOffset) {
  if (length == 0) return 1;
  // The sum is taken in 64 bits so a range that runs past the 4 GiB address space is refused
  // instead of wrapping: 0xFFFFFFF0 plus 0x20 fails here.
  if (uint64_t{destination} + length > 0x100000000ull || !Memory::Contains(destination, length)) return 0;
  ProcessIplRom().Read(Memory::GetPointer(destination, length), length, romOffset);
  return 1;
}
