// This build runs the base game.
#include "config/runtime_product.h"

namespace RuntimeProduct {
const Descriptor& Active() {
  static constexpr Descriptor descriptor{kBaseProfile, "Lanternfall"};
  return descriptor;
}
}  // namespace RuntimeProduct
