// Local IPC over Unix stream sockets, with the owner and peer checked against the expected user.
#include "platform/local_ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
// Connects to a Unix stream socket owned by an expected user and moves bytes over it without
// blocking reads. LocalIpcDirectories lists folders to look in, and ConnectLocalIpc opens one path
// and returns an empty stream on any failure. The socket it makes is non-blocking, which is why
// WriteAll waits with poll when the send buffer is full. WriteAll may have sent part of the data
// when it returns false.
bool LocalIpcStream::WriteAll(const void* data, size_t byteCount, std::chrono::milliseconds timeout) {
  if (!descriptor_.IsOpen()) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (byteCount > 0) {
    const ssize_t sent = send(descriptor_.Get(), bytes, byteCount, MSG_NOSIGNAL);
    if (sent > 0) {
      bytes += sent;
      byteCount -= static_cast<size_t>(sent);
      continue;
    }
    // A full buffer or an interrupted call falls through to the wait below; other errors end the
    // write.
    if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
    // Recomputed on each pass so that repeated waits share one deadline. The cast truncates, so
    // less than 1 ms left counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{descriptor_.Get(), POLLOUT, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
  return true;
}

std::optional<size_t> LocalIpcStream::BytesAvailable() {
  if (!descriptor_.IsOpen()) return std::nullopt;
  int available = 0;
  if (ioctl(descriptor_.Get(), FIONREAD, &available) != 0 || available < 0) return std::nullopt;
  if (available > 0) return static_cast<size_t>(available);
  pollfd entry{descriptor_.Get(), POLLIN, 0};
  // An interrupted poll says nothing about the peer, so it is reported as no bytes yet.
  if (poll(&entry, 1, 0) < 0) return errno == EINTR ? std::optional<size_t>(0) : std::nullopt;
  // Readable with nothing to read: the peer is gone.
  if ((entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) return std::nullopt;
  return 0;
}

// Returns 0 alike for a closed descriptor, nothing waiting, the peer's end and an error, so 0
// alone does not mean that the stream has ended.
size_t LocalIpcStream::ReadAvailable(void* data, size_t byteCount) {
  if (!descriptor_.IsOpen() || byteCount == 0) return 0;
  ssize_t got;
  do {
    got = recv(descriptor_.Get(), data, byteCount, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

LocalIpcStream ConnectLocalIpc(const std::filesystem::path& path, uint32_t ownerUid) {
  const std::string name = path.string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too: with a 108-byte sun_path, 107 characters pass and 108 are
  // refused.
  if (name.size() >= sizeof(address.sun_path)) return {};
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  // Anyone may plant a socket in a shared folder: only the user's own endpoint counts.
  struct stat info {};
  if (lstat(name.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ownerUid) return {};

  // Non-blocking: a listener with a full backlog fails at once instead of holding the caller.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return {};
  // The stream holds the descriptor from here on, so the failure returns below do not close it
  // themselves.
  LocalIpcStream stream(fd);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return {};
  ucred peer{};
  socklen_t peerSize = sizeof(peer);
  // The path can be replaced between lstat and connect, so the kernel's record of the peer's user
  // is compared as well.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ownerUid) return {};
  return stream;
}

std::vector<std::filesystem::path> LocalIpcDirectories() {
  std::vector<std::filesystem::path> folders;
  const auto add = [&folders](const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return;
    const std::filesystem::path path(folder);
    // Keeps the first occurrence, so with TMPDIR=/tmp the list holds /tmp once.
    if (std::find(folders.begin(), folders.end(), path) == folders.end()) folders.push_back(path);
  };
  add(std::getenv("XDG_RUNTIME_DIR"));
  add(std::getenv("TMPDIR"));
  add("/tmp");
  return folders;
}
}  // namespace platform
