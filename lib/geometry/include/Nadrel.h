// Nadrel: rigid-body geometry in three dimensions.
//
// A vector is three doubles (x, y, z). A matrix is three rows of three
// doubles, row-major: element (i, j) is A[i][j], the double at index 3i + j.
// Matrices act on column vectors. Angles are radians.
//
// Every function takes its inputs first and its output last, and writes the
// output through its pointer or reference. The caller provides every array;
// nothing is checked. An output may be the same array as an input only
// where noted ("in place"); partly overlapping arrays are not supported.
#pragma once

// A rigid frame: maps x in the frame's own coordinates to rot·x + pos.
struct FRAME {
  double rot[3][3];
  double pos[3];
};

// --- vectors and matrices ---------------------------------------------
void v_ass(const double a[3], double out[3]);                     // out = a; in place
void v_add(const double a[3], const double b[3], double out[3]);  // a + b; in place
void v_sub(const double a[3], const double b[3], double out[3]);  // a − b; in place
double v_dot(const double a[3], const double b[3]);
void v_cross(const double a[3], const double b[3], double out[3]);         // a × b; in place
void sv_mul(double s, const double a[3], double out[3]);                   // s·a; in place
void m_ass(const double A[3][3], double out[3][3]);                        // out = A; in place
void m_mul(const double A[3][3], const double B[3][3], double out[3][3]);  // A·B; in place
void sm_mul(double s, const double A[3][3], double out[3][3]);             // s·A; in place
void m_trans(const double A[3][3], double out[3][3]);                      // Aᵀ; in place
void mv_mul(const double A[3][3], const double x[3], double out[3]);       // A·x; out may be x
void m_vec(int i, const double A[3][3], double out[3]);                    // column i (0, 1 or 2) of A

// --- frames --------------------------------------------------------------
void make_frame(const double A[3][3], const double x[3], FRAME& F);  // F = (A, x)
void f_mul(const FRAME& F, const FRAME& G, FRAME& H);                // H = F∘G: x ↦ F(G(x)); H may be F or G
void f_inv(const FRAME& F, FRAME& H);                                // H = F⁻¹ for a rotation F.rot; H may be F
void f_ass(const FRAME& F, FRAME& H);                                // H = F

// --- rotations and angles ---------------------------------------------
// The library's π is 3.141592653 and its π/2 is 1.5707963265: the angles
// that come from a constant rather than from the mathematics library carry
// these values.

// Elementary rotations about x, y and z; each writes all nine elements and
// returns 0.
int ma(double t, double A[3][3]);
int mb(double t, double A[3][3]);
int mc(double t, double A[3][3]);

// Angle of the point (x, y), in (−π, π]; NaN when either input is NaN.
double arctan2(double y, double x);

// The angles (a, b, c) with A = Rx(a)·Ry(b)·Rz(c); returns 0. Where b is
// ±π/2 the split between a and c is not determined: a is 0 and c takes the
// whole remaining turn. out must not overlap A.
int mabc(const double A[3][3], double out[3]);

// Rotation angle of A, in [0, π], with its unit axis in k (k = (1, 0, 0)
// for no turn; for a half turn k and −k are the same answer). k must not
// overlap A.
double rot_axis(const double A[3][3], double k[3]);

// A = rotation by t about the axis k (any non-zero length; k unchanged).
// The identity when k is zero or t is 0.
void make_rot(double t, const double k[3], double A[3][3]);
