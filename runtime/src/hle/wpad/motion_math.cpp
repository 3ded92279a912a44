// Vector and matrix operations of the virtual Wii Remote.
#include "hle/wpad/motion_math.h"

#include <algorithm>
#include <cmath>

namespace TorvikWiimote {
Mat3 Identity() { return {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}; }

Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

double Len(Vec v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Mat3 Mul(const Mat3& a, const Mat3& b) {
  Mat3 product;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      product.m[row][column] =
          a.m[row][0] * b.m[0][column] + a.m[row][1] * b.m[1][column] + a.m[row][2] * b.m[2][column];
    }
  }
  return product;
}

Mat3 Transpose(const Mat3& m) {
  Mat3 t;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) t.m[row][column] = m.m[column][row];
  }
  return t;
}

Vec Apply(const Mat3& m, Vec v) {
  return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
          m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}

Vec Column(const Mat3& m, int i) { return {m.m[0][i], m.m[1][i], m.m[2][i]}; }

Vec ToWii(Vec v) { return {-v.x, v.z, v.y}; }

Vec WiiDir(const Mat3& m, int k) {
  switch (k) {
    case 0: return ToWii(Column(m, 0) * -1.0);
    case 1: return ToWii(Column(m, 2));
    default: return ToWii(Column(m, 1));
  }
}

Mat3 RotX(double a) {
  const double c = std::cos(a);
  const double s = std::sin(a);
  return {{{{1, 0, 0}, {0, c, -s}, {0, s, c}}}};
}

Mat3 RotY(double a) {
  const double c = std::cos(a);
  const double s = std::sin(a);
  return {{{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}}};
}

Mat3 RotZ(double a) {
  const double c = std::cos(a);
  const double s = std::sin(a);
  return {{{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}}};
}

Mat3 Orientation(double yaw, double pitch, double roll) {
  const double s1 = std::sin(yaw), c1 = std::cos(yaw);
  const double s2 = std::sin(pitch), c2 = std::cos(pitch);
  const double s3 = std::sin(roll), c3 = std::cos(roll);
  return {{{{c1 * c3 + s1 * s2 * s3, c1 * s3 - s1 * s2 * c3, -s1 * c2},
            {-c2 * s3, c2 * c3, -s2},
            {c3 * s1 - c1 * s2 * s3, s1 * s3 + c1 * s2 * c3, c1 * c2}}}};
}

Vec AngularVelocity(const Mat3& r0, const Mat3& r1, double dt) {
  const Mat3 n = Mul(Transpose(r0), r1);
  Vec s{(n.m[2][1] - n.m[1][2]) / 2, (n.m[0][2] - n.m[2][0]) / 2, (n.m[1][0] - n.m[0][1]) / 2};
  const double sine = Len(s);
  if (sine > 1e-9) {
    const double trace = n.m[0][0] + n.m[1][1] + n.m[2][2];
    const double angle = std::atan2(sine, std::clamp((trace - 1) / 2, -1.0, 1.0));
    s = s * (angle / sine);
  }
  return s / dt;
}
}  // namespace TorvikWiimote
