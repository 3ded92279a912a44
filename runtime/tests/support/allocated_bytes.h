// The bytes the calling thread allocates through operator new while an AllocatedBytes is alive: the work of code
// whose cost is copying, counted without timing it.
#pragma once

#include <cstdint>

namespace test_support {
class AllocatedBytes {
 public:
  AllocatedBytes();
  AllocatedBytes(const AllocatedBytes&) = delete;
  AllocatedBytes& operator=(const AllocatedBytes&) = delete;
  ~AllocatedBytes();

  uint64_t Count() const { return count_; }

 private:
  uint64_t count_ = 0;
  uint64_t* outer_;
};
}  // namespace test_support
