// The f64 vector and 3 × 3 matrix operations of the virtual Wii Remote's motion.
#pragma once

#include <array>

namespace TorvikMotion {
struct Vec {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  bool operator==(const Vec&) const = default;
};

inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec operator*(Vec v, double k) { return {v.x * k, v.y * k, v.z * k}; }
inline Vec operator/(Vec v, double k) { return {v.x / k, v.y / k, v.z / k}; }
}  // namespace TorvikMotion

namespace TorvikWiimote {
using TorvikMotion::Vec;

// Row-major: m[row][column].
struct Mat3 {
  std::array<std::array<double, 3>, 3> m{};
  bool operator==(const Mat3&) const = default;
};

Mat3 Identity();
Vec Cross(Vec a, Vec b);
double Len(Vec v);
Mat3 Mul(const Mat3& a, const Mat3& b);
Mat3 Transpose(const Mat3& m);
Vec Apply(const Mat3& m, Vec v);
Vec Column(const Mat3& m, int i);
// The Wii Remote's axis order: (-x, z, y).
Vec ToWii(Vec v);
// k = 0: ToWii of minus column 0; 1: of column 2; 2: of column 1.
Vec WiiDir(const Mat3& m, int k);
Mat3 RotX(double radians);
Mat3 RotY(double radians);
Mat3 RotZ(double radians);
// RotY(-yaw) · RotX(pitch) · RotZ(-roll).
Mat3 Orientation(double yaw, double pitch, double roll);
// The body-frame rate (rad/s) that turns r0 into r1 in dt seconds.
Vec AngularVelocity(const Mat3& r0, const Mat3& r1, double dt);
}  // namespace TorvikWiimote
