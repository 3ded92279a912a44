// A temporary folder for disc trees, removed at the end of the test.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

class DiscTreeFixture {
 public:
  DiscTreeFixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brackenhold-disc-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
  }
  ~DiscTreeFixture() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  DiscTreeFixture(const DiscTreeFixture&) = delete;
  DiscTreeFixture& operator=(const DiscTreeFixture&) = delete;

  const std::filesystem::path& Root() const { return root_; }

  // Writes `bytes` at Root() / relative, creating the folders on the way.
  std::filesystem::path Write(const std::filesystem::path& relative, std::string_view bytes) const {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path Folder(const std::filesystem::path& relative) const {
    std::filesystem::create_directories(root_ / relative);
    return root_ / relative;
  }

 private:
  std::filesystem::path root_;
};
