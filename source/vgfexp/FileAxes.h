// Host axes to file axes.
//
// The host is z-up; the files are y-up. A value leaves the scene in file axes
// by exchanging its y and z components, and that is all: no sign changes, no
// arithmetic, so the bits of each component are kept. The exchange is a
// reflection, so it also flips handedness; the mesh builder reverses
// winding only for mirrored nodes (IsMirrored), and a host rotation needs
// no sign change either (see GetBoneTransform).
//
// Every place the module turns a host value into a file value goes through
// ToFileAxes: mesh positions, face normals, bone transforms, prop points.
#pragma once

#include "max.h"
#include "vgfexp/core/Math.h"

// The host vector (x, y, z) in file axes: (x, z, y).
constexpr Vector3 ToFileAxes(float x, float y, float z) {
    return Vector3(x, z, y);
}

inline Vector3 ToFileAxes(const Point3& p) {
    return ToFileAxes(p.x, p.y, p.z);
}

// A host rotation in file axes: the vector part exchanged as a vector is,
// the scalar part kept.
inline Quaternion ToFileAxes(const Quat& q) {
    const Vector3 v = ToFileAxes(q.x, q.y, q.z);
    return Quaternion(v.x, v.y, v.z, q.w);
}
