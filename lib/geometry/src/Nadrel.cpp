#include "Nadrel.h"

#include <cmath>
#include <limits>

namespace {

// The library's own π and π/2, to ten significant digits.
const double kPi = 3.141592653;
const double kHalfPi = 1.5707963265;

void identity(double A[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) A[i][j] = i == j ? 1.0 : 0.0;
}

}  // namespace

void v_ass(const double a[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i];
}

void v_add(const double a[3], const double b[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i];
}

void v_sub(const double a[3], const double b[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

double v_dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void v_cross(const double a[3], const double b[3], double out[3]) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

void sv_mul(double s, const double a[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = s * a[i];
}

void m_ass(const double A[3][3], double out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = A[i][j];
}

void m_mul(const double A[3][3], const double B[3][3], double out[3][3]) {
  double t[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j];
  m_ass(t, out);
}

void sm_mul(double s, const double A[3][3], double out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = s * A[i][j];
}

void m_trans(const double A[3][3], double out[3][3]) {
  for (int i = 0; i < 3; ++i) {
    out[i][i] = A[i][i];
    for (int j = i + 1; j < 3; ++j) {
      const double upper = A[i][j];
      const double lower = A[j][i];
      out[i][j] = lower;
      out[j][i] = upper;
    }
  }
}

void mv_mul(const double A[3][3], const double x[3], double out[3]) {
  double t[3];
  for (int i = 0; i < 3; ++i) t[i] = A[i][0] * x[0] + A[i][1] * x[1] + A[i][2] * x[2];
  v_ass(t, out);
}

void m_vec(int i, const double A[3][3], double out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = A[r][i];
}

void make_frame(const double A[3][3], const double x[3], FRAME& F) {
  m_ass(A, F.rot);
  v_ass(x, F.pos);
}

void f_mul(const FRAME& F, const FRAME& G, FRAME& H) {
  // G.pos is used before H.pos is written and F.rot before H.rot, so H may
  // be F or G.
  double t[3];
  mv_mul(F.rot, G.pos, t);
  v_add(F.pos, t, H.pos);
  m_mul(F.rot, G.rot, H.rot);
}

void f_inv(const FRAME& F, FRAME& H) {
  for (int i = 0; i < 3; ++i) H.pos[i] = -F.pos[i];
  m_trans(F.rot, H.rot);
  mv_mul(H.rot, H.pos, H.pos);
}

void f_ass(const FRAME& F, FRAME& H) {
  v_ass(F.pos, H.pos);
  m_ass(F.rot, H.rot);
}

int ma(double t, double A[3][3]) {
  double s, c;
  sincos(t, &s, &c);
  A[0][0] = 1;
  A[0][1] = 0;
  A[0][2] = 0;
  A[1][0] = 0;
  A[1][1] = c;
  A[1][2] = -s;
  A[2][0] = 0;
  A[2][1] = s;
  A[2][2] = c;
  return 0;
}

int mb(double t, double A[3][3]) {
  double s, c;
  sincos(t, &s, &c);
  A[0][0] = c;
  A[0][1] = 0;
  A[0][2] = s;
  A[1][0] = 0;
  A[1][1] = 1;
  A[1][2] = 0;
  A[2][0] = -s;
  A[2][1] = 0;
  A[2][2] = c;
  return 0;
}

int mc(double t, double A[3][3]) {
  double s, c;
  sincos(t, &s, &c);
  A[0][0] = c;
  A[0][1] = -s;
  A[0][2] = 0;
  A[1][0] = s;
  A[1][1] = c;
  A[1][2] = 0;
  A[2][0] = 0;
  A[2][1] = 0;
  A[2][2] = 1;
  return 0;
}

double arctan2(double y, double x) {
  // Every comparison below is false for NaN: answer NaN rather than fall
  // through all of them.
  if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
  if (x > 0) return std::atan(y / x);
  if (x < 0) {
    if (y > 0) return std::atan(y / x) + kPi;
    if (y < 0) return std::atan(y / x) - kPi;
    return kPi;
  }
  if (y > 0) return kHalfPi;
  if (y < 0) return -kHalfPi;
  return 0;
}

int mabc(const double A[3][3], double out[3]) {
  const double s = A[0][2];
  // At b = ±π/2 the first row and the last column carry no angle (they are
  // zero but for A[0][2]), so a is set to 0 and c read from the rows below:
  // Rx(a)·Ry(π/2)·Rz(c) has sin(a + c) at (1, 0) and (2, 1), cos(a + c) at
  // (1, 1); Rx(a)·Ry(−π/2)·Rz(c) has sin(c − a) at (1, 0), cos(c − a) at (2, 0).
  // Beyond ±1 (rounding) b is the library's π/2; at exactly ±1 it is asin's.
  if (s >= 1) {
    out[0] = 0;
    out[1] = s > 1 ? kHalfPi : std::asin(s);
    out[2] = arctan2(A[2][1], A[1][1]);
  } else if (s <= -1) {
    out[0] = 0;
    out[1] = s < -1 ? -kHalfPi : std::asin(s);
    out[2] = arctan2(A[1][0], A[2][0]);
  } else {
    out[1] = std::asin(s);
    out[0] = arctan2(-A[1][2], A[2][2]);
    out[2] = arctan2(-A[0][1], A[0][0]);
  }
  return 0;
}

namespace {

int largest_diagonal(const double A[3][3]) {
  int p = 0;
  if (A[1][1] > A[p][p]) p = 1;
  if (A[2][2] > A[p][p]) p = 2;
  return p;
}

// Axis of a half turn, A = 2·k·kᵀ − I: the diagonal gives the size of each
// component, and the sign of each relative to the largest one comes from
// the off-diagonal pair that joins them (signs taken against a component
// that may be zero would be lost).
void half_turn_axis(const double A[3][3], double k[3]) {
  const int p = largest_diagonal(A);
  for (int j = 0; j < 3; ++j) {
    const double size = A[j][j] > -1 ? std::sqrt((A[j][j] + 1) * 0.5) : 0.0;
    const bool positive = j == p || A[p][j] + A[j][p] >= 0;
    k[j] = positive ? size : -size;
  }
}

// Axis (up to its sign) of a turn by more than a quarter, from the
// symmetric part of A: (A + Aᵀ)/2 = c·I + (1 − c)·k·kᵀ. Near a half turn
// the antisymmetric part, from which a smaller turn is read, fades into
// rounding; this stays exact. False when A is no rotation of that kind.
bool wide_turn_axis(const double A[3][3], double c, double k[3]) {
  const int p = largest_diagonal(A);
  const double square = (A[p][p] - c) / (1 - c);
  if (!(square > 0)) return false;
  const double kp = std::sqrt(square);
  for (int j = 0; j < 3; ++j) k[j] = j == p ? kp : (A[p][j] + A[j][p]) / (2 * (1 - c) * kp);
  sv_mul(1 / std::sqrt(v_dot(k, k)), k, k);
  return true;
}

}  // namespace

double rot_axis(const double A[3][3], double k[3]) {
  const double c = (A[0][0] + A[1][1] + A[2][2] - 1) * 0.5;
  if (c <= -1) {
    // A half turn (c below −1 only by rounding).
    half_turn_axis(A, k);
    return kPi;
  }
  if (c >= 1) {
    k[0] = 1;
    k[1] = 0;
    k[2] = 0;
    return 0;
  }
  // v = 2·sin(angle)·k.
  const double v[3] = {A[2][1] - A[1][2], A[0][2] - A[2][0], A[1][0] - A[0][1]};
  const double n = std::sqrt(v_dot(v, v));
  if (c < 0 && wide_turn_axis(A, c, k)) {
    if (v_dot(k, v) < 0) sv_mul(-1, k, k);
    return arctan2(n * 0.5, c);  // π when v vanished: a half turn
  }
  if (n == 0) {
    k[0] = 1;
    k[1] = 0;
    k[2] = 0;
    return 0;
  }
  for (int i = 0; i < 3; ++i) k[i] = v[i] / n;
  return arctan2(n * 0.5, c);
}

void make_rot(double t, const double k[3], double A[3][3]) {
  const double n = std::sqrt(v_dot(k, k));
  if (n == 0 || t == 0) {
    identity(A);
    return;
  }
  const double x = k[0] / n, y = k[1] / n, z = k[2] / n;
  double si, co;
  sincos(t, &si, &co);
  const double ve = 1 - co;
  A[0][0] = co + ve * x * x;
  A[0][1] = ve * x * y - si * z;
  A[0][2] = ve * x * z + si * y;
  A[1][0] = ve * x * y + si * z;
  A[1][1] = co + ve * y * y;
  A[1][2] = ve * y * z - si * x;
  A[2][0] = ve * x * z - si * y;
  A[2][1] = ve * y * z + si * x;
  A[2][2] = co + ve * z * z;
}
