// "/dev/net/ssl": the guest's TLS sessions on top of its ip/top sockets. Every command answers IOS 0 and puts
// its own result in the word of the first input vector.
#pragma once

#include <cstdint>
#include <span>

#include "hle/ios/io_vector.h"

namespace NetworkHle {
int32_t HandleSslIoctlv(uint32_t command, std::span<const RuntimeHle::IoVector> in,
                        std::span<const RuntimeHle::IoVector> out);

// The receive and send time-out SSL_CONNECT gives its socket is 15 s; a test puts a shorter one in its place
// while this lives.
class ScopedSslIoTimeout {
 public:
  explicit ScopedSslIoTimeout(int32_t milliseconds);
  ~ScopedSslIoTimeout();
  ScopedSslIoTimeout(const ScopedSslIoTimeout&) = delete;
  ScopedSslIoTimeout& operator=(const ScopedSslIoTimeout&) = delete;

 private:
  int32_t previous_;
};
}  // namespace NetworkHle
