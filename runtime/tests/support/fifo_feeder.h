// A FIFO in place of a file, with a writer that hands its bytes to the first reader that opens it: code that opens
// the FIFO as a file reads those bytes and an end instead of blocking for good, so a test can tell it was read.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace test_support {
class FifoFeeder {
 public:
  FifoFeeder(const std::filesystem::path& path, std::string bytes) : path_(path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path.string());
    writer_ = std::thread([this, bytes = std::move(bytes)] {
      // A reader that only looked and closed leaves the write with EPIPE instead of a SIGPIPE.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      // Without a reader the open fails at once; the writer asks again until one comes or the test ends. The
      // name may meanwhile have been replaced by a file, which is never written.
      while (!stop_.load()) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          struct stat status{};
          if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
            ::fcntl(fd, F_SETFL, 0);
            [[maybe_unused]] const ssize_t written = ::write(fd, bytes.data(), bytes.size());
          }
          ::close(fd);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  FifoFeeder(const FifoFeeder&) = delete;
  FifoFeeder& operator=(const FifoFeeder&) = delete;
  ~FifoFeeder() {
    stop_.store(true);
    writer_.join();
  }

 private:
  std::filesystem::path path_;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};
}  // namespace test_support
