// Blending of GX transforms between two frames: match distance, decomposition into rotation, scale and
// translation, and evaluation of a prepared pair at a blend factor. Pure functions, safe on any thread.
#pragma once

#include <array>
#include <cstdint>

#include "tessera/core/matrix.h"

namespace tessera::gx {
// w last; the identity is (0, 0, 0, 1).
struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
};

// Translations further apart than 1500 units are never blended or matched.
inline constexpr float kMaxBlendDistanceSquared = 2'250'000.0f;

struct PreparedAffinePair {
  enum Kind : uint8_t { kAffine = 0, kIndexed = 1 };
  Mat3x4 previous;
  Mat3x4 current;
  float previousScale[3];
  float currentScale[3];
  float previousTranslation[3];
  float currentTranslation[3];
  Quaternion previousRotation;
  Quaternion currentRotation;
  uint8_t kind;
  uint8_t identical;  // bitwise equal matrices
  uint8_t valid;      // may be blended; an invalid pair evaluates to `current`
};

// What decompose_affine gives of one matrix that a pair needs; `ok` is false when it does not decompose.
struct AffineParts {
  float scale[3];
  float translation[3];
  Quaternion rotation;
  uint8_t ok;
};

// Sum of squared element differences in double precision; +infinity for non-finite input or a sum beyond float.
float transform_match_distance_squared(const Mat3x4& a, const Mat3x4& b);
// transform_match_distance_squared(*a[j], b) for the four j at once, each exactly as alone.
std::array<float, 4> transform_match_distances_squared(const std::array<const Mat3x4*, 4>& a, const Mat3x4& b);

// Decomposed pair: valid when both decompose, the translations lie within 1500 units and the rotation between
// them is at most 90 degrees.
PreparedAffinePair prepare_affine_pair(const Mat3x4& previous, const Mat3x4& current);
// The same pair from the matrices' parts, as affine_parts gives them, so that parts may be kept and reused.
PreparedAffinePair prepare_affine_pair(const Mat3x4& previous, const AffineParts& previousParts, const Mat3x4& current,
                                       const AffineParts& currentParts);
AffineParts affine_parts(const Mat3x4& m);
// Element-wise pair of skinning matrices: valid when finite and the translations lie within 1500 units.
PreparedAffinePair prepare_indexed_pair(const Mat3x4& previous, const Mat3x4& current);
// t = 0 gives `previous`, 1 `current`. Returns false (writing `current`) for an invalid pair.
bool evaluate_affine_pair(const PreparedAffinePair& pair, float t, Mat3x4& out);

// Columns of the 3x3 part split into unit rotation columns and scales; a mirroring is carried by scale[0] < 0.
bool decompose_affine(const Mat3x4& m, float rotation[3][3], float scale[3], float translation[3],
                      Quaternion& quaternion);
// Trace-based conversion using the hardware reciprocal square-root estimate refined by one Newton step.
Quaternion quaternion_from_rotation(const float rotation[3][3]);

// t clamped to [0, 1].
bool interpolate_transform(const Mat3x4& a, const Mat3x4& b, float t, Mat3x4& out);
bool interpolate_transform_midpoint(const Mat3x4& a, const Mat3x4& b, Mat3x4& out);
bool interpolate_indexed_transform(const Mat3x4& a, const Mat3x4& b, float t, Mat3x4& out);
}  // namespace tessera::gx
