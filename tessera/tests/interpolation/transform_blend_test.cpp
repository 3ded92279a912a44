// Transform pairs of interpolated frames: distance, decomposition limits, mirroring and blending.
#include "tessera/interpolation/transform_blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace tessera::gx {
namespace {
// The quaternion path uses the reciprocal square-root estimate, so blended values are near, not exact.
constexpr float kTolerance = 2e-4f;

// Rows of three with the translation in the fourth column; the first three columns are the rotated
// axes, which is why the tests scale or mirror an axis by multiplying a column.
Mat3x4 RotationZ(float degrees, float tx = 0, float ty = 0, float tz = 0) {
  const float r = degrees * static_cast<float>(M_PI) / 180.0f;
  return Mat3x4{{{std::cos(r), -std::sin(r), 0, tx}, {std::sin(r), std::cos(r), 0, ty}, {0, 0, 1, tz}}};
}

void ExpectNear(const Mat3x4& actual, const Mat3x4& expected) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected.m[r][c], kTolerance) << r << "," << c;
  }
}

// Compares with ==, without tolerance. Equal infinities pass, while a NaN would never match
// itself.
void ExpectBitwise(const Mat3x4& actual, const Mat3x4& expected) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(actual.m[r][c], expected.m[r][c]) << r << "," << c;
  }
}

TEST(TransformDistanceTest, SumsSquaredDifferencesAndRejectsNonFinite) {
  Mat3x4 a{}, b{};
  b.m[0][0] = 3;
  b.m[2][3] = 4;
  // 3 * 3 + 4 * 4 = 25: the translation column counts in the sum just like the rotation part.
  EXPECT_FLOAT_EQ(transform_match_distance_squared(a, b), 25.0f);
  b.m[1][1] = std::numeric_limits<float>::quiet_NaN();
  // The result is infinity rather than NaN, so it still orders behind every finite distance in a
  // comparison.
  EXPECT_TRUE(std::isinf(transform_match_distance_squared(a, b)));
  b.m[1][1] = 3e38f;
  a.m[1][1] = -3e38f;  // the double sum exceeds the largest float
  EXPECT_TRUE(std::isinf(transform_match_distance_squared(a, b)));
}

TEST(TransformDistanceTest, FourAtATimeGiveEachDistanceAsAlone) {
  Mat3x4 b{}, zero{}, notANumber{}, huge{}, mixed{};
  b.m[0][0] = 3;
  b.m[2][3] = 4;
  notANumber.m[1][2] = std::numeric_limits<float>::quiet_NaN();
  huge.m[0][0] = -3.4e38f;  // (3 + 3.4e38)^2 exceeds the largest float
  for (int r = 0; r < 3; ++r) {
    // Fills the matrix with steps of 0.1 from -0.7 to 0.4, mostly values that floats can't hold
    // exactly, so a different rounding in the two functions could show.
    for (int c = 0; c < 4; ++c) mixed.m[r][c] = 0.1f * static_cast<float>(4 * r + c) - 0.7f;
  }
  // Each result belongs to the candidate at the same index. The NaN and the overflow sit between
  // two ordinary candidates, whose distances must come out unaffected.
  const std::array<float, 4> d = transform_match_distances_squared({&zero, &notANumber, &huge, &mixed}, b);
  EXPECT_EQ(d[0], 25.0f);
  EXPECT_TRUE(std::isinf(d[1]));
  EXPECT_TRUE(std::isinf(d[2]));
  // An exact comparison: the batch must give the same float as the single call, not just a near
  // one.
  EXPECT_EQ(d[3], transform_match_distance_squared(mixed, b));
  // The infinity is now in the matrix shared by the four comparisons, so each of them must report
  // infinity.
  b.m[1][0] = std::numeric_limits<float>::infinity();
  for (const float distance : transform_match_distances_squared({&zero, &zero, &mixed, &mixed}, b)) {
    EXPECT_TRUE(std::isinf(distance));
  }
}

// The name becomes part of the generated test's name, so it must be unique and hold only letters,
// digits and underscores.
struct BlendLimitCase {
  const char* name;
  Mat3x4 current;
  bool valid;
};

class BlendLimitTest : public ::testing::TestWithParam<BlendLimitCase> {};

TEST_P(BlendLimitTest, InvalidPairsEvaluateToTheCurrentMatrix) {
  const BlendLimitCase& c = GetParam();
  // The previous matrix is the identity in each case, so the current matrix alone decides whether
  // the pair is valid.
  const PreparedAffinePair pair = prepare_affine_pair(RotationZ(0), c.current);
  EXPECT_EQ(pair.valid, c.valid ? 1 : 0);
  Mat3x4 out{};
  EXPECT_EQ(evaluate_affine_pair(pair, 0.5f, out), c.valid);
  // A false result still writes the output: the caller gets the current matrix unchanged and can
  // use it without a blend.
  if (!c.valid) ExpectBitwise(out, c.current);
}

// The cases sit on both sides of each limit. A jump may be exactly 1500 long, measured as a length
// over the axes: 900 and 1200 give sqrt(810000 + 1440000) = 1500. A zero column has no direction
// to normalise, and in the skewed case the first two columns have a dot product of 0.06 instead of
// 0.
INSTANTIATE_TEST_SUITE_P(
    Table, BlendLimitTest,
    ::testing::Values(BlendLimitCase{"Rotation80", RotationZ(80), true},
                      BlendLimitCase{"Rotation100", RotationZ(100), false},
                      BlendLimitCase{"Jump1500", RotationZ(0, 1500), true},
                      BlendLimitCase{"Jump1500_01", RotationZ(0, 1500.01f), false},
                      BlendLimitCase{"DiagonalJump1500", RotationZ(0, 900, 1200), true},
                      BlendLimitCase{"ZeroColumn", Mat3x4{{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, false},
                      BlendLimitCase{"SkewedColumns", Mat3x4{{{1, 0.06f, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, false},
                      BlendLimitCase{"NonFiniteTranslation", Mat3x4{{{1, 0, 0, INFINITY}, {0, 1, 0, 0}, {0, 0, 1, 0}}},
                                     false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransformBlendTest, RotationScaleAndTranslationBlendSeparately) {
  Mat3x4 current = RotationZ(80, 100, -40, 8);
  // Scaling the second column, not the second row, stretches the matrix along its own y axis, so
  // the columns stay perpendicular and the pair can be decomposed.
  for (int r = 0; r < 3; ++r) current.m[r][1] *= 3;  // y scale 1 -> 3
  Mat3x4 out{};
  ASSERT_TRUE(evaluate_affine_pair(prepare_affine_pair(RotationZ(0), current), 0.25f, out));
  // A normalised linear quaternion blend: at t = 1/4 of 80 degrees the angle is 2 atan2(sin 40 / 4, 3/4 + cos 40 / 4).
  const float half = 40 * static_cast<float>(M_PI) / 180;
  // Gives about 19.4 degrees, where a blend at constant angular speed would give 20; the
  // difference is far above the tolerance.
  const float degrees = 2 * std::atan2(0.25f * std::sin(half), 0.75f + 0.25f * std::cos(half)) * 180 / M_PI;
  // Translation and scale blend linearly: a quarter of (100, -40, 8) is (25, -10, 2), and the y
  // scale is 1 + (3 - 1) / 4 = 1.5.
  Mat3x4 expected = RotationZ(degrees, 25, -10, 2);
  for (int r = 0; r < 3; ++r) expected.m[r][1] *= 1.5f;
  ExpectNear(out, expected);
}

TEST(TransformBlendTest, EqualMatricesAreValidAndKeptEvenWhenNotFinite) {
  Mat3x4 m = RotationZ(30);
  // A NaN is unequal to itself, so comparing the elements with == would not find this matrix equal
  // to itself.
  m.m[1][3] = std::numeric_limits<float>::quiet_NaN();
  for (const PreparedAffinePair& pair : {prepare_affine_pair(m, m), prepare_indexed_pair(m, m)}) {
    EXPECT_EQ(pair.valid, 1);
    EXPECT_EQ(pair.identical, 1);
    Mat3x4 out{};
    EXPECT_TRUE(evaluate_affine_pair(pair, 0.3f, out));
    // Compares bytes because the NaN must survive too, and == could not confirm that.
    EXPECT_EQ(std::memcmp(&out, &m, sizeof(m)), 0);
  }
}

TEST(TransformBlendTest, MirroredMatricesBlendLikeTheirUnmirroredCounterparts) {
  const auto mirror = [](Mat3x4 m) {
    // Negating one axis column turns the determinant negative. Such a matrix is no rotation and
    // has no quaternion until the sign is moved into the scale.
    for (int r = 0; r < 3; ++r) m.m[r][0] = -m.m[r][0];
    return m;
  };
  float rotation[3][3], scale[3], translation[3];
  Quaternion q;
  ASSERT_TRUE(decompose_affine(mirror(RotationZ(10, 5)), rotation, scale, translation, q));
  // The mirror is carried by the x scale alone; the other factors stay positive.
  EXPECT_NEAR(scale[0], -1.0f, 1e-6f);
  EXPECT_NEAR(scale[1], 1.0f, 1e-6f);

  Mat3x4 plain{}, mirrored{};
  ASSERT_TRUE(evaluate_affine_pair(prepare_affine_pair(RotationZ(10, 5), RotationZ(70, 35)), 0.5f, plain));
  ASSERT_TRUE(
      evaluate_affine_pair(prepare_affine_pair(mirror(RotationZ(10, 5)), mirror(RotationZ(70, 35))), 0.5f, mirrored));
  // Both mirrored inputs have x scale -1, so the scale stays -1 throughout the blend instead of
  // passing through 0, and only rotation and translation change.
  ExpectNear(mirrored, mirror(plain));
  // At one half the normalised blend hits the middle angle: 10 and 70 degrees give 40, and 5 and
  // 35 give 20.
  ExpectNear(plain, RotationZ(40, 20));
}

TEST(TransformBlendTest, OppositeSignQuaternionsTakeTheShortArc) {
  // 170 and -170 degrees are 20 degrees apart through 180; their quaternions have opposite signs.
  Mat3x4 out{};
  ASSERT_TRUE(evaluate_affine_pair(prepare_affine_pair(RotationZ(170), RotationZ(-170)), 0.5f, out));
  // The long way round runs 340 degrees through 0, and its middle would be the identity instead of
  // a half turn.
  ExpectNear(out, RotationZ(180));
}

TEST(TransformBlendTest, QuaternionOfEachBranchMatchesTheRotation) {
  // Rotations of 170 degrees about x, y and z take the three non-trace branches; 30 degrees the trace branch.
  const float a = 170 * static_cast<float>(M_PI) / 180, c = std::cos(a), s = std::sin(a);
  const float rx[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
  const float ry[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
  const float rz[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  const float h = std::sin(a / 2), w = std::cos(a / 2);
  // q and -q describe the same rotation, but the checks compare components, so they also fix the
  // sign: here w = cos 85 degrees, about 0.087, is positive.
  const Quaternion expected[3] = {{h, 0, 0, w}, {0, h, 0, w}, {0, 0, h, w}};
  const float(*rotations[3])[3] = {rx, ry, rz};
  for (int i = 0; i < 3; ++i) {
    const Quaternion q = quaternion_from_rotation(rotations[i]);
    EXPECT_NEAR(q.x, expected[i].x, kTolerance);
    EXPECT_NEAR(q.y, expected[i].y, kTolerance);
    EXPECT_NEAR(q.z, expected[i].z, kTolerance);
    EXPECT_NEAR(q.w, expected[i].w, kTolerance);
  }
  const Mat3x4 m = RotationZ(30);
  const float r30[3][3] = {{m.m[0][0], m.m[0][1], 0}, {m.m[1][0], m.m[1][1], 0}, {0, 0, 1}};
  const Quaternion q = quaternion_from_rotation(r30);
  EXPECT_NEAR(q.z, std::sin(15 * static_cast<float>(M_PI) / 180), kTolerance);
  EXPECT_NEAR(q.w, std::cos(15 * static_cast<float>(M_PI) / 180), kTolerance);
}

TEST(TransformBlendTest, IndexedPairsBlendElementWise) {
  Mat3x4 a{}, b{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      a.m[r][c] = static_cast<float>(r * 4 + c);
      // The translations differ by only 7, 15 and 23, well inside the jump limit.
      b.m[r][c] = a.m[r][c] * 3 + 1;  // not a rotation: element-wise only
    }
  }
  Mat3x4 out{};
  ASSERT_TRUE(interpolate_indexed_transform(a, b, 0.25f, out));
  for (int r = 0; r < 3; ++r) {
    // For example, element [0][1] goes from 1 to 4, which gives 1 + 3 * 0.25 = 1.75.
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(out.m[r][c], a.m[r][c] + (b.m[r][c] - a.m[r][c]) * 0.25f);
  }
  // Indexed pairs have no rotation limits here, but the translation limit still applies: this jump
  // is just past 1500, and the output falls back to the second matrix.
  b.m[0][3] = 1500.01f;
  a.m[0][3] = 0;
  EXPECT_FALSE(interpolate_indexed_transform(a, b, 0.25f, out));
  ExpectBitwise(out, b);
}

TEST(TransformBlendTest, BlendFactorIsClamped) {
  const Mat3x4 a = RotationZ(0, 0), b = RotationZ(60, 60);
  Mat3x4 beyond{}, end{}, before{}, start{};
  interpolate_transform(a, b, 2, beyond);
  interpolate_transform(a, b, 1, end);
  interpolate_transform(a, b, -1, before);
  interpolate_transform(a, b, 0, start);
  // Exact equality shows that 2 acts as 1 and -1 as 0, with no extrapolation past either end.
  ExpectBitwise(beyond, end);
  ExpectBitwise(before, start);
  // Only near: even at factor 0 the rotation goes through the quaternion estimate, so the input
  // need not come back exactly.
  ExpectNear(start, a);
  Mat3x4 mid{};
  ASSERT_TRUE(interpolate_transform_midpoint(a, b, mid));
  ExpectNear(mid, RotationZ(30, 30));
}
}  // namespace
}  // namespace tessera::gx
