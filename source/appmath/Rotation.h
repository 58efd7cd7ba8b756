// Rotations for the application layers (the importer, the reader of written
// files, the preview and the glTF writer): the unit quaternion and the
// rotation matrix of a quaternion, written once. The module keeps its own
// math (core/Math.h), which the files' bytes are made with. Standard library
// only, header only.
#pragma once

#include <cmath>

namespace appmath {

// The usual quaternion (x, y, z, w) of a rotation acting on column vectors.
struct UnitQuat {
    double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
};

// The quaternion divided by its length; no turn (0, 0, 0, 1) when the length
// is 0 or not finite.
inline UnitQuat Unit(double x, double y, double z, double w) {
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    if (!(length > 0.0) || !std::isfinite(length))
        return UnitQuat();
    return {x / length, y / length, z / length, w / length};
}

// The rotation matrix of a unit quaternion, r[row][column].
template <typename Rows> void RotationOfUnit(const UnitQuat& q, Rows& r) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y - w * z);
    r[0][2] = 2 * (x * z + w * y);
    r[1][0] = 2 * (x * y + w * z);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z - w * x);
    r[2][0] = 2 * (x * z - w * y);
    r[2][1] = 2 * (y * z + w * x);
    r[2][2] = 1 - 2 * (x * x + y * y);
}

// The rotation matrix of any quaternion, made unit first (Unit).
template <typename Rows> void RotationOf(double x, double y, double z, double w, Rows& r) {
    RotationOfUnit(Unit(x, y, z, w), r);
}

} // namespace appmath
