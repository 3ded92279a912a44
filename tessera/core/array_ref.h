// A non-owning view of bytes or other elements.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessera {
// Texture data of unknown length carries this size: it never runs short and never reports surplus.
inline constexpr size_t kUnknownLength = 4294967295u;

template <typename T>
struct ArrayRef {
  const T* data = nullptr;
  size_t size = 0;
};
}  // namespace tessera
