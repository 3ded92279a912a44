// The test program's operator new, counting for the innermost AllocatedBytes of the allocating thread.
#include "support/allocated_bytes.h"

#include <cstdlib>
#include <new>

namespace {
thread_local uint64_t* t_count = nullptr;
}  // namespace

namespace test_support {
AllocatedBytes::AllocatedBytes() : outer_(t_count) { t_count = &count_; }
AllocatedBytes::~AllocatedBytes() { t_count = outer_; }
}  // namespace test_support

// gcc 12 takes the malloc inside the replaced operator new for a mismatch with the sized operator delete it
// inlines here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (t_count != nullptr) *t_count += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
