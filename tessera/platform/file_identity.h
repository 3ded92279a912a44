// What makes a file itself whatever the path that leads to it: its device and inode numbers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

namespace tessera::platform {
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  template <typename H>
  friend H AbslHashValue(H state, const FileIdentity& identity) {
    return H::combine(std::move(state), identity.device, identity.inode);
  }
};

// The file the path leads to, links followed; nothing when it cannot be reached.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);
}  // namespace tessera::platform
