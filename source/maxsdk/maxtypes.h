// Basic host types: times, intervals, class identifiers and the well-known ids.
#pragma once

#include "win32.h"

// Plain value types for time, validity and class identity. An Interval is closed at both ends, and
// a validity range is narrowed by combining intervals with the & operator, for which FOREVER is
// the neutral start. Class_ID compares both of its parts, so sharing one part is not a match.
typedef int TimeValue;
typedef ULONG SClass_ID;
typedef ULONG Interface_ID_Short;

// The two limits are symmetric, one short of the smallest 32-bit int, so negating either cannot
// overflow.
#define TIME_NegInfinity (-0x7fffffff)
#define TIME_PosInfinity (0x7fffffff)

class Interval {
public:
    Interval() : start_(TIME_NegInfinity), end_(TIME_PosInfinity) {}
    Interval(TimeValue s, TimeValue e) : start_(s), end_(e) {}
    TimeValue Start() const { return start_; }
    TimeValue End() const { return end_; }
    void Set(TimeValue s, TimeValue e) {
        start_ = s;
        end_ = e;
    }
    void SetStart(TimeValue s) { start_ = s; }
    void SetEnd(TimeValue e) { end_ = e; }
    bool InInterval(TimeValue t) const { return t >= start_ && t <= end_; }
    bool operator==(const Interval& o) const { return start_ == o.start_ && end_ == o.end_; }

private:
    TimeValue start_;
    TimeValue end_;
};

// Intersection of two intervals.
inline Interval operator&(const Interval& a, const Interval& b) {
    // Disjoint inputs are not rejected: [0, 10] and [20, 30] give start 20 and end 10, and
    // InInterval is then false for every time.
    TimeValue s = a.Start() > b.Start() ? a.Start() : b.Start();
    TimeValue e = a.End() < b.End() ? a.End() : b.End();
    return Interval(s, e);
}
#define FOREVER Interval(TIME_NegInfinity, TIME_PosInfinity)
// Not an empty range: start and end coincide, so InInterval still returns true for
// TIME_NegInfinity itself.
#define NEVER Interval(TIME_NegInfinity, TIME_NegInfinity)

// A class identifier: two 32-bit parts, equal only when both are.
class Class_ID {
public:
    Class_ID() : a_(0xffffffffUL), b_(0xffffffffUL) {}
    Class_ID(ULONG aa, ULONG bb) : a_(aa), b_(bb) {}
    ULONG PartA() const { return a_; }
    ULONG PartB() const { return b_; }
    bool operator==(const Class_ID& o) const { return a_ == o.a_ && b_ == o.b_; }
    bool operator!=(const Class_ID& o) const { return !(*this == o); }

private:
    ULONG a_;
    ULONG b_;
};

// Superclass ids.
#define GEN_DERIVOB_CLASS_ID 0x00000002
#define GEOMOBJECT_CLASS_ID 0x00000010
#define HELPER_CLASS_ID 0x00000050
#define OSM_CLASS_ID 0x00000810
#define CTRL_MATRIX3_CLASS_ID 0x00009008
#define SCENE_EXPORT_CLASS_ID 0x00000A20

// Class ids of host classes.
#define TRIOBJ_CLASS_ID 0x00000009
#define triObjectClassID Class_ID(TRIOBJ_CLASS_ID, 0)
#define DERIVOB_CLASS_ID 0x00000002
