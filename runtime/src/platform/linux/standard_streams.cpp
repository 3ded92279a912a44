// Linux standard-stream plumbing: pipe2, dup, dup2, read, write, close.
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
// Wraps the descriptor calls needed to redirect standard streams through a pipe, retrying
// interrupted duplications onto a target, reads and writes. Pipe ends and plain duplicates are
// close-on-exec, so they do not leak into a started program.
bool CreatePipe(PipeDescriptors* pipe, int* error) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    *error = errno;
    return false;
  }
  pipe->read = ends[0];
  pipe->write = ends[1];
  return true;
}

int DuplicateDescriptor(int descriptor, int* error) {
  const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) *error = errno;
  return copy;
}

bool DuplicateOnto(int descriptor, int target, int* error) {
  int result;
  do {
    // dup2 closes whatever target held and leaves the new copy open across exec, unless both
    // numbers are equal, when nothing changes.
    result = dup2(descriptor, target);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    *error = errno;
    return false;
  }
  return true;
}

// Returns 0 at the end of the input and a negative value on an error; fewer bytes than asked is
// normal.
std::ptrdiff_t ReadDescriptor(int descriptor, void* buffer, std::size_t byteCount) {
  for (;;) {
    const ssize_t got = read(descriptor, buffer, byteCount);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

bool WriteDescriptor(int descriptor, const void* bytes, std::size_t byteCount) {
  const char* next = static_cast<const char*>(bytes);
  while (byteCount > 0) {
    const ssize_t written = write(descriptor, next, byteCount);
    if (written < 0 && errno == EINTR) continue;
    // Earlier passes may already have written part of the data.
    if (written <= 0) return false;
    next += written;
    byteCount -= static_cast<size_t>(written);
  }
  return true;
}

void CloseDescriptor(int* descriptor) {
  if (*descriptor < 0) return;
  close(*descriptor);
  *descriptor = -1;
}
}  // namespace platform
