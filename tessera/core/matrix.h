// Row-major float matrices of the GX transform state.
#pragma once

namespace tessera {
// Four rows of four floats.
struct Mat4x4 {
  float m[4][4];
};

// Three rows of four floats: an affine GX matrix (position, texture or post-transform matrix).
struct Mat3x4 {
  float m[3][4];
};
}  // namespace tessera
