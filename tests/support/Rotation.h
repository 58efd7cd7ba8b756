// The rotation matrix of a unit quaternion, written out independently of the
// code under test, for any type with members x, y, z (vector part) and w.
//
// The quaternion is the usual one (Hamilton's product, q v q* turns v) and
// the matrix is for column vectors: v' = R v, R[row][column].
#pragma once

#include <array>

namespace testsupport {

using Matrix3x3 = std::array<std::array<double, 3>, 3>;

template <typename Q> Matrix3x3 RotationMatrix(const Q& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix3x3 r{};
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y - w * z);
    r[0][2] = 2 * (x * z + w * y);
    r[1][0] = 2 * (x * y + w * z);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z - w * x);
    r[2][0] = 2 * (x * z - w * y);
    r[2][1] = 2 * (y * z + w * x);
    r[2][2] = 1 - 2 * (x * x + y * y);
    return r;
}

} // namespace testsupport
