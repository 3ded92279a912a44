// A folder tree with as many entries as a test needs, at one system call an entry: in each sub-folder an empty
// file and 4095 hard links to it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace test_support {
inline void MakeWideTree(const std::filesystem::path& folder, uint64_t entryCount) {
  constexpr uint64_t kPerFolder = 4096;  // well below the links one file may have
  for (uint64_t made = 0; made < entryCount; made += kPerFolder) {
    const std::filesystem::path sub = folder / ("d" + std::to_string(made / kPerFolder));
    std::filesystem::create_directories(sub);
    const std::string seed = (sub / "f0").string();
    const int fd = ::open(seed.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + seed);
    ::close(fd);
    for (uint64_t i = 1; i < kPerFolder && made + i < entryCount; ++i) {
      const std::string name = (sub / ("f" + std::to_string(i))).string();
      if (::link(seed.c_str(), name.c_str()) != 0) throw std::runtime_error("cannot link " + name);
    }
  }
}
}  // namespace test_support
