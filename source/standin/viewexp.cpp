// The stand-in viewport: world width, construction plane and snapping.
#include "viewexp.h"

#include <cmath>

// Turns a cursor position into a point in the coordinates of a construction plane. With snapping
// on, SnapPoint first offers the cursor to the objects of the snap nodes, using the settings from
// SetSnap, and falls back to PlanePoint when none takes it. SnapPreview follows the same path and
// keeps the resulting screen point.
ViewExp::ViewExp() = default;

float ViewExp::GetVPWorldWidth(const Point3& wPoint) {
    (void)wPoint; // orthographic: the same width at every depth
    return gw_.ViewWidth();
}

void ViewExp::SetSnap(bool on, int strength, int type, DWORD flags) {
    snapOn_ = on;
    snapStrength_ = strength;
    snapType_ = type;
    snapFlags_ = flags;
}

Point3 ViewExp::PlanePoint(const IPoint2& in, const Matrix3& plane) {
    // The cursor's viewing ray meets the plane's z = 0; a ray along the plane
    // gives the point where the ray starts.
    Point3 origin = gw_.ScreenToWorld(static_cast<float>(in.x), static_cast<float>(in.y));
    Point3 dir = gw_.ViewDirection();
    Matrix3 toPlane = Inverse(plane);
    Point3 o = origin * toPlane;
    Point3 d = VectorTransform(toPlane, dir);
    // With o.z = 10 and d.z = -2 this adds five times d, bringing z to 0. The threshold avoids
    // dividing by almost nothing.
    if (std::fabs(d.z) > 1.0e-6f)
        o = o - d * (o.z / d.z);
    return o;
}

bool ViewExp::RunSnap(const IPoint2& in, SnapInfo& snap, const Matrix3& plane) {
    snap.snapType = snapType_;
    snap.strength = snapStrength_;
    snap.flags = snapFlags_;
    snap.plane = plane;
    // A changed priority is the sign that an object snapped; the nodes share one snap record.
    const int start = snap.priority;
    IPoint2 cursor = in;
    for (INode* node : snapNodes_) {
        Object* obj = node->EvalWorldState(time_).obj;
        if (obj != nullptr)
            obj->Snap(time_, node, &snap, &cursor, this);
    }
    return snap.priority != start;
}

Point3 ViewExp::SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane2d, DWORD flags) {
    (void)flags;
    Matrix3 plane = plane2d != nullptr ? *plane2d : cplane_;
    IPoint2 cursor = in;
    if (snapOn_) {
        SnapInfo snap;
        if (RunSnap(cursor, snap, plane)) {
            // The casts drop the fraction, so 12.9 becomes 12.
            out = IPoint2(static_cast<int>(snap.bestScreen.x), static_cast<int>(snap.bestScreen.y));
            return snap.bestWorld * Inverse(plane);
        }
    }
    out = cursor;
    return PlanePoint(cursor, plane);
}

void ViewExp::SnapPreview(const IPoint2& in, IPoint2& out, Matrix3* plane2d, DWORD flags) {
    SnapPoint(in, out, plane2d, flags);
    ++previews_;
    lastPreview_ = out;
}
