// The host's polar decomposition as it was first written (double-precision
// Newton iteration for the rotation, cyclic Jacobi for the stretch), kept
// unchanged as the reference the faster decomp_affine is checked and timed
// against: the rotation, translation and sign must match it bit for bit, the
// stretch to within rounding.
#pragma once

#include <algorithm>
#include <cmath>

#include "geom.h"

namespace testkit {
namespace refdecomp {

// A plain 3x3 double matrix used by the decomposition: m[row][col].
struct M3 {
    double m[3][3];
};

inline M3 Upper(const Matrix3& a) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a[i][j];
    return r;
}

inline double Det(const M3& a) {
    const auto& m = a.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

inline M3 Mul(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

inline M3 Transpose(const M3& a) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[j][i];
    return r;
}

// Transposed inverse via the cofactor matrix: inv^T = cof / det.
inline M3 InverseTranspose(const M3& a, double det) {
    const auto& m = a.m;
    M3 c{};
    c.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    c.m[0][1] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    c.m[0][2] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    c.m[1][0] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    c.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    c.m[1][2] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    c.m[2][0] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    c.m[2][1] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    c.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    for (auto& row : c.m)
        for (double& v : row)
            v /= det;
    return c;
}

inline double FrobeniusNorm(const M3& a) {
    double s = 0.0;
    for (const auto& row : a.m)
        for (double v : row)
            s += v * v;
    return std::sqrt(s);
}

// Host quaternion of an orthonormal proper rotation given as row-vector
// matrix elements (Shepperd's method, numerically safe for every angle).
inline Quat QuatFromRows(const double m[3][3]) {
    double x, y, z, w;
    const double tr = m[0][0] + m[1][1] + m[2][2];
    if (tr > 0.0) {
        const double s = std::sqrt(tr + 1.0) * 2.0;
        w = 0.25 * s;
        x = (m[2][1] - m[1][2]) / s;
        y = (m[0][2] - m[2][0]) / s;
        z = (m[1][0] - m[0][1]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2.0;
        w = (m[2][1] - m[1][2]) / s;
        x = 0.25 * s;
        y = (m[0][1] + m[1][0]) / s;
        z = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2.0;
        w = (m[0][2] - m[2][0]) / s;
        x = (m[0][1] + m[1][0]) / s;
        y = 0.25 * s;
        z = (m[1][2] + m[2][1]) / s;
    } else {
        const double s = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2.0;
        w = (m[1][0] - m[0][1]) / s;
        x = (m[0][2] + m[2][0]) / s;
        y = (m[1][2] + m[2][1]) / s;
        z = 0.25 * s;
    }
    // Keep w non-negative so equal rotations give equal quaternions.
    if (w < 0.0) {
        x = -x;
        y = -y;
        z = -z;
        w = -w;
    }
    const double len = std::sqrt(x * x + y * y + z * z + w * w);
    return Quat(static_cast<float>(x / len), static_cast<float>(y / len),
                static_cast<float>(z / len), static_cast<float>(w / len));
}

// Orthogonal polar factor of a non-singular matrix by the scaled Newton
// iteration Q <- (g Q + Q^-T / g) / 2, g = sqrt(|Q^-1| / |Q|) (Frobenius norms).
inline M3 PolarRotation(const M3& a) {
    M3 q = a;
    for (int iter = 0; iter < 100; ++iter) {
        const double det = Det(q);
        const M3 it = InverseTranspose(q, det);
        const double g = std::sqrt(FrobeniusNorm(it) / FrobeniusNorm(q));
        M3 next{};
        double diff = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                next.m[i][j] = 0.5 * (g * q.m[i][j] + it.m[i][j] / g);
                diff = std::max(diff, std::fabs(next.m[i][j] - q.m[i][j]));
            }
        q = next;
        if (diff < 1e-13)
            break;
    }
    return q;
}

// Orthonormal rows by Gram-Schmidt from row 0; a degenerate row is replaced
// by a direction orthogonal to the rows before it, in the handedness given
// by `sign` (+1 or -1) for the last row.
inline M3 GramSchmidt(const M3& a, double sign) {
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a.m[i][j];
    auto dot = [](const double* u, const double* v) {
        return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    };
    auto cross = [](const double* u, const double* v, double* out) {
        out[0] = u[1] * v[2] - u[2] * v[1];
        out[1] = u[2] * v[0] - u[0] * v[2];
        out[2] = u[0] * v[1] - u[1] * v[0];
    };
    const double eps = 1e-12;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < i; ++k) {
            const double d = dot(r[i], r[k]);
            for (int j = 0; j < 3; ++j)
                r[i][j] -= d * r[k][j];
        }
        double len = std::sqrt(dot(r[i], r[i]));
        if (len < eps) {
            if (i == 0) {
                r[0][0] = 1.0;
                r[0][1] = r[0][2] = 0.0;
            } else if (i == 1) {
                // Any direction orthogonal to row 0.
                const double* x = r[0];
                const double axis[3] = {std::fabs(x[0]) < 0.9 ? 1.0 : 0.0,
                                        std::fabs(x[0]) < 0.9 ? 0.0 : 1.0, 0.0};
                cross(axis, x, r[1]);
            } else {
                cross(r[0], r[1], r[2]);
                for (int j = 0; j < 3; ++j)
                    r[2][j] *= sign;
            }
            len = std::sqrt(dot(r[i], r[i]));
        }
        for (int j = 0; j < 3; ++j)
            r[i][j] /= len;
    }
    M3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = r[i][j];
    return out;
}

// Eigen-decomposition of a symmetric matrix by cyclic Jacobi rotations:
// s = v * diag(k) * v^T, the columns of v being the eigenvectors.
inline void SymmetricEigen(const M3& s, M3& v, double k[3]) {
    M3 a = s;
    v = M3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = std::fabs(a.m[0][1]) + std::fabs(a.m[0][2]) + std::fabs(a.m[1][2]);
        if (off < 1e-15)
            break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                if (std::fabs(a.m[p][q]) < 1e-300)
                    continue;
                const double theta = (a.m[q][q] - a.m[p][p]) / (2.0 * a.m[p][q]);
                const double t = (theta >= 0.0 ? 1.0 : -1.0) /
                                 (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double sn = t * c;
                // a <- J^T a J, v <- v J with J the rotation in the (p, q) plane.
                for (int r = 0; r < 3; ++r) {
                    const double arp = a.m[r][p], arq = a.m[r][q];
                    a.m[r][p] = c * arp - sn * arq;
                    a.m[r][q] = sn * arp + c * arq;
                }
                for (int r = 0; r < 3; ++r) {
                    const double apr = a.m[p][r], aqr = a.m[q][r];
                    a.m[p][r] = c * apr - sn * aqr;
                    a.m[q][r] = sn * apr + c * aqr;
                }
                for (int r = 0; r < 3; ++r) {
                    const double vrp = v.m[r][p], vrq = v.m[r][q];
                    v.m[r][p] = c * vrp - sn * vrq;
                    v.m[r][q] = sn * vrp + c * vrq;
                }
            }
    }
    for (int i = 0; i < 3; ++i)
        k[i] = a.m[i][i];
}

} // namespace refdecomp

// Polar decomposition A = F * S * Q (row-vector order: stretch first), after
// Shoemake and Duff: Q is the orthogonal polar factor made proper, F = f * I
// with f the determinant's sign, and the symmetric stretch S = f * A * Q^T is
// split spectrally into S = U^-1 * K * U, with U a proper rotation whose rows
// are the stretch axes. A singular 3x3 part has no polar factor; its rotation
// then comes from the orthonormalised rows.
inline void ReferenceDecompAffine(const Matrix3& m, AffineParts* parts) {
    if (parts == nullptr)
        return;
    parts->t = m.GetTrans();
    const refdecomp::M3 a = refdecomp::Upper(m);
    const double det = refdecomp::Det(a);
    const double f = det < 0.0 ? -1.0 : 1.0;

    refdecomp::M3 q{};
    const double scale = refdecomp::FrobeniusNorm(a);
    if (scale > 0.0 && std::fabs(det) > 1e-12 * scale * scale * scale) {
        q = refdecomp::PolarRotation(a);
    } else {
        q = refdecomp::GramSchmidt(a, f);
    }
    if (refdecomp::Det(q) < 0.0)
        for (auto& row : q.m)
            for (double& v : row)
                v = -v;
    parts->q = refdecomp::QuatFromRows(q.m);
    parts->f = static_cast<float>(f);

    // Stretch: S = f * A * Q^T, symmetric positive semi-definite.
    refdecomp::M3 s = refdecomp::Mul(a, refdecomp::Transpose(q));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            s.m[i][j] *= f;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            s.m[i][j] = s.m[j][i] = 0.5 * (s.m[i][j] + s.m[j][i]);
    refdecomp::M3 v{};
    double k[3];
    refdecomp::SymmetricEigen(s, v, k);
    if (refdecomp::Det(v) < 0.0)
        for (int r = 0; r < 3; ++r)
            v.m[r][2] = -v.m[r][2];
    parts->k = Point3(k[0], k[1], k[2]);
    // p * S = p * V * K * V^T, so U = V^T: its rows are the eigenvectors.
    const refdecomp::M3 u = refdecomp::Transpose(v);
    parts->u = refdecomp::QuatFromRows(u.m);
}

} // namespace testkit
