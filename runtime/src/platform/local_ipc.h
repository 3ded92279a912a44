// Client ends of per-user local IPC endpoints (named pipes on some hosts, Unix sockets here).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/owned_descriptor.h"

namespace platform {
// A connected byte stream to a local endpoint. Move-only; closes on destruction.
class LocalIpcStream {
 public:
  LocalIpcStream() = default;
  explicit LocalIpcStream(int descriptor) : descriptor_(descriptor) {}

  bool IsOpen() const { return descriptor_.IsOpen(); }
  void Close() { descriptor_.Reset(); }
  // Writes every byte, waiting at most `timeout` in all for the peer to take them. False on an error, a closed
  // peer or the time-out.
  bool WriteAll(const void* data, size_t byteCount, std::chrono::milliseconds timeout);
  // Bytes that can be read without waiting; nullopt on an error or once the peer has closed and nothing is left.
  std::optional<size_t> BytesAvailable();
  // Reads up to byteCount bytes without waiting; 0 on an error, a closed peer or nothing to read.
  size_t ReadAvailable(void* data, size_t byteCount);

 private:
  OwnedDescriptor descriptor_;
};

// Connects to the endpoint at `path` only when it exists, is an endpoint owned by `ownerUid`, and the process
// serving it runs as `ownerUid`; otherwise returns a closed stream. Never waits for a busy endpoint.
LocalIpcStream ConnectLocalIpc(const std::filesystem::path& path, uint32_t ownerUid);

// Folders that hold per-user IPC endpoints, in the order to search: $XDG_RUNTIME_DIR, $TMPDIR, /tmp (unset or
// empty variables and repeats left out).
std::vector<std::filesystem::path> LocalIpcDirectories();
}  // namespace platform
