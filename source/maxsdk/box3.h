// Integer screen points, 2D points and axis-aligned boxes.
#pragma once

#include "geom.h"

class IPoint2 {
public:
    int x = 0, y = 0;
    IPoint2() = default;
    IPoint2(int xx, int yy) : x(xx), y(yy) {}
    bool operator==(const IPoint2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const IPoint2& o) const { return !(*this == o); }
};

class IPoint3 {
public:
    int x = 0, y = 0, z = 0;
    IPoint3() = default;
    IPoint3(int xx, int yy, int zz) : x(xx), y(yy), z(zz) {}
};

class Point2 {
public:
    float x = 0.0f, y = 0.0f;
    Point2() = default;
    Point2(float xx, float yy) : x(xx), y(yy) {}
    Point2 operator-(const Point2& o) const { return Point2(x - o.x, y - o.y); }
    float Length() const;
};

// An axis-aligned box. A new box is empty (minimum above maximum) until a
// point is added.
class Box3 {
public:
    Point3 pmin, pmax;
    Box3() { Init(); }
    Box3(const Point3& p, const Point3& q) : pmin(p), pmax(q) {}
    void Init();
    bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
    Point3 Min() const { return pmin; }
    Point3 Max() const { return pmax; }
    Point3 Center() const { return (pmin + pmax) * 0.5f; }
    Point3 Width() const { return pmax - pmin; }
    // Corner i: bit 0 picks x, bit 1 y, bit 2 z from the maximum.
    Point3 operator[](int i) const;
    // Grows the box to contain the point or the other box.
    Box3& operator+=(const Point3& p);
    Box3& operator+=(const Box3& b);
    // Lowers every minimum and raises every maximum by s.
    void EnlargeBy(float s);
    bool Contains(const Point3& p) const;
    // The box around the eight transformed corners; empty stays empty.
    Box3 operator*(const Matrix3& tm) const;
};
