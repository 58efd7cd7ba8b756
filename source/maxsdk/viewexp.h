// A viewport: its graphics window, its world width at a point, and point
// snapping with its preview.
#pragma once

#include <vector>

#include "box3.h"
#include "geom.h"
#include "gfx.h"
#include "inode.h"

// Snap types.
#define SNAP_2D 1
#define SNAP_25D 2
#define SNAP_3D 3
// Snap flags.
#define SNAP_IN_PLANE (1 << 0)

// The record of one snap pass. Objects offering candidates compare them with
// the best so far (priority first: lower is better; then screen distance) and
// replace the best when theirs is better.
class SnapInfo {
public:
    int snapType = SNAP_3D;
    int vertPriority = 1;
    int edgePriority = 2;
    int gIntPriority = 3;
    int gridPriority = 4;
    int priority = 0x7fff; // the best candidate's priority so far
    int strength = 8;      // the largest screen distance that snaps, in pixels
    DWORD flags = 0;
    Matrix3 plane; // construction plane to world
    Point3 bestWorld;
    Point2 bestScreen;
    int bestDist = 0x7fffffff;
};

class ViewExp {
public:
    ViewExp();
    virtual ~ViewExp() = default;
    virtual GraphicsWindow* getGW() { return &gw_; }
    // The world width the viewport spans at the world point.
    virtual float GetVPWorldWidth(const Point3& wPoint);
    // The construction-plane point under the cursor `in`, moved to the best
    // snap candidate of the snap nodes when snapping is on; `out` is the
    // snapped screen position. plane2d (null: the viewport's construction
    // plane) is the plane that is hit.
    virtual Point3 SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane2d = nullptr,
                             DWORD flags = 0);
    // Shows where SnapPoint would go, without moving anything.
    virtual void SnapPreview(const IPoint2& in, IPoint2& out, Matrix3* plane2d = nullptr,
                             DWORD flags = 0);
    // Construction plane to world.
    virtual void GetConstructionTM(Matrix3& tm) { tm = cplane_; }

    // Stand-in setup.
    void SetConstructionTM(const Matrix3& tm) { cplane_ = tm; }
    // Snapping: off by default. The snap pass asks every listed node's object.
    void SetSnap(bool on, int strength = 8, int type = SNAP_3D, DWORD flags = 0);
    void SetSnapNodes(const std::vector<INode*>& nodes) { snapNodes_ = nodes; }
    void SetTime(TimeValue t) { time_ = t; }
    int SnapPreviewCount() const { return previews_; }
    IPoint2 LastPreview() const { return lastPreview_; }

private:
    // Runs the snap pass; true when a candidate was found.
    bool RunSnap(const IPoint2& in, SnapInfo& snap, const Matrix3& plane);
    Point3 PlanePoint(const IPoint2& in, const Matrix3& plane);
    GraphicsWindow gw_;
    Matrix3 cplane_;
    bool snapOn_ = false;
    int snapStrength_ = 8;
    int snapType_ = SNAP_3D;
    DWORD snapFlags_ = 0;
    std::vector<INode*> snapNodes_;
    TimeValue time_ = 0;
    int previews_ = 0;
    IPoint2 lastPreview_;
};
