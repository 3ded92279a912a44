// A local Unix-socket server that plays the Discord desktop client: it records every frame it receives and
// answers handshakes as told.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DiscordTest {
enum class HandshakeReply { Ready, Silent, NotReady };

class FakeDiscordClient {
 public:
  static constexpr std::chrono::seconds kArrivalDeadline{60};

  FakeDiscordClient(const std::filesystem::path& socketPath, HandshakeReply reply) : reply_(reply) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address_.sun_family = AF_UNIX;
    std::strncpy(address_.sun_path, socketPath.c_str(), sizeof(address_.sun_path) - 1);
    bound_ = bind(listener_, reinterpret_cast<sockaddr*>(&address_), sizeof(address_)) == 0 &&
             listen(listener_, 4) == 0;
    thread_ = std::thread([this] { Serve(); });
  }

  ~FakeDiscordClient() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }

  bool Bound() const { return bound_; }

  int Connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }

  // Every frame received so far, header included, in arrival order.
  std::vector<std::string> Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }

  // Waits until `count` frames have arrived, up to a deadline generous enough for a loaded machine.
  std::vector<std::string> WaitForFrames(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kArrivalDeadline, [&] { return frames_.size() >= count; });
    return frames_;
  }

  // Waits until every connection made before the call, and every frame sent on it, has been taken in:
  // connections are served in order, so a marker sent on a connection of its own arrives after them. The
  // marker is not counted. Call it only while no client holds a connection open. False on a timeout.
  bool Settle() {
    const int marker = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const std::string frame = MarkerFrame();
    bool sent = connect(marker, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)) == 0 &&
                send(marker, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
    if (sent) {
      std::unique_lock lock(mutex_);
      sent = changed_.wait_for(lock, kArrivalDeadline, [&] { return !frames_.empty() && frames_.back() == frame; });
      if (sent) {
        frames_.pop_back();
        --connections_;
      }
    }
    close(marker);
    return sent;
  }

 private:
  static bool ReadExactly(int fd, void* data, size_t size, const std::atomic<bool>& stop) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0 && !stop) {
      pollfd entry{fd, POLLIN, 0};
      if (poll(&entry, 1, 20) <= 0) continue;
      const ssize_t got = read(fd, bytes, size);
      if (got <= 0) return false;
      bytes += got;
      size -= static_cast<size_t>(got);
    }
    return size == 0;
  }

  void Serve() {
    while (!stop_) {
      pollfd entry{listener_, POLLIN, 0};
      if (poll(&entry, 1, 20) <= 0) continue;
      const int peer = accept(listener_, nullptr, nullptr);
      if (peer < 0) continue;
      {
        std::lock_guard lock(mutex_);
        ++connections_;
      }
      ServePeer(peer);
      close(peer);
    }
  }

  void ServePeer(int peer) {
    for (;;) {
      char header[8];
      if (!ReadExactly(peer, header, sizeof(header), stop_)) return;
      uint32_t opcode = 0;
      uint32_t length = 0;
      std::memcpy(&opcode, header, 4);
      std::memcpy(&length, header + 4, 4);
      std::string frame(header, sizeof(header));
      frame.resize(sizeof(header) + length);
      if (!ReadExactly(peer, frame.data() + sizeof(header), length, stop_)) return;
      {
        std::lock_guard lock(mutex_);
        frames_.push_back(frame);
      }
      changed_.notify_all();
      if (opcode == 0 && reply_ != HandshakeReply::Silent) {
        const std::string body = reply_ == HandshakeReply::Ready
                                     ? R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY","nonce":null})"
                                     : R"({"cmd":"DISPATCH","evt": "READY"})";
        std::string answer(8, '\0');
        const uint32_t answerOpcode = 1;
        const uint32_t answerLength = static_cast<uint32_t>(body.size());
        std::memcpy(answer.data(), &answerOpcode, 4);
        std::memcpy(answer.data() + 4, &answerLength, 4);
        answer += body;
        if (send(peer, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return;
      }
    }
  }

  // An opcode no client sends, with an empty body.
  static std::string MarkerFrame() { return std::string("\xFF\xFF\x00\x00\x00\x00\x00\x00", 8); }

  const HandshakeReply reply_;
  sockaddr_un address_{};
  int listener_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  int connections_ = 0;
  std::vector<std::string> frames_;
  std::thread thread_;
};
}  // namespace DiscordTest
