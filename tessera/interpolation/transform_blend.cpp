// Decomposition and blending of position and normal matrices for interpolated frames.
#include "tessera/interpolation/transform_blend.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tessera::gx {
namespace {
// Measures how far apart two 3x4 matrices lie and blends between two of them. A pair is prepared
// first: the affine kind splits both matrices into rotation, scale and translation, the indexed
// kind keeps the raw elements, and both kinds decide there whether blending is allowed.
// evaluate_affine_pair then turns the pair and a factor into a matrix and falls back on the
// current one for a refused pair. The interpolate functions run both steps in one call, while a
// caller that keeps the pair can evaluate it at several factors.
constexpr float kMinScale = 1e-5f;
// The columns have unit length when tested, so this is a cosine: 0.05 lets two axes stray about
// 2.9 degrees from perpendicular.
constexpr float kMaxColumnDot = 0.05f;
constexpr float kMaxDeterminantError = 0.1f;
constexpr float kCos45 = 0.70710677f;  // half of the largest blended rotation angle, 90 degrees

// 1 / sqrt(s): the hardware estimate refined by one Newton step, so results differ from exact ones in the last bits.
float ReciprocalSqrt(float s) {
  const float estimate = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
  // With s = 0 the estimate is infinite and 0 * infinity gives NaN. For a true rotation both
  // branches of quaternion_from_rotation pass an s of at least 1.
  return estimate * (1.5f - 0.5f * s * estimate * estimate);
}

// Unlike ==, this treats 0.0 and -0.0 as different and a NaN as equal to the same NaN bits.
bool BitwiseEqual(const Mat3x4& a, const Mat3x4& b) { return std::memcmp(&a, &b, sizeof(Mat3x4)) == 0; }

bool AllFinite(const Mat3x4& m) {
  return std::all_of(&m.m[0][0], &m.m[0][0] + 12, [](float v) { return std::isfinite(v); });
}

float TranslationDistanceSquared(const float a[3], const float b[3]) {
  float sum = 0;
  for (int i = 0; i < 3; ++i) sum += (b[i] - a[i]) * (b[i] - a[i]);
  // Overflow gives infinity and bad input may give NaN; the callers' limit tests refuse both.
  return sum;
}

PreparedAffinePair EmptyPair(const Mat3x4& previous, const Mat3x4& current, PreparedAffinePair::Kind kind) {
  PreparedAffinePair pair{};
  pair.previous = previous;
  pair.current = current;
  pair.previousRotation = Quaternion{};
  pair.currentRotation = Quaternion{};
  pair.kind = kind;
  pair.identical = BitwiseEqual(previous, current) ? 1 : 0;
  // Identical matrices need no blending and are valid at once. Any other pair starts refused, so
  // an early return from a prepare function needs no further cleanup.
  pair.valid = pair.identical;
  return pair;
}
}  // namespace

float transform_match_distance_squared(const Mat3x4& a, const Mat3x4& b) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  // The twelve squares four at a time, exactly as one at a time; the sum stays in element order.
  const __m128i exponent = _mm_set1_epi32(0x7F800000);
  alignas(32) double squares[12];
  int nonFinite = 0;
  for (int row = 0; row < 3; ++row) {
    const __m128 x = _mm_loadu_ps(a.m[row]);
    const __m128 y = _mm_loadu_ps(b.m[row]);
    for (const __m128 v : {x, y}) {
      // A float whose exponent bits are all ones is infinite or NaN. The masks are gathered over
      // the rows and tested once after the loop.
      nonFinite |= _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(v), exponent), exponent));
    }
    // Widening first keeps large differences representable: 1e30 squared is 1e60, beyond float but
    // well within double.
    const __m256d d = _mm256_sub_pd(_mm256_cvtps_pd(y), _mm256_cvtps_pd(x));
    _mm256_store_pd(&squares[4 * row], _mm256_mul_pd(d, d));
  }
  if (nonFinite != 0) return kInfinity;
  double sum = 0;
  // Floating-point addition depends on its order. The four-matrix version adds in this same order,
  // which is what makes its results match.
  for (double square : squares) sum += square;
  if (!std::isfinite(sum) || sum > std::numeric_limits<float>::max()) return kInfinity;
  return static_cast<float>(sum);
}

std::array<float, 4> transform_match_distances_squared(const std::array<const Mat3x4*, 4>& a, const Mat3x4& b) {
  // One lane a matrix: each row of the four transposed into its columns, the squares summed in element order.
  const __m128i exponent = _mm_set1_epi32(0x7F800000);
  __m128 nonFinite = _mm_setzero_ps();
  __m256d sum = _mm256_setzero_pd();
  for (int row = 0; row < 3; ++row) {
    __m128 c0 = _mm_loadu_ps(a[0]->m[row]), c1 = _mm_loadu_ps(a[1]->m[row]);
    __m128 c2 = _mm_loadu_ps(a[2]->m[row]), c3 = _mm_loadu_ps(a[3]->m[row]);
    // After the transpose c0 holds this row's column 0 of the four matrices, c1 column 1 and so
    // on, so lane j belongs to *a[j].
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    const __m128 columns[4] = {c0, c1, c2, c3};
    for (int column = 0; column < 4; ++column) {
      const __m128i bits = _mm_and_si128(_mm_castps_si128(columns[column]), exponent);
      nonFinite = _mm_or_ps(nonFinite, _mm_castsi128_ps(_mm_cmpeq_epi32(bits, exponent)));
      const __m256d d = _mm256_sub_pd(_mm256_set1_pd(b.m[row][column]), _mm256_cvtps_pd(columns[column]));
      sum = _mm256_add_pd(sum, _mm256_mul_pd(d, d));
    }
  }
  alignas(32) double sums[4];
  _mm256_store_pd(sums, sum);
  // A bad element in one of the four matrices spoils only its own lane, but b takes part in each
  // lane, so a bad b marks them all.
  const int nonFiniteLanes = AllFinite(b) ? _mm_movemask_ps(nonFinite) : 0xF;
  std::array<float, 4> out;
  for (int j = 0; j < 4; ++j) {
    // The range is tested before the cast, because converting a double beyond float's range is
    // undefined.
    const bool beyond = (nonFiniteLanes & (1 << j)) != 0 || !std::isfinite(sums[j]) ||
                        sums[j] > std::numeric_limits<float>::max();
    out[j] = beyond ? std::numeric_limits<float>::infinity() : static_cast<float>(sums[j]);
  }
  return out;
}

Quaternion quaternion_from_rotation(const float r[3][3]) {
  const float trace = r[0][0] + r[1][1] + r[2][2];
  // For a rotation the trace is 4w² - 1, so a positive trace means |w| > 0.5 and dividing by w
  // loses little precision. A quarter turn about z has trace 1: s = 2, w = 0.7071, e = 0.3536 and
  // z = 2 * e = 0.7071.
  if (trace > 0) {
    const float s = trace + 1;
    const float e = 0.5f * ReciprocalSqrt(s);
    return Quaternion{(r[2][1] - r[1][2]) * e, (r[0][2] - r[2][0]) * e, (r[1][0] - r[0][1]) * e, 0.5f * std::sqrt(s)};
  }
  // From the largest diagonal element i, with j and k the next axes in cyclic order.
  const int i = r[0][0] > r[1][1] && r[0][0] > r[2][2] ? 0 : r[1][1] > r[2][2] ? 1 : 2;
  const int j = (i + 1) % 3, k = (i + 2) % 3;
  // min and max fix the order of the subtractions to the lower axis first, so the rounding of s
  // does not follow the cyclic order.
  const float s = 1 + r[i][i] - r[std::min(j, k)][std::min(j, k)] - r[std::max(j, k)][std::max(j, k)];
  const float e = 0.5f * ReciprocalSqrt(s);
  float v[3];
  v[i] = 0.5f * std::sqrt(s);
  v[j] = (r[i][j] + r[j][i]) * e;
  v[k] = (r[i][k] + r[k][i]) * e;
  return Quaternion{v[0], v[1], v[2], (r[k][j] - r[j][k]) * e};
}

// On false the outputs may be partly written and must not be used.
bool decompose_affine(const Mat3x4& m, float rotation[3][3], float scale[3], float translation[3],
                      Quaternion& quaternion) {
  for (int r = 0; r < 3; ++r) {
    translation[r] = m.m[r][3];
    if (!std::isfinite(translation[r])) return false;
  }
  for (int c = 0; c < 3; ++c) {
    scale[c] = std::sqrt(m.m[0][c] * m.m[0][c] + m.m[1][c] * m.m[1][c] + m.m[2][c] * m.m[2][c]);
    // Tested before the division below, so a collapsed or overflowing column never reaches it.
    if (!std::isfinite(scale[c]) || scale[c] < kMinScale) return false;
    for (int r = 0; r < 3; ++r) rotation[r][c] = m.m[r][c] / scale[c];
  }
  const auto columnDot = [&](int a, int b) {
    return rotation[0][a] * rotation[0][b] + rotation[1][a] * rotation[1][b] + rotation[2][a] * rotation[2][b];
  };
  // A rotation with three scales cannot hold shear, so a sheared matrix is refused instead of
  // being rebuilt without its shear.
  if (std::fabs(columnDot(0, 1)) > kMaxColumnDot || std::fabs(columnDot(0, 2)) > kMaxColumnDot ||
      std::fabs(columnDot(1, 2)) > kMaxColumnDot) {
    return false;
  }
  const float det = rotation[0][0] * (rotation[1][1] * rotation[2][2] - rotation[1][2] * rotation[2][1]) -
                    rotation[0][1] * (rotation[1][0] * rotation[2][2] - rotation[1][2] * rotation[2][0]) +
                    rotation[0][2] * (rotation[1][0] * rotation[2][1] - rotation[1][1] * rotation[2][0]);
  if (!std::isfinite(det) || std::fabs(std::fabs(det) - 1) > kMaxDeterminantError) return false;
  // A quaternion cannot mirror. Negating both column 0 and its scale keeps their product: diag(-2,
  // 3, 1) becomes scales -2, 3, 1 with the identity rotation.
  if (det < 0) {
    scale[0] = -scale[0];
    for (int r = 0; r < 3; ++r) rotation[r][0] = -rotation[r][0];
  }
  quaternion = quaternion_from_rotation(rotation);
  return std::isfinite(quaternion.x) && std::isfinite(quaternion.y) && std::isfinite(quaternion.z) &&
         std::isfinite(quaternion.w);
}

AffineParts affine_parts(const Mat3x4& m) {
  AffineParts parts{};
  float rotation[3][3];
  parts.ok = decompose_affine(m, rotation, parts.scale, parts.translation, parts.rotation) ? 1 : 0;
  return parts;
}

PreparedAffinePair prepare_affine_pair(const Mat3x4& previous, const Mat3x4& current) {
  // Equal matrices skip the decomposition and stay valid even when they would not decompose.
  if (BitwiseEqual(previous, current)) return EmptyPair(previous, current, PreparedAffinePair::kAffine);
  return prepare_affine_pair(previous, affine_parts(previous), current, affine_parts(current));
}

PreparedAffinePair prepare_affine_pair(const Mat3x4& previous, const AffineParts& previousParts, const Mat3x4& current,
                                       const AffineParts& currentParts) {
  PreparedAffinePair pair = EmptyPair(previous, current, PreparedAffinePair::kAffine);
  // Tested again here, since this overload can also be called directly with kept parts.
  if (pair.identical || !previousParts.ok || !currentParts.ok) return pair;
  std::memcpy(pair.previousScale, previousParts.scale, sizeof(pair.previousScale));
  std::memcpy(pair.previousTranslation, previousParts.translation, sizeof(pair.previousTranslation));
  std::memcpy(pair.currentScale, currentParts.scale, sizeof(pair.currentScale));
  std::memcpy(pair.currentTranslation, currentParts.translation, sizeof(pair.currentTranslation));
  pair.previousRotation = previousParts.rotation;
  pair.currentRotation = currentParts.rotation;
  const float distance = TranslationDistanceSquared(pair.previousTranslation, pair.currentTranslation);
  if (!std::isfinite(distance) || distance > kMaxBlendDistanceSquared) return pair;
  Quaternion& q = pair.currentRotation;
  const Quaternion& p = pair.previousRotation;
  float dot = p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w;
  // q and -q are the same rotation. The sign giving the shorter arc is stored in the pair, so
  // evaluation can mix the components directly.
  if (dot < 0) {
    q = Quaternion{-q.x, -q.y, -q.z, -q.w};
    dot = -dot;
  }
  // The dot of two unit quaternions is the cosine of half the angle between the rotations: 60
  // degrees gives 0.866 and passes, 120 degrees gives 0.5 and is refused.
  pair.valid = std::isfinite(dot) && dot >= kCos45 ? 1 : 0;
  return pair;
}

PreparedAffinePair prepare_indexed_pair(const Mat3x4& previous, const Mat3x4& current) {
  PreparedAffinePair pair = EmptyPair(previous, current, PreparedAffinePair::kIndexed);
  // No decomposition is needed for element-wise blending, so sheared or collapsed matrices are
  // accepted here.
  if (pair.identical || !AllFinite(previous) || !AllFinite(current)) return pair;
  const float a[3] = {previous.m[0][3], previous.m[1][3], previous.m[2][3]};
  const float b[3] = {current.m[0][3], current.m[1][3], current.m[2][3]};
  pair.valid = TranslationDistanceSquared(a, b) <= kMaxBlendDistanceSquared ? 1 : 0;
  return pair;
}

// t is used as given; the interpolate functions clamp it before calling.
bool evaluate_affine_pair(const PreparedAffinePair& pair, float t, Mat3x4& out) {
  if (!pair.valid || pair.identical) {
    out = pair.current;
    return pair.valid != 0;
  }
  if (pair.kind == PreparedAffinePair::kIndexed) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c)
        out.m[r][c] = pair.previous.m[r][c] + (pair.current.m[r][c] - pair.previous.m[r][c]) * t;
    }
    return true;
  }
  const Quaternion& a = pair.previousRotation;
  const Quaternion& b = pair.currentRotation;
  // A straight mix followed by normalizing, not a constant-speed turn: the ends and the middle
  // agree with one, but a 90 degree turn at t = 0.25 gives about 21.6 degrees instead of 22.5.
  float x = a.x * (1 - t) + b.x * t, y = a.y * (1 - t) + b.y * t;
  float z = a.z * (1 - t) + b.z * t, w = a.w * (1 - t) + b.w * t;
  const float length = std::sqrt(x * x + y * y + z * z + w * w);
  // For a prepared pair with t in [0, 1] the length stays near 0.924 or above, its value halfway
  // through a 90 degree turn. The test matters for other pairs or factors.
  if (!std::isfinite(length) || length < kMinScale) {
    out = pair.current;
    return false;
  }
  x /= length, y /= length, z /= length, w /= length;
  const float rotation[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                                {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                                {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  for (int c = 0; c < 3; ++c) {
    const float scale = pair.previousScale[c] + (pair.currentScale[c] - pair.previousScale[c]) * t;
    // Scaling each rotation column reverses the split made by decompose_affine, including a
    // negative scale[0].
    for (int r = 0; r < 3; ++r) out.m[r][c] = rotation[r][c] * scale;
  }
  for (int r = 0; r < 3; ++r) {
    out.m[r][3] = pair.previousTranslation[r] + (pair.currentTranslation[r] - pair.previousTranslation[r]) * t;
  }
  return true;
}

bool interpolate_transform(const Mat3x4& a, const Mat3x4& b, float t, Mat3x4& out) {
  // The pair holds copies of both matrices, so out may be the same object as a or b.
  return evaluate_affine_pair(prepare_affine_pair(a, b), std::clamp(t, 0.0f, 1.0f), out);
}

bool interpolate_transform_midpoint(const Mat3x4& a, const Mat3x4& b, Mat3x4& out) {
  return interpolate_transform(a, b, 0.5f, out);
}

bool interpolate_indexed_transform(const Mat3x4& a, const Mat3x4& b, float t, Mat3x4& out) {
  return evaluate_affine_pair(prepare_indexed_pair(a, b), std::clamp(t, 0.0f, 1.0f), out);
}
}  // namespace tessera::gx
