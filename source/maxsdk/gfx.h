// Viewport drawing: the graphics window with its transform, render limits,
// colours and primitives, hit regions for picking, and the interface colours.
//
// The stand-in window is an orthographic view: the view matrix takes world
// points into camera space (looking down the camera's -z, x to the right, y
// up); the window shows `ViewWidth()` world units across its pixel width,
// centred on the camera's axis. Screen x grows to the right, y downwards.
// Every primitive drawn outside pick mode is recorded in screen space; in
// pick mode (GW_PICK) primitives are only tested against the hit region.
#pragma once

#include <string>
#include <vector>

#include "box3.h"
#include "geom.h"
#include "win32.h"

typedef DWORD COLORREF;
#ifndef RGB
#define RGB(r, g, b)                                                                               \
    ((COLORREF)(((unsigned)(unsigned char)(r)) | (((unsigned)(unsigned char)(g)) << 8) |           \
                (((unsigned)(unsigned char)(b)) << 16)))
#endif

// Render limits.
#define GW_WIREFRAME 0x0000001
#define GW_ILLUM 0x0000002
#define GW_FLAT 0x0000004
#define GW_SPECULAR 0x0000008
#define GW_TEXTURE 0x0000010
#define GW_Z_BUFFER 0x0000020
#define GW_PICK 0x0001000

enum ColorType { LINE_COLOR = 0, FILL_COLOR = 1, TEXT_COLOR = 2, CLEAR_COLOR = 3 };

enum MarkerType {
    POINT_MRKR = 0,
    HOLLOW_BOX_MRKR = 1,
    PLUS_SIGN_MRKR = 2,
    ASTERISK_MRKR = 3,
    X_MRKR = 4,
    BIG_BOX_MRKR = 5,
    CIRCLE_MRKR = 6,
};

// Hit region types.
#define POINT_RGN 0x0001
#define RECT_RGN 0x0002
#define CIRCLE_RGN 0x0004

struct HitRegion {
    int type = POINT_RGN;
    int crossing = 0; // rectangles and circles: a primitive that crosses counts
    int epsilon = 0;  // point regions: the tolerance in pixels
    IPoint2 pt;       // point region; circle centre
    int left = 0, top = 0, right = 0, bottom = 0; // rectangle, inclusive
    int radius = 0;                               // circle
};

// Fills `hr` from host hit-test arguments: a point region around p[0] with
// tolerance epsi, a rectangle with corners p[0] and p[1], or a circle about
// p[0] through p[1].
void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsi, IPoint2* p);

// Interface colours.
#define COLOR_SELECTION 0
#define COLOR_FREEZE 1
// The interface colour `which` (r, g, b in 0..1).
Point3 GetUIColor(int which);
namespace standin {
void SetUIColor(int which, const Point3& color);
}

class GraphicsWindow {
public:
    // A recorded primitive, in screen space: x and y in pixels, z the
    // camera-space depth (larger is nearer).
    struct Primitive {
        enum Kind { Polyline, Marker, Text };
        Kind kind;
        std::vector<Point3> world;  // the points in world space
        std::vector<Point3> screen; // the same points on the screen
        int closed = 0;             // polylines
        MarkerType marker = POINT_MRKR;
        std::string text;
        Point3 color;     // line colour for polylines and markers, text colour for text
        DWORD limits = 0; // render limits when drawn
        Matrix3 transform;
    };

    GraphicsWindow();
    virtual ~GraphicsWindow() = default;

    // The view (stand-in setup): world to camera, world width across the
    // window, window size in pixels.
    void SetView(const Matrix3& worldToCamera, float viewWidth, int widthPx, int heightPx);
    const Matrix3& ViewMatrix() const { return view_; }
    float ViewWidth() const { return viewWidth_; }
    int getWinSizeX() const { return width_; }
    int getWinSizeY() const { return height_; }
    // Screen position of a world point (x, y in pixels, z depth).
    Point3 WorldToScreen(const Point3& world) const;
    // The world point on the screen at (x, y) in the camera's z = 0 plane,
    // and the viewing direction (into the screen) in world space.
    Point3 ScreenToWorld(float x, float y) const;
    Point3 ViewDirection() const;

    // Object to world transform of what is drawn next.
    virtual void setTransform(const Matrix3& m);
    const Matrix3& getTransform() const { return tm_; }
    virtual DWORD getRndLimits() { return limits_; }
    virtual void setRndLimits(DWORD l) { limits_ = l; }
    virtual void setColor(ColorType t, float r, float g, float b);
    void setColor(ColorType t, const Point3& c) { setColor(t, c.x, c.y, c.z); }
    Point3 getColor(ColorType t) const { return colors_[t]; }

    // ct points; rgb (per-vertex colours) and es (edge flags) may be null.
    virtual void polyline(int ct, Point3* xyz, Point3* rgb, int closed, int* es);
    virtual void marker(Point3* xyz, MarkerType type);
    virtual void text(Point3* xyz, const char* s);

    // Window position of a point through the current transform.
    virtual DWORD wTransPoint(const Point3* in, IPoint3* out);

    virtual void setHitRegion(HitRegion* rgn);
    virtual void clearHitCode();
    // Non-zero once a primitive drawn in pick mode met the hit region. For a
    // rectangle or circle without crossing every such primitive must lie
    // wholly inside.
    virtual DWORD getHitCode();
    // Screen distance of the nearest hit, for point regions.
    virtual DWORD getHitDistance() { return hitDistance_; }

    const std::vector<Primitive>& Drawn() const { return drawn_; }
    void ClearDrawn() { drawn_.clear(); }

private:
    Point3 Project(const Point3& objectPoint) const;
    void Record(Primitive::Kind kind, const std::vector<Point3>& pts, int closed, MarkerType mt,
                const char* s, ColorType colour);
    void TestHit(const std::vector<Point3>& screen, bool asSegments, int closed);

    Matrix3 view_;
    float viewWidth_ = 100.0f;
    int width_ = 400, height_ = 300;
    Matrix3 tm_;
    DWORD limits_ = GW_WIREFRAME | GW_ILLUM | GW_Z_BUFFER;
    Point3 colors_[4];
    HitRegion region_;
    bool haveRegion_ = false;
    bool anyHit_ = false;     // something met the region
    bool anyOutside_ = false; // window regions: something lay partly outside
    DWORD hitDistance_ = 0;
    std::vector<Primitive> drawn_;
};
