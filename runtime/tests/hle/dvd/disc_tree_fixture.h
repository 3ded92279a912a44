// A temporary folder for disc trees, removed at the end of the test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "support/temp_folder.h"

class DiscTreeFixture {
 public:
  const std::filesystem::path& Root() const { return folder_.path(); }

  // Writes `bytes` at Root() / relative, creating the folders on the way.
  std::filesystem::path Write(const std::filesystem::path& relative, std::string_view bytes) const {
    const std::filesystem::path path = Root() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path Folder(const std::filesystem::path& relative) const {
    std::filesystem::create_directories(Root() / relative);
    return Root() / relative;
  }

 private:
  test_support::TempFolder folder_;
};
