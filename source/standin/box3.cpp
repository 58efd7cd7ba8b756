// Integer points and boxes.
#include "box3.h"

#include <cmath>

float Point2::Length() const {
    return std::sqrt(x * x + y * y);
}

void Box3::Init() {
    // Inverted on purpose, minimum above maximum, so that no point lies between the corners.
    pmin = Point3(1.0e30f, 1.0e30f, 1.0e30f);
    pmax = Point3(-1.0e30f, -1.0e30f, -1.0e30f);
}

Point3 Box3::operator[](int i) const {
    // Each bit of i picks one axis's maximum: 5 (binary 101) is max x, min y, max z.
    return Point3((i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z);
}

Box3& Box3::operator+=(const Point3& p) {
    if (IsEmpty()) {
        pmin = pmax = p;
        return *this;
    }
    for (int a = 0; a < 3; ++a) {
        if (p[a] < pmin[a])
            pmin[a] = p[a];
        if (p[a] > pmax[a])
            pmax[a] = p[a];
    }
    return *this;
}

Box3& Box3::operator+=(const Box3& b) {
    // The inverted corners of an empty box would otherwise stretch this one to 1e30 both ways.
    if (b.IsEmpty())
        return *this;
    *this += b.pmin;
    *this += b.pmax;
    return *this;
}

void Box3::EnlargeBy(float s) {
    if (IsEmpty())
        return;
    pmin -= Point3(s, s, s);
    pmax += Point3(s, s, s);
}

bool Box3::Contains(const Point3& p) const {
    return !IsEmpty() && p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y &&
           p.z >= pmin.z && p.z <= pmax.z;
}

Box3 Box3::operator*(const Matrix3& tm) const {
    Box3 out;
    if (IsEmpty())
        return out;
    // A rotation can make any corner the outermost, so all eight are transformed; the result is
    // axis-aligned and may be larger than the turned box.
    for (int i = 0; i < 8; ++i)
        out += (*this)[i] * tm;
    return out;
}
