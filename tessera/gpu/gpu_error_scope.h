// Errors of a group of WebGPU calls caught on the calling thread instead of reaching the device's error callback.
#pragma once

#include <string>

namespace tessera::webgpu {
// Pushes validation, out-of-memory and internal scopes; `close` pops them. Scopes are per thread.
class ErrorScope {
 public:
  ErrorScope();
  ~ErrorScope();
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;

  // Pops the scopes; the first error's message, empty when the calls succeeded.
  std::string close();

 private:
  bool open_ = true;
};
}  // namespace tessera::webgpu
