// Early standard-error writes over write(2). Built for baseline x86-64 (used by the processor check).
#include "platform/early_stderr.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
void WriteStdErrEarly(const char* text) {
  if (text == nullptr) return;
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, text, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}
}  // namespace platform
