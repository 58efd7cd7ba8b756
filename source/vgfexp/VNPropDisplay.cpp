// VNProp in the viewports: drawing, picking, snapping, bounding boxes and
// creation with the mouse.
#include <cmath>

#include "vgfexp/VNProp.h"

namespace {

// Constant screen size: the helper spans this fraction of the viewport's
// world width at its position.
constexpr float kScreenSizeFactor = 0.005f;
// Pick tolerance in pixels.
constexpr int kHitTolerance = 4;
// Largest distance of the origin from the construction plane for a planar snap.
constexpr float kPlaneSnapTolerance = 0.0001f;
// Margin of the local box, divided by the zoom.
constexpr float kBoxMargin = 10.0f;

// Components run from 0 to 1, as the viewport colours take them; the creation callback multiplies
// them by 255 for the wire colour, which gives (0, 0, 255).
const Point3 kBlue(0.0f, 0.0f, 1.0f);

// One instance serves all helpers, so it holds only the helper placed last. Its pointer is
// borrowed: DetachVNPropCreateCallback has to clear it before that helper goes away.
VNPropCreateCallback vnpropCreateCallback;

// The factor is per unit of size: where the viewport is 400 world units wide the zoom is 2, so a
// size of 10 covers 20 units, 5% of the width.
float ZoomAt(ViewExp* vpt, const Matrix3& tm) {
    return kScreenSizeFactor * vpt->GetVPWorldWidth(tm.GetTrans());
}

// Scales the three axis rows, keeping the translation.
void ScaleAxes(Matrix3& tm, float s) {
    // Only rows 0 to 2 are touched. Row 3 is the translation, and scaling it would move the helper
    // away from its node.
    for (int i = 0; i < 3; ++i)
        tm.SetRow(i, tm.GetRow(i) * s);
}

void Line(GraphicsWindow* gw, const Point3& a, const Point3& b) {
    Point3 pts[2] = {a, b};
    gw->polyline(2, pts, nullptr, 0, nullptr);
}

} // namespace

// Expects `a` to lie along a coordinate axis. The head's two strokes run from the tip back to 90%
// of the length, spread sideways by 10% of it.
void DrawAxisArrow(ViewExp* vpt, const Point3& a) {
    GraphicsWindow* gw = vpt->getGW();
    Point3 b = a * 0.9f;
    // The first form turns x and y axes by a quarter turn in their plane: (10, 0, 0) gives (0,
    // -10, 0), so the head ends at (9, -1, 0) and (9, 1, 0). On a z axis it would give the axis
    // itself and a head with no width, hence the second form, which gives (0, 10, 0).
    Point3 p = (a.x != 0.0f || a.y != 0.0f) ? Point3(a.y, -a.x, a.z) : Point3(a.x, a.z, -a.y);
    Point3 c = p * 0.1f;
    Line(gw, Point3(0.0f, 0.0f, 0.0f), a);
    Line(gw, a, b + c);
    Line(gw, a, b - c);
}

// `tm` must come unscaled, because the zoom is applied here to a copy. The window's transform is
// left set to that copy.
void DrawAxisTripod(ViewExp* vpt, const Matrix3& tm, float length, int screenSize) {
    GraphicsWindow* gw = vpt->getGW();
    Matrix3 frame = tm;
    float zoom = ZoomAt(vpt, frame);
    if (screenSize)
        ScaleAxes(frame, zoom);
    gw->setTransform(frame);
    static const char* const kLabels[3] = {"x", "y", "z"};
    for (int axis = 0; axis < 3; ++axis) {
        Point3 e(0.0f, 0.0f, 0.0f);
        e[axis] = length;
        gw->text(&e, kLabels[axis]);
        DrawAxisArrow(vpt, e);
    }
}

// Serves both Display and HitTest, so what can be picked is exactly what is drawn. It changes only
// the depth bit of the render limits, which keeps the pick mode HitTest has set.
int VNProp::DrawProp(TimeValue t, INode* inode, ViewExp* vpt) {
    if (paramBlock == nullptr)
        return 1;
    Interval ivalid = FOREVER;
    float size = 0.0f;
    int centermarker = 0, axistripod = 0, cross = 0, box = 0, screenSize = 0, ontop = 0;
    paramBlock->GetValue(static_cast<ParamID>(vnprop_size), t, size, ivalid);
    paramBlock->GetValue(static_cast<ParamID>(vnprop_centermarker), t, centermarker, ivalid);
    paramBlock->GetValue(static_cast<ParamID>(vnprop_axistripod), t, axistripod, ivalid);
    paramBlock->GetValue(static_cast<ParamID>(vnprop_cross), t, cross, ivalid);
    paramBlock->GetValue(static_cast<ParamID>(vnprop_box), t, box, ivalid);
    paramBlock->GetValue(static_cast<ParamID>(vnprop_constantscreensize), t, screenSize, ivalid);
    paramBlock->GetValue(static_cast<ParamID>(vnprop_drawontop), t, ontop, ivalid);

    GraphicsWindow* gw = vpt->getGW();
    gw->setTransform(Matrix3(1));
    Matrix3 tm = inode->GetObjectTM(t);

    DWORD savedLimits = gw->getRndLimits();
    // Without depth testing the helper shows through geometry in front of it.
    if (ontop)
        gw->setRndLimits(savedLimits & ~static_cast<DWORD>(GW_Z_BUFFER));

    // Frozen and dependent nodes keep the colours the host has set.
    const bool selected = inode->Selected() != 0;
    const bool plain = !inode->IsFrozen() && !inode->Dependent();
    // Selection is tested first, so a selected node gets the selection colour even when frozen or
    // dependent.
    if (selected) {
        Point3 sel = GetUIColor(COLOR_SELECTION);
        gw->setColor(TEXT_COLOR, sel);
        gw->setColor(LINE_COLOR, sel);
    } else if (plain) {
        gw->setColor(TEXT_COLOR, kBlue);
        gw->setColor(LINE_COLOR, kBlue);
    }

    // Has to run before `tm` is scaled below: the tripod applies the zoom itself, and a zoom of 2
    // would otherwise act as 4.
    if (axistripod)
        DrawAxisTripod(vpt, tm, size, screenSize);

    // The cross spans the full size and the box half of it: size 20 gives arms from -10 to 10 and
    // box corners at +-5. The tripod's axes are each a full size long.
    const float r = size * 0.5f;
    const float zoom = ZoomAt(vpt, tm);
    if (screenSize)
        ScaleAxes(tm, zoom);
    // Needed even after the tripod has set a transform, since the tripod is optional.
    gw->setTransform(tm);
    if (plain && !selected)
        gw->setColor(LINE_COLOR, kBlue);

    if (centermarker) {
        Point3 origin(0.0f, 0.0f, 0.0f);
        gw->marker(&origin, X_MRKR);
    }
    if (cross) {
        Line(gw, Point3(-r, 0.0f, 0.0f), Point3(r, 0.0f, 0.0f));
        Line(gw, Point3(0.0f, -r, 0.0f), Point3(0.0f, r, 0.0f));
        Line(gw, Point3(0.0f, 0.0f, -r), Point3(0.0f, 0.0f, r));
    }
    if (box) {
        const float h = r * 0.5f;
        // Both rings list their corners in the same order, so bottom[i] and top[i] differ only in
        // z and joining them gives the four upright edges.
        Point3 bottom[4] = {Point3(-h, -h, -h), Point3(-h, h, -h), Point3(h, h, -h),
                            Point3(h, -h, -h)};
        Point3 top[4] = {Point3(-h, -h, h), Point3(-h, h, h), Point3(h, h, h), Point3(h, -h, h)};
        gw->polyline(4, bottom, nullptr, 1, nullptr);
        gw->polyline(4, top, nullptr, 1, nullptr);
        for (int i = 0; i < 4; ++i)
            Line(gw, bottom[i], top[i]);
    }

    gw->setRndLimits(savedLimits);
    return 1;
}

int VNProp::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) {
    (void)flags;
    DrawProp(t, inode, vpt);
    return 0;
}

int VNProp::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                    ViewExp* vpt) {
    (void)flags;
    GraphicsWindow* gw = vpt->getGW();
    gw->setTransform(Matrix3(1));
    HitRegion hitRegion;
    MakeHitRegion(hitRegion, type, crossing, kHitTolerance, p);
    DWORD savedLimits = gw->getRndLimits();
    // In pick mode the drawing calls are tested against the hit region and record a hit code. The
    // limits are put back after the drawing.
    gw->setRndLimits((savedLimits | GW_PICK) & ~static_cast<DWORD>(GW_ILLUM));
    gw->setHitRegion(&hitRegion);
    // Must precede the drawing, or a hit left from an earlier test would count for this node.
    gw->clearHitCode();
    DrawProp(t, inode, vpt);
    gw->setRndLimits(savedLimits);
    // A window selection is decided by the host from the bounding box.
    if (hitRegion.type == POINT_RGN || hitRegion.crossing)
        return gw->getHitCode() != 0 ? 1 : 0;
    return 1;
}

// Offers one snap point, the helper's origin, as a vertex snap.
void VNProp::Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt) {
    if (snapSuspended)
        return;
    Matrix3 tm = inode->GetObjectTM(t);
    GraphicsWindow* gw = vpt->getGW();
    // wTransPoint projects through the current transform, so the node's must be set for the local
    // origin to land at its place on screen.
    gw->setTransform(tm);
    Matrix3 invPlane = Inverse(snap->plane);
    // A lower number is the stronger priority, and zero or less means vertex snapping is off. A
    // stronger candidate already found is left alone.
    if (snap->vertPriority <= 0 || snap->vertPriority > snap->priority)
        return;
    Point2 cursor(static_cast<float>(p->x), static_cast<float>(p->y));
    const Point3 origin(0.0f, 0.0f, 0.0f);
    if (snap->snapType == SNAP_2D || (snap->flags & SNAP_IN_PLANE) != 0) {
        // From local to world to construction plane coordinates, where z is the distance from the
        // plane.
        Point3 inPlane = origin * tm * invPlane;
        if (std::fabs(inPlane.z) > kPlaneSnapTolerance)
            return;
    }
    IPoint3 win;
    gw->wTransPoint(&origin, &win);
    Point2 screen(static_cast<float>(win.x), static_cast<float>(win.y));
    // The fraction is cut off, so 5.9 pixels still passes a strength of 5.
    int d = static_cast<int>((screen - cursor).Length());
    if (d > snap->strength)
        return;
    // A stronger priority wins at any distance; an equal one must be strictly closer, so the
    // earlier candidate keeps a tie.
    if (snap->vertPriority < snap->priority || d < snap->bestDist) {
        snap->priority = snap->vertPriority;
        snap->bestWorld = origin * tm;
        snap->bestScreen = screen;
        snap->bestDist = d;
    }
}

void VNProp::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) {
    if (paramBlock == nullptr) {
        box.Init();
        return;
    }
    float size = paramBlock->GetFloat(static_cast<ParamID>(vnprop_size), t);
    int screenSize = paramBlock->GetInt(static_cast<ParamID>(vnprop_constantscreensize), t);
    int axistripod = paramBlock->GetInt(static_cast<ParamID>(vnprop_axistripod), t);
    Matrix3 tm = inode->GetObjectTM(t);
    float zoom = 1.0f;
    if (screenSize)
        zoom = ZoomAt(vpt, tm);
    // The margin below is divided by the zoom, so zero must not get through.
    if (zoom == 0.0f)
        zoom = 1.0f;
    // A negative size (the block's range binds the rollup only, not SetValue)
    // draws the same cross with its ends swapped, so the box goes by the
    // magnitude: it always holds the origin and the points at +-size/2.
    const float s = std::fabs(size * zoom);
    // The cross and the box reach s/2 from the origin; the tripod's axes
    // reach s, and the box must hold everything that is drawn.
    const float half = axistripod ? s : s * 0.5f;
    // For size 20 at zoom 2, s is 40: the box reaches 20 from the origin, or 40 with the tripod,
    // and the margin adds 10 / 2 = 5 on each side.
    box = Box3(Point3(-half, -half, -half), Point3(half, half, half));
    box.EnlargeBy(kBoxMargin / zoom);
}

void VNProp::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) {
    Matrix3 tm = inode->GetObjectTM(t);
    Box3 local;
    GetLocalBoundBox(t, inode, vpt, local);
    box.Init();
    box += tm.GetTrans();
    // The node's transform is used unscaled, since the local box already includes the zoom.
    box += local * tm;
}

void DetachVNPropCreateCallback(VNProp* prop) {
    // The comparison keeps the deletion of one helper from cutting off another that is being
    // placed; proc aborts on a null pointer.
    if (vnpropCreateCallback.prop == prop)
        vnpropCreateCallback.prop = nullptr;
}

CreateMouseCallBack* VNProp::GetCreateMouseCallBack() {
    vnpropCreateCallback.prop = this;
    return &vnpropCreateCallback;
}

int VNPropCreateCallback::proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m,
                               Matrix3& mat) {
    (void)flags;
    switch (msg) {
    // Comes before the first click and does not touch `prop`, so no null check is needed here.
    case MOUSE_FREEMOVE:
        vpt->SnapPreview(m, m, nullptr, 0);
        return CREATE_CONTINUE;
    case MOUSE_POINT:
    case MOUSE_MOVE:
        if (prop == nullptr)
            return CREATE_ABORT;
        if (point == 0) {
            ULONG handle = 0;
            // The address of `handle` travels in the part ID argument for a dependent node to fill
            // in; it stays 0 if none answers, and the colour is then left alone.
            prop->NotifyDependents(FOREVER, reinterpret_cast<PartID>(&handle),
                                   REFMSG_GET_NODE_HANDLE, NOTIFY_ALL, TRUE);
            Interface* ip = GetCOREInterface();
            if (handle != 0 && ip != nullptr) {
                if (INode* node = ip->GetINodeByHandle(handle)) {
                    node->SetWireColor(RGB(static_cast<int>(kBlue.x * 255.0f),
                                           static_cast<int>(kBlue.y * 255.0f),
                                           static_cast<int>(kBlue.z * 255.0f)));
                }
            }
            // Set before the point is snapped, so that the new helper does not attract the cursor
            // to its own origin.
            prop->snapSuspended = 1;
            mat.SetTrans(vpt->SnapPoint(m, m, nullptr, 0));
            return CREATE_CONTINUE;
        }
        if (point == 1) {
            // Only the translation is replaced. Moves keep updating it, and the second click fixes
            // it and lets the helper offer its snap point again.
            mat.SetTrans(vpt->SnapPoint(m, m, nullptr, 0));
            if (msg == MOUSE_POINT) {
                prop->snapSuspended = 0;
                return CREATE_STOP;
            }
            return CREATE_CONTINUE;
        }
        return CREATE_CONTINUE;
    case MOUSE_ABORT:
        return CREATE_ABORT;
    default:
        return CREATE_CONTINUE;
    }
}
