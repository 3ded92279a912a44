// The orientation and angular-velocity helpers against their definitions.
#include "hle/wpad/motion_math.h"

#include <gtest/gtest.h>

namespace {
using namespace TorvikWiimote;

void ExpectNear(const Mat3& a, const Mat3& b) {
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) EXPECT_NEAR(a.m[row][column], b.m[row][column], 1e-15);
  }
}

TEST(MotionMathTest, OrientationIsTheProductOfItsThreeRotations) {
  const double yaw = 0.3, pitch = -0.7, roll = 1.1;
  ExpectNear(Orientation(yaw, pitch, roll), Mul(Mul(RotY(-yaw), RotX(pitch)), RotZ(-roll)));
}

// The extra turn is multiplied on the right, so it is about the remote's own x axis: 0.05 rad in
// 0.005 s is 10 rad/s. Equal orientations must give exactly zero, not just a small value.
TEST(MotionMathTest, AngularVelocityRecoversARotationAboutOneAxis) {
  const Mat3 r0 = Orientation(0.2, 0.1, 0.0);
  const Mat3 r1 = Mul(r0, RotX(0.05));
  const Vec w = AngularVelocity(r0, r1, 0.005);
  EXPECT_NEAR(w.x, 10.0, 1e-9);
  EXPECT_NEAR(w.y, 0.0, 1e-9);
  EXPECT_NEAR(w.z, 0.0, 1e-9);
  EXPECT_EQ(AngularVelocity(r0, r0, 0.005), (Vec{}));
}

TEST(MotionMathTest, WiiDirectionsAreTheReorderedColumns) {
  // Column 0 is (1, 4, 7) and becomes (x, -z, -y) = (1, -7, -4). Directions 1 and 2 take columns 2
  // and 1 in the same order with all signs reversed.
  const Mat3 m{{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}};
  EXPECT_EQ(WiiDir(m, 0), (Vec{1, -7, -4}));
  EXPECT_EQ(WiiDir(m, 1), (Vec{-3, 9, 6}));
  EXPECT_EQ(WiiDir(m, 2), (Vec{-2, 8, 5}));
}
}  // namespace
