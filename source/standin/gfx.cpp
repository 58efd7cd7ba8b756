// The stand-in graphics window: an orthographic projection, a record of what
// is drawn, and geometric hit testing in pick mode.
#include "gfx.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The map is built on the first call and shared by GetUIColor and SetUIColor, so a colour set once
// is what later lookups return.
std::map<int, Point3>& UIColors() {
    static std::map<int, Point3> colors{{COLOR_SELECTION, Point3(1.0f, 1.0f, 1.0f)},
                                        {COLOR_FREEZE, Point3(0.5f, 0.5f, 0.5f)}};
    return colors;
}

float Dist2D(float ax, float ay, float bx, float by) {
    return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));
}

// Screen distance of point (px, py) from the segment a-b.
float SegmentDistance(const Point3& a, const Point3& b, float px, float py) {
    // Only x and y count; the z that WorldToScreen leaves in a point is ignored. The point is
    // projected onto the line through a and b, and u is clamped to 0..1 so the nearest point stays
    // on the segment. With a = (0, 0), b = (10, 0) and the point (13, 4), u = 1.3 becomes 1 and
    // the distance is 5. A segment of no length takes u = 0, which avoids dividing by zero and
    // gives the distance to a.
    float dx = b.x - a.x, dy = b.y - a.y;
    float len2 = dx * dx + dy * dy;
    float u = len2 > 0.0f ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0f;
    u = std::min(1.0f, std::max(0.0f, u));
    return Dist2D(a.x + u * dx, a.y + u * dy, px, py);
}

// All four edges count as inside. The test relies on left <= right and top <= bottom, which
// MakeHitRegion ensures by sorting the corners.
bool InRect(const HitRegion& r, float x, float y) {
    return x >= static_cast<float>(r.left) && x <= static_cast<float>(r.right) &&
           y >= static_cast<float>(r.top) && y <= static_cast<float>(r.bottom);
}

// Whether the segment a-b meets the rectangle (Liang-Barsky clipping).
bool SegmentMeetsRect(const HitRegion& r, const Point3& a, const Point3& b) {
    // t0..t1 is the part of the segment still inside the edges handled so far. For a rectangle of
    // 0..10 both ways and a segment from (-5, 5) to (15, 5), the left edge raises t0 to 0.25, the
    // right edge lowers t1 to 0.75, and the segment meets it.
    float t0 = 0.0f, t1 = 1.0f;
    float dx = b.x - a.x, dy = b.y - a.y;
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {a.x - static_cast<float>(r.left), static_cast<float>(r.right) - a.x,
                        a.y - static_cast<float>(r.top), static_cast<float>(r.bottom) - a.y};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: the segment is either wholly beyond it or not limited by it. A
        // segment of no length takes this path for all four edges, which makes it a
        // point-in-rectangle test.
        if (p[i] == 0.0f) {
            if (q[i] < 0.0f)
                return false;
            continue;
        }
        float t = q[i] / p[i];
        if (p[i] < 0.0f)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        // Equality passes, so a segment that only touches a corner still meets the rectangle.
        if (t0 > t1)
            return false;
    }
    return true;
}

} // namespace

// For RECT_RGN and CIRCLE_RGN p must hold two points, otherwise one is enough. With a null p the
// region keeps its type, crossing flag and epsilon but has default coordinates.
void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsi, IPoint2* p) {
    hr = HitRegion();
    hr.type = type;
    hr.crossing = crossing;
    hr.epsilon = epsi;
    if (p == nullptr)
        return;
    switch (type) {
    case RECT_RGN:
        hr.left = std::min(p[0].x, p[1].x);
        hr.right = std::max(p[0].x, p[1].x);
        hr.top = std::min(p[0].y, p[1].y);
        hr.bottom = std::max(p[0].y, p[1].y);
        break;
    case CIRCLE_RGN:
        hr.pt = p[0];
        // p[1] is a point on the circle, and the radius loses its fraction: (0, 0) and (3, 3) give
        // 4, not 4.24.
        hr.radius =
            static_cast<int>(Dist2D(static_cast<float>(p[0].x), static_cast<float>(p[0].y),
                                    static_cast<float>(p[1].x), static_cast<float>(p[1].y)));
        break;
    default:
        hr.pt = p[0];
        break;
    }
}

Point3 GetUIColor(int which) {
    auto it = UIColors().find(which);
    // An unknown index gives black and, unlike operator[], adds no entry to the map.
    return it == UIColors().end() ? Point3(0.0f, 0.0f, 0.0f) : it->second;
}

namespace standin {
void SetUIColor(int which, const Point3& color) {
    UIColors()[which] = color;
}
} // namespace standin

GraphicsWindow::GraphicsWindow() {
    // A top view by default (view_ is the identity): looking down world -z,
    // x to the right, y up.
    colors_[LINE_COLOR] = Point3(1.0f, 1.0f, 1.0f);
    colors_[FILL_COLOR] = Point3(0.5f, 0.5f, 0.5f);
    colors_[TEXT_COLOR] = Point3(1.0f, 1.0f, 1.0f);
    colors_[CLEAR_COLOR] = Point3(0.0f, 0.0f, 0.0f);
}

void GraphicsWindow::SetView(const Matrix3& worldToCamera, float viewWidth, int widthPx,
                             int heightPx) {
    view_ = worldToCamera;
    viewWidth_ = viewWidth;
    width_ = widthPx;
    height_ = heightPx;
}

Point3 GraphicsWindow::WorldToScreen(const Point3& world) const {
    Point3 cam = world * view_;
    // Pixels per world unit come from the width alone and serve both axes, so shapes keep their
    // proportions; viewWidth_ must not be zero. At 800 x 600 with a view width of 200 the factor
    // is 4, and camera point (10, 5) lands on (440, 280). Screen y grows downwards, hence the
    // subtraction, while z stays the unscaled camera depth.
    float ppu = static_cast<float>(width_) / viewWidth_;
    return Point3(static_cast<float>(width_) * 0.5f + cam.x * ppu,
                  static_cast<float>(height_) * 0.5f - cam.y * ppu, cam.z);
}

Point3 GraphicsWindow::ScreenToWorld(float x, float y) const {
    float ppu = static_cast<float>(width_) / viewWidth_;
    Point3 cam((x - static_cast<float>(width_) * 0.5f) / ppu,
               (static_cast<float>(height_) * 0.5f - y) / ppu, 0.0f);
    // The result lies in the camera's z = 0 plane, so a trip through WorldToScreen and back loses
    // the depth.
    return cam * Inverse(view_);
}

Point3 GraphicsWindow::ViewDirection() const {
    // The camera looks along its own -z. VectorTransform leaves out the translation, as a
    // direction needs, and normalising removes any scale in the view.
    return Normalize(VectorTransform(Inverse(view_), Point3(0.0f, 0.0f, -1.0f)));
}

void GraphicsWindow::setTransform(const Matrix3& m) {
    tm_ = m;
}

void GraphicsWindow::setColor(ColorType t, float r, float g, float b) {
    if (t >= LINE_COLOR && t <= CLEAR_COLOR)
        colors_[t] = Point3(r, g, b);
}

Point3 GraphicsWindow::Project(const Point3& objectPoint) const {
    return WorldToScreen(objectPoint * tm_);
}

// Colour, limits and transform are copied at the time of the call, so later changes to the window
// don't alter what is already recorded.
void GraphicsWindow::Record(Primitive::Kind kind, const std::vector<Point3>& pts, int closed,
                            MarkerType mt, const char* s, ColorType colour) {
    Primitive prim;
    prim.kind = kind;
    prim.closed = closed;
    prim.marker = mt;
    prim.text = s != nullptr ? s : "";
    prim.color = colors_[colour];
    prim.limits = limits_;
    prim.transform = tm_;
    for (const Point3& p : pts) {
        prim.world.push_back(p * tm_);
        prim.screen.push_back(Project(p));
    }
    // In pick mode the primitive only updates the hit state and is not added to drawn_.
    if ((limits_ & GW_PICK) != 0) {
        TestHit(prim.screen, kind == Primitive::Polyline, closed);
        return;
    }
    drawn_.push_back(std::move(prim));
}

void GraphicsWindow::polyline(int ct, Point3* xyz, Point3* rgb, int closed, int* es) {
    (void)rgb;
    (void)es;
    if (ct <= 0 || xyz == nullptr)
        return;
    std::vector<Point3> pts(xyz, xyz + ct);
    Record(Primitive::Polyline, pts, closed, POINT_MRKR, nullptr, LINE_COLOR);
}

void GraphicsWindow::marker(Point3* xyz, MarkerType type) {
    if (xyz == nullptr)
        return;
    Record(Primitive::Marker, {*xyz}, 0, type, nullptr, LINE_COLOR);
}

void GraphicsWindow::text(Point3* xyz, const char* s) {
    if (xyz == nullptr)
        return;
    Record(Primitive::Text, {*xyz}, 0, POINT_MRKR, s, TEXT_COLOR);
}

DWORD GraphicsWindow::wTransPoint(const Point3* in, IPoint3* out) {
    Point3 s = Project(*in);
    // Adding 0.5 before floor rounds halves upwards on both sides of zero: 2.5 gives 3 and -1.5
    // gives -1. A bare cast would cut towards zero.
    out->x = static_cast<int>(std::floor(s.x + 0.5f));
    out->y = static_cast<int>(std::floor(s.y + 0.5f));
    out->z = static_cast<int>(std::floor(s.z + 0.5f));
    return 0;
}

void GraphicsWindow::setHitRegion(HitRegion* rgn) {
    // The region is copied, so the caller need not keep it. A null pointer turns hit testing off
    // but leaves the hit flags as they were; clearHitCode resets those.
    haveRegion_ = rgn != nullptr;
    if (rgn != nullptr)
        region_ = *rgn;
}

void GraphicsWindow::clearHitCode() {
    // Hits add up over all primitives drawn since this call, so it must come before each object
    // that is to be tested on its own.
    anyHit_ = false;
    anyOutside_ = false;
    hitDistance_ = 0;
}

DWORD GraphicsWindow::getHitCode() {
    if (!haveRegion_)
        return 0;
    // A non-crossing rectangle or circle needs every tested piece inside: one segment in and one
    // out gives 0, where a crossing region may give 1. Point regions ignore the crossing flag.
    bool window = region_.type != POINT_RGN && !region_.crossing;
    if (window)
        return anyHit_ && !anyOutside_ ? 1 : 0;
    return anyHit_ ? 1 : 0;
}

void GraphicsWindow::TestHit(const std::vector<Point3>& s, bool asSegments, int closed) {
    if (!haveRegion_ || s.empty())
        return;
    // The pieces of the primitive: segments of a polyline (a lone point is
    // a segment of no length), else the anchor point.
    std::vector<std::pair<Point3, Point3>> pieces;
    if (asSegments && s.size() > 1) {
        for (size_t i = 0; i + 1 < s.size(); ++i)
            pieces.emplace_back(s[i], s[i + 1]);
        // Two points get no closing segment, as it would only repeat the first one backwards.
        if (closed && s.size() > 2)
            pieces.emplace_back(s.back(), s.front());
    } else {
        pieces.emplace_back(s[0], s[0]);
    }
    const HitRegion& r = region_;
    const float cx = static_cast<float>(r.pt.x), cy = static_cast<float>(r.pt.y);
    for (const auto& seg : pieces) {
        switch (r.type) {
        case POINT_RGN: {
            float d = SegmentDistance(seg.first, seg.second, cx, cy);
            if (d <= static_cast<float>(r.epsilon)) {
                auto di = static_cast<DWORD>(d);
                // The smallest distance is kept, in whole pixels. anyHit_ must be set after this
                // comparison, or the first hit would be compared with the 0 from clearHitCode and
                // never stored.
                if (!anyHit_ || di < hitDistance_)
                    hitDistance_ = di;
                anyHit_ = true;
            }
            break;
        }
        case RECT_RGN:
            if (r.crossing) {
                if (SegmentMeetsRect(r, seg.first, seg.second))
                    anyHit_ = true;
            } else if (InRect(r, seg.first.x, seg.first.y) &&
                       InRect(r, seg.second.x, seg.second.y)) {
                // Both ends inside is enough, because a rectangle is convex and so holds the whole
                // segment; the circle case below relies on the same fact.
                anyHit_ = true;
            } else {
                anyOutside_ = true;
            }
            break;
        case CIRCLE_RGN: {
            auto rad = static_cast<float>(r.radius);
            if (r.crossing) {
                // The nearest point of the segment decides, so a segment passing through the
                // circle with both ends outside counts as a hit.
                if (SegmentDistance(seg.first, seg.second, cx, cy) <= rad)
                    anyHit_ = true;
            } else if (Dist2D(seg.first.x, seg.first.y, cx, cy) <= rad &&
                       Dist2D(seg.second.x, seg.second.y, cx, cy) <= rad) {
                anyHit_ = true;
            } else {
                anyOutside_ = true;
            }
            break;
        }
        default:
            break;
        }
    }
}
