/*
 * Checks the geometry functions declared in Nadrel.h with GoogleTest, working up from vectors and
 * matrices through frames to rotations and angles. Expected values come from hand-worked numbers,
 * from the definition written out in the test, or from a round trip such as angles to matrix and
 * back. A tolerance of 0 marks results that must be exact, which includes writing an output over
 * its own input. Tolerances near 1e-9 allow for the library's shortened π. The tests share the
 * constants and helpers below but no mutable state, so they can run in any order.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Nadrel.h"

namespace {

// These repeat the library's own constants so that exact comparisons can tell them from M_PI and
// M_PI / 2, which are larger by about 5.9e-10 and 2.9e-10.
const double kLibraryPi = 3.141592653;
const double kLibraryHalfPi = 1.5707963265;

// With tolerance 0 this demands equality, though −0.0 still matches 0.0. A NaN element fails at
// any tolerance.
void expectMatrixNear(const double A[3][3], const double B[3][3], double tolerance, const char* what = "") {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(A[i][j], B[i][j], tolerance) << what << " (" << i << ", " << j << ")";
}

void expectVectorNear(const double a[3], const double b[3], double tolerance, const char* what = "") {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " [" << i << "]";
}

// Builds Rx·Ry·Rz, the product that mabc takes apart. A serves as the running product, so this
// relies on m_mul working in place. A is written before the later angles are read, so the two
// arrays must not overlap.
void rebuild(const double angles[3], double A[3][3]) {
  double B[3][3], C[3][3];
  ma(angles[0], A);
  mb(angles[1], B);
  mc(angles[2], C);
  m_mul(A, B, A);
  m_mul(A, C, A);
}

const double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Not symmetric and not a rotation, so that every element is told apart.
const double kM[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
const double kN[3][3] = {{2, -1, 0}, {0.5, 3, 1}, {-2, 4, 1}};

}  // namespace

TEST(NadrelVectors, ElementWiseOperationsAndTheirInPlaceForms) {
  const double a[3] = {1, 2, 3}, b[3] = {-4, 0.5, 2};
  double out[3];
  v_add(a, b, out);
  EXPECT_EQ(out[0], -3);
  EXPECT_EQ(out[1], 2.5);
  EXPECT_EQ(out[2], 5);
  v_sub(a, b, out);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 1.5);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(v_dot(a, b), -4 + 1 + 6);
  sv_mul(-2, a, out);
  EXPECT_EQ(out[0], -2);
  EXPECT_EQ(out[1], -4);
  EXPECT_EQ(out[2], -6);

  // x goes from a + b = (−3, 2.5, 5) to (−1, −2, −3) and back to (1, 2, 3). These values are exact
  // in binary, hence the tolerance of 0.
  double x[3] = {1, 2, 3};
  v_add(x, b, x);
  v_sub(b, x, x);  // b − (a + b) = −a
  sv_mul(-1, x, x);
  v_ass(x, x);
  expectVectorNear(x, a, 0);
}

TEST(NadrelVectors, CrossProductAlsoInPlaceOnEitherInput) {
  const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
  double out[3];
  v_cross(ex, ey, out);
  expectVectorNear(out, ez, 0);

  const double a[3] = {1, 2, 3}, b[3] = {-4, 0.5, 2};
  double expected[3];
  v_cross(a, b, expected);
  // This is (2.5, −14, 8.5). Its components all differ, so a swapped index or a wrong sign shows.
  const double byHand[3] = {2 * 2 - 3 * 0.5, 3 * -4 - 1 * 2, 1 * 0.5 - 2 * -4};
  expectVectorNear(expected, byHand, 0);
  // An implementation that stored its first component before computing the others would read 2.5
  // in place of left[0] = 1 and get the rest wrong.
  double left[3] = {1, 2, 3}, right[3] = {-4, 0.5, 2};
  v_cross(left, b, left);
  v_cross(a, right, right);
  expectVectorNear(left, expected, 0, "out = a");
  expectVectorNear(right, expected, 0, "out = b");
}

TEST(NadrelMatrices, ProductIsRowTimesColumnAndWorksInPlace) {
  double product[3][3];
  m_mul(kM, kN, product);
  // The two elements are 17 and −2. With the factors swapped they would be −1 and 21.
  EXPECT_EQ(product[0][1], 1 * -1 + 2 * 3 + 3 * 4);
  EXPECT_EQ(product[2][0], 7 * 2 + 8 * 0.5 + 10 * -2);

  double A[3][3], B[3][3];
  m_ass(kM, A);
  m_mul(A, kN, A);
  expectMatrixNear(A, product, 0, "out = A");
  m_ass(kN, B);
  m_mul(kM, B, B);
  expectMatrixNear(B, product, 0, "out = B");

  // A quarter turn about z and one about x do not commute.
  double Rz[3][3], Rx[3][3], zx[3][3], xz[3][3];
  mc(M_PI / 2, Rz);
  ma(M_PI / 2, Rx);
  m_mul(Rz, Rx, zx);
  m_mul(Rx, Rz, xz);
  // zx has 1 at both (0, 2) and (1, 0) where xz has 0, up to rounding, so the sum is about 2.
  EXPECT_GT(std::fabs(zx[0][2] - xz[0][2]) + std::fabs(zx[1][0] - xz[1][0]), 0.5);
}

TEST(NadrelMatrices, TransposeScaleCopyAndColumns) {
  double A[3][3];
  m_ass(kM, A);
  m_trans(A, A);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(A[i][j], kM[j][i]);
  sm_mul(0.5, A, A);
  // After the transpose, (1, 2) holds kM[2][1] = 8, which is halved to 4. Without the transpose it
  // would be 6 / 2 = 3.
  EXPECT_EQ(A[1][2], 4.0);

  double column[3];
  m_vec(1, kM, column);
  const double middleColumn[3] = {2, 5, 8};
  expectVectorNear(column, middleColumn, 0);
}

TEST(NadrelMatrices, MatrixTimesVectorAlsoIntoTheVector) {
  double x[3] = {1, -1, 2};
  const double expected[3] = {1 - 2 + 6, 4 - 5 + 12, 7 - 8 + 20};
  double out[3];
  mv_mul(kM, x, out);
  expectVectorNear(out, expected, 0);
  // The second row needs the original x[0] = 1. Had the first result, 5, already been stored
  // there, that row would give 27 instead of 13.
  mv_mul(kM, x, x);
  expectVectorNear(x, expected, 0, "out = x");
}

TEST(NadrelFrames, CompositionInverseAndCopy) {
  double R1[3][3], R2[3][3], tmp[3][3];
  mc(0.7, R1);
  ma(-0.3, tmp);
  m_mul(R1, tmp, R1);
  mb(1.1, R2);
  const double p1[3] = {1, -2, 0.5}, p2[3] = {-0.25, 3, 2};
  FRAME F, G, H;
  make_frame(R1, p1, F);
  make_frame(R2, p2, G);
  expectMatrixNear(F.rot, R1, 0);
  expectVectorNear(F.pos, p1, 0);

  // H(x) = F(G(x)) for a point.
  const double x[3] = {0.3, 0.4, -1.2};
  // Applies G and then F to the point step by step, without f_mul, as an independent reference.
  // The two routes round differently, so the comparison allows 1e-12.
  double gx[3], fgx[3], hx[3];
  mv_mul(G.rot, x, gx);
  v_add(gx, G.pos, gx);
  mv_mul(F.rot, gx, fgx);
  v_add(fgx, F.pos, fgx);
  f_mul(F, G, H);
  mv_mul(H.rot, x, hx);
  v_add(hx, H.pos, hx);
  expectVectorNear(hx, fgx, 1e-12);

  // Each copy is overwritten by a product, which keeps F and G intact for the reference results.
  // onBoth covers the case where the output is both inputs at once.
  FRAME onF, onG, onBoth;
  f_ass(F, onF);
  f_ass(G, onG);
  f_ass(F, onBoth);
  f_mul(onF, G, onF);
  f_mul(F, onG, onG);
  f_mul(onBoth, onBoth, onBoth);
  FRAME FF;
  f_mul(F, F, FF);
  // Tolerance 0 is fair here: the in-place call does the same arithmetic as the separate one, so a
  // difference means that an input was overwritten too early.
  for (const FRAME* inPlace : {&onF, &onG}) {
    expectMatrixNear(inPlace->rot, H.rot, 0);
    expectVectorNear(inPlace->pos, H.pos, 0);
  }
  expectMatrixNear(onBoth.rot, FF.rot, 0);
  expectVectorNear(onBoth.pos, FF.pos, 0);

  FRAME inverse, identity;
  f_inv(F, inverse);
  FRAME self;
  f_ass(F, self);
  f_inv(self, self);
  expectMatrixNear(self.rot, inverse.rot, 0, "in place");
  expectVectorNear(self.pos, inverse.pos, 0, "in place");
  // The inverse is tried on both sides, since each order exercises a different combination of
  // rotation and position.
  f_mul(F, inverse, identity);
  const double zero[3] = {0, 0, 0};
  expectMatrixNear(identity.rot, kIdentity, 1e-15);
  expectVectorNear(identity.pos, zero, 1e-15);
  f_mul(inverse, F, identity);
  expectMatrixNear(identity.rot, kIdentity, 1e-15);
  expectVectorNear(identity.pos, zero, 1e-15);
}

TEST(NadrelRotations, ElementaryRotations) {
  double A[3][3];
  // The zero entries obtained as −sin(0) are −0.0, which still compare equal to the identity.
  for (int (*rotation)(double, double[3][3]) : {ma, mb, mc}) {
    EXPECT_EQ(rotation(0, A), 0);
    expectMatrixNear(A, kIdentity, 0);
  }
  const double t = 0.3, s = std::sin(t), c = std::cos(t);
  const double Rx[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
  const double Ry[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
  const double Rz[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  ma(t, A);
  expectMatrixNear(A, Rx, 1e-16, "ma");
  mb(t, A);
  expectMatrixNear(A, Ry, 1e-16, "mb");
  mc(t, A);
  expectMatrixNear(A, Rz, 1e-16, "mc");

  // A small positive turn about z moves x towards y.
  const double ex[3] = {1, 0, 0};
  double turned[3];
  mc(0.01, A);
  mv_mul(A, ex, turned);
  EXPECT_GT(turned[1], 0);
  EXPECT_LT(turned[0], 1);
}

TEST(NadrelRotations, Arctan2) {
  struct Case {
    double y, x, expected;
  } cases[] = {
      {1, -1, 2.3561944896025517},                          // atan(-1) + the library's π
      {0, -1, kLibraryPi},         {-0.0, -1, kLibraryPi},  // a zero y counts as zero, whatever its sign
      {1, 0, kLibraryHalfPi},      {-1, 0, -kLibraryHalfPi}, {0, 0, 0}, {-1, -1, std::atan(1.0) - kLibraryPi},
      {-2, 2, std::atan(-1.0)},
  };
  // For y = −0.0 and x = −1 the expected answer is +π, whereas std::atan2 gives −π. The function
  // must therefore not simply be replaced by the standard one.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(arctan2(c.y, c.x), c.expected) << c.y << ", " << c.x;

  const double nan = std::nan("");
  // NaN is paired with each sign of the other argument because each would fall into a different
  // branch. Without the early NaN test, (NaN, −1) would return π and (1, NaN) would return π/2.
  const double nanCases[][2] = {{nan, 1}, {nan, -1}, {nan, 0}, {1, nan}, {-1, nan}, {0, nan}, {nan, nan}};
  for (const auto& yx : nanCases) EXPECT_TRUE(std::isnan(arctan2(yx[0], yx[1]))) << yx[0] << ", " << yx[1];
}

TEST(NadrelRotations, MabcRecoversTheAnglesOfRxRyRz) {
  // Angles beyond ±π/2 come through the library's π, short by 5.9e-10.
  const struct {
    // The middle angle stays strictly between −π/2 and π/2, the range asin can return. Outside it
    // mabc would report a different triple for the same matrix.
    double angles[3];
    double tolerance;
  } cases[] = {{{0.1, 0.2, 0.3}, 1e-15}, {{-2.5, 1.2, 3.0}, 1e-9}, {{3.0, -1.4, -0.7}, 1e-9}};
  for (const auto& c : cases) {
    double A[3][3], out[3];
    rebuild(c.angles, A);
    EXPECT_EQ(mabc(A, out), 0);
    expectVectorNear(out, c.angles, c.tolerance);
  }
  // Starting from 9 shows that every angle is written, even when the answer is zero.
  double out[3] = {9, 9, 9};
  mabc(kIdentity, out);
  const double zero[3] = {0, 0, 0};
  expectVectorNear(out, zero, 0);
}

TEST(NadrelRotations, MabcBeyondOneTakesTheLimitWithTheLibrarysHalfPi) {
  const double t = 0.4;
  // The corner element is the next double above 1, where asin would return NaN. The lower rows
  // hold a remaining turn of t, to be read from (2, 1) and (1, 1).
  const double A[3][3] = {{0, 0, 1.0000000000000002}, {std::sin(t), std::cos(t), 0}, {-std::cos(t), std::sin(t), 0}};
  double out[3];
  mabc(A, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], kLibraryHalfPi);
  EXPECT_EQ(out[2], arctan2(A[2][1], A[1][1]));
  EXPECT_NEAR(out[2], t, 1e-15);

  // At the other limit the turn is read from (1, 0) and (2, 0), so these rows carry sin(t) and
  // cos(t) there.
  const double B[3][3] = {{0, 0, -1.0000000000000002}, {std::sin(t), std::cos(t), 0}, {std::cos(t), -std::sin(t), 0}};
  mabc(B, out);
  EXPECT_EQ(out[1], -kLibraryHalfPi);
  EXPECT_NEAR(out[2], t, 1e-15);
}

TEST(NadrelRotations, MabcAtExactlyPlusOrMinusOneRebuildsTheMatrix) {
  // Ry(π/2) itself: the angles are (0, π/2, 0), π/2 from asin at full precision.
  const double Ry[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
  double out[3];
  mabc(Ry, out);
  EXPECT_EQ(out[0], 0);
  // This is the full-precision π/2, not kLibraryHalfPi: an element of exactly 1 goes through asin,
  // and only values beyond it take the library's constant.
  EXPECT_EQ(out[1], 1.5707963267948966);
  EXPECT_EQ(out[2], 0);

  // With a remaining turn about x and z, which only the lower rows show.
  for (double b : {1.0, -1.0}) {
    for (double t : {0.4, -2.9, 3.1}) {
      const double s = std::sin(t), c = std::cos(t);
      double A[3][3] = {{0, 0, b}, {s, c, 0}, {-b * c, b * s, 0}};
      double rebuilt[3][3];
      mabc(A, out);
      EXPECT_EQ(out[1], std::asin(b));
      // The split between first and last angle is not determined here, so the rebuilt matrix is
      // what gets compared. The turns −2.9 and 3.1 pass through the library's π, hence 1e-9.
      rebuild(out, rebuilt);
      expectMatrixNear(rebuilt, A, 1e-9, b > 0 ? "b = pi/2" : "b = -pi/2");
    }
  }
}

TEST(NadrelRotations, RotAxisOfNoTurnAQuarterTurnAndAHalfTurn) {
  double k[3];
  // The trace is 3, so the cosine is (3 − 1) / 2 = 1 and the default axis (1, 0, 0) is returned.
  EXPECT_EQ(rot_axis(kIdentity, k), 0);
  const double ex[3] = {1, 0, 0};
  expectVectorNear(k, ex, 0);

  const double quarterZ[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  // The trace is 1, so the cosine is exactly 0 and arctan2(1, 0) returns the library's constant
  // unchanged.
  EXPECT_EQ(rot_axis(quarterZ, k), kLibraryHalfPi);
  const double ez[3] = {0, 0, 1};
  expectVectorNear(k, ez, 0);

  const double halfXY[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
  // The trace is −1, so the cosine is exactly −1. The diagonal gives sizes √0.5, √0.5 and 0, and
  // the positive pair at (0, 1) gives the first two components the same sign.
  EXPECT_EQ(rot_axis(halfXY, k), kLibraryPi);
  const double diagonal[3] = {0.7071067811865476, 0.7071067811865476, 0};
  expectVectorNear(k, diagonal, 0);
}

TEST(NadrelRotations, RotAxisOfAHalfTurnGivesTheTrueAxisWhateverItsSigns) {
  // Axes with a zero x component: the signs must come from the other pairs.
  // Built in doubles, the diagonals are off by rounding, so c lands a hair
  // above −1 as often as on it.
  const double axes[][3] = {{0, M_SQRT1_2, -M_SQRT1_2},
                            {0, -0.6, 0.8},
                            {0, 0, 1},
                            {0, 1, 0},
                            {1, 0, 0},
                            {0.6, 0, -0.8},
                            {2.0 / 7, -3.0 / 7, 6.0 / 7},
                            {-2.0 / 3, 1.0 / 3, 2.0 / 3}};
  for (const auto& axis : axes) {
    double A[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) A[i][j] = 2 * axis[i] * axis[j] - (i == j ? 1 : 0);
    double k[3];
    // Exact on either path: a cosine at or below −1 returns π directly, and just above it the
    // symmetric matrix leaves no antisymmetric part, so arctan2(0, c) gives the same π.
    EXPECT_EQ(rot_axis(A, k), kLibraryPi);
    // A half turn about k is one about −k: compare k·kᵀ.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(k[i] * k[j], axis[i] * axis[j], 1e-15)
            << "axis (" << axis[0] << ", " << axis[1] << ", " << axis[2] << ") at " << i << j;
  }
}

TEST(NadrelRotations, RotAxisUndoesMakeRot) {
  const double axes[][3] = {{0, 0, 1}, {1, 0, 0}, {0.6, -0.8, 0}, {2.0 / 7, -3.0 / 7, 6.0 / 7}};
  for (const auto& axis : axes) {
    for (double t : {1e-3, 0.5, 1.5707963267948966, 2.5, 3.1}) {
      double A[3][3], k[3];
      make_rot(t, axis, A);
      EXPECT_NEAR(rot_axis(A, k), t, 1e-9);  // the library's π
      // The axis is compared with its sign, which is determined because every t lies strictly
      // between 0 and π.
      expectVectorNear(k, axis, 1e-12);
    }
  }
}

TEST(NadrelRotations, RotAxisNearAHalfTurnKeepsTheAxisAndItsSign) {
  const double axes[][3] = {{0, M_SQRT1_2, -M_SQRT1_2}, {2.0 / 7, -3.0 / 7, 6.0 / 7}, {-0.6, 0, -0.8}};
  for (const auto& axis : axes) {
    // At 1e-6 short of π the antisymmetric part has a length of only about 2e-6. Dividing by it
    // would magnify rounding near 1e-16 to roughly 1e-10, beyond the 1e-12 allowed below, so the
    // axis has to come from the symmetric part.
    for (double shortOfHalf : {1e-6, 1e-9}) {
      const double t = M_PI - shortOfHalf;
      double A[3][3], k[3];
      make_rot(t, axis, A);
      // The library's π is short by 5.9e-10 itself.
      EXPECT_NEAR(rot_axis(A, k), t, 1e-9);
      expectVectorNear(k, axis, 1e-12);
    }
  }
}

TEST(NadrelRotations, MakeRot) {
  double A[3][3];
  const double zero[3] = {0, 0, 0}, ez[3] = {0, 0, 1};
  // A zero axis has no direction, and normalising it would divide by zero. The identity is the
  // agreed answer even for a non-zero angle.
  make_rot(0.8, zero, A);
  expectMatrixNear(A, kIdentity, 0, "zero axis");
  make_rot(0, ez, A);
  expectMatrixNear(A, kIdentity, 0, "zero angle");

  // A length of 2 shows that the axis is normalised. Used as it stands, it would put cos(t) + 4·(1
  // − cos(t)) at (2, 2) instead of 1.
  const double twiceZ[3] = {0, 0, 2};
  double Rz[3][3];
  for (double t : {0.3, -1.2, 3.0}) {
    make_rot(t, twiceZ, A);
    mc(t, Rz);
    expectMatrixNear(A, Rz, 1e-15, "about z");
  }
  EXPECT_EQ(twiceZ[2], 2);  // the axis is left as it was

  // About x and y too, against the elementary rotations.
  const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
  double R[3][3];
  // Together with the z case above, this checks the sign of each sine term, since each axis
  // component appears in its own off-diagonal pair.
  make_rot(0.9, ex, A);
  ma(0.9, R);
  expectMatrixNear(A, R, 1e-15, "about x");
  make_rot(0.9, ey, A);
  mb(0.9, R);
  expectMatrixNear(A, R, 1e-15, "about y");
}
