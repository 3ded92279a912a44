// The process's standard output and error at descriptor level: duplicates, pipes, raw reads and writes.
#pragma once

#include <cstddef>

namespace platform {
inline constexpr int kStandardOutputDescriptor = 1;
inline constexpr int kStandardErrorDescriptor = 2;

struct PipeDescriptors {
  int read = -1;
  int write = -1;
};
// Both ends are closed on exec; a copy made with DuplicateOnto is inherited.
bool CreatePipe(PipeDescriptors* pipe, int* error);
// A new descriptor for the same file, closed on exec; -1 on failure.
int DuplicateDescriptor(int descriptor, int* error);
// Makes `target` refer to what `descriptor` refers to.
bool DuplicateOnto(int descriptor, int target, int* error);
// Up to byteCount bytes, retrying interrupted reads: 0 at the end of the pipe, -1 on error.
std::ptrdiff_t ReadDescriptor(int descriptor, void* buffer, std::size_t byteCount);
// Repeats partial writes; false when a write fails or writes nothing.
bool WriteDescriptor(int descriptor, const void* bytes, std::size_t byteCount);
// Closes a valid descriptor and sets it to -1.
void CloseDescriptor(int* descriptor);
}  // namespace platform
