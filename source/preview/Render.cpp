/*
 * Draws posed models as a sheet of shaded panels, one row for each pose and one column for each
 * view, without perspective. PoseModel turns a pose into a skinned mesh, joint positions and prop
 * placements; FitFraming reduces the whole set of poses to one centre and scale; DrawSheet then
 * poses each row once and hands it to DrawPanel for each view. Sharing one Framing keeps sizes
 * comparable across the sheet, and since it is fitted to a sphere it serves every view direction.
 * The canvas counts its work against a budget set before drawing, and DrawSheet throws
 * DrawingTooLong once that is used up.
 */
#include "preview/Render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vgfpreview {

using vgfraster::kSubPixel;
using vgfraster::ScreenCorner;

const char* ViewName(View view) {
    switch (view) {
    case View::Front:
        return "front";
    case View::Side:
        return "side";
    case View::Top:
        return "top";
    case View::ThreeQuarter:
        return "three-quarter";
    }
    return "front";
}

// Takes "all" or one exact name as ViewName spells it. Other text returns false and leaves `views`
// empty, since it is cleared first.
bool ParseViews(const std::string& text, std::vector<View>& views) {
    views.clear();
    if (text == "all") {
        views = {View::Front, View::Side, View::Top, View::ThreeQuarter};
        return true;
    }
    for (View v : {View::Front, View::Side, View::Top, View::ThreeQuarter})
        if (text == ViewName(v)) {
            views.push_back(v);
            return true;
        }
    return false;
}

// Gives right, up and forward as unit vectors at right angles in model space. Forward points away
// from the viewer, so a larger depth is farther off.
Camera ViewCamera(View view) {
    switch (view) {
    case View::Front: // from -z: the model's front (its host front view)
        return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    case View::Side: // from +x, looking along -x
        return {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    case View::Top: // from above, the front (-z) at the bottom
        return {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    case View::ThreeQuarter: {
        // From the front, 45 degrees round towards +x and 30 degrees up; the
        // constants come from exact square roots so every machine agrees.
        const double c45 = std::sqrt(0.5), s30 = 0.5, c30 = std::sqrt(0.75);
        // With the numbers put in, toViewer is about (0.612, 0.5, -0.612), right comes out as
        // (0.707, 0, 0.707) and up as (-0.354, 0.866, 0.354).
        const V3 toViewer{c30 * c45, s30, -c30 * c45};
        const V3 forward = toViewer * -1.0;
        const V3 right = Normalised(V3{forward.z, 0.0, -forward.x}); // (0, 1, 0) x forward
        const V3 up{forward.y * right.z - forward.z * right.y,
                    forward.z * right.x - forward.x * right.z,
                    forward.x * right.y - forward.y * right.x}; // forward x right
        return {right, up, forward};
    }
    }
    return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

ScreenPoint Project(V3 p, View view, const Framing& framing, const Rect& panel) {
    const Camera cam = ViewCamera(view);
    const V3 d = p - framing.centre;
    const double cx = 0.5 * static_cast<double>(panel.x0 + panel.x1);
    const double cy = 0.5 * static_cast<double>(panel.y0 + panel.y1);
    // Pixel rows grow downwards, hence the minus for y: in a panel from 0 to 240 at 10 pixels a
    // unit, a point 3 units above the centre lands on row 90. Depth stays in model units.
    return {cx + Dot(d, cam.right) * framing.pixelsPerUnit,
            cy - Dot(d, cam.up) * framing.pixelsPerUnit, Dot(d, cam.forward)};
}

namespace {

// Screen positions far outside any panel are held at a distance where the
// rasteriser's 64-bit edge products cannot overflow.
constexpr double kFarPixels = 1 << 26;

double Held(double v) {
    // Written as a negated comparison so that a NaN is caught here too and becomes -kFarPixels;
    // the rounding that follows needs a finite number.
    if (!(v > -kFarPixels))
        return -kFarPixels;
    if (!(v < kFarPixels))
        return kFarPixels;
    return v;
}

// Converts to the rasteriser's fixed-point units. The position is held before it is scaled, so the
// limit applies in whole pixels.
ScreenCorner Corner(const ScreenPoint& s) {
    return {std::llround(Held(s.x) * kSubPixel), std::llround(Held(s.y) * kSubPixel), s.depth};
}

} // namespace

void PixelOf(const ScreenPoint& s, int& x, int& y) {
    // Floor rather than a plain cast, which would round towards zero: -0.5 belongs to pixel -1,
    // not to pixel 0.
    x = static_cast<int>(std::floor(Held(s.x)));
    y = static_cast<int>(std::floor(Held(s.y)));
}

// Gives one joint for each entry of the pose, in the same order, so bone indices and parent
// indices can be used on `joints` directly. The anchors are carried along by the same bone
// placements as the mesh; a bone without an anchor uses a default point.
PosedModel PoseModel(const vgfread::Model& model, const Pose& pose) {
    PosedModel posed;
    posed.mesh = Skin(model, pose);
    posed.bones = pose;
    const std::vector<V3> anchors = JointAnchors(model, InferParents(model));
    posed.joints.reserve(pose.size());
    for (std::size_t b = 0; b < pose.size(); ++b)
        posed.joints.push_back(pose[b].Apply(b < anchors.size() ? anchors[b] : V3{}));
    posed.props = PropPlacements(model, pose);
    return posed;
}

namespace {

// The distance from p to the nearest of the joints (infinite without any).
double NearestJoint(V3 p, const std::vector<V3>& joints) {
    double best = std::numeric_limits<double>::infinity();
    for (const V3& j : joints) {
        const V3 d = p - j;
        // Squared distances are enough to find the nearest, which leaves a single root for the
        // end.
        best = std::min(best, Dot(d, d));
    }
    return std::sqrt(best);
}

// Whether a joint lies within `reach` of p: NearestJoint(p, joints) <= reach,
// answered by the first joint found. The search starts at the joint that
// answered the last question (`hint`), since neighbouring vertices mostly
// lie near the same joint, so a mesh costs about one test a vertex.
bool JointWithin(V3 p, const std::vector<V3>& joints, double reach, std::size_t& hint) {
    const std::size_t n = joints.size();
    for (std::size_t k = 0; k < n; ++k) {
        // Wraps round from the hint, so every joint is tried once: with five joints and hint 3 the
        // order is 3, 4, 0, 1, 2. Without joints the loop is not entered and nothing is divided by
        // zero.
        const std::size_t j = (hint + k) % n;
        const V3 d = p - joints[j];
        // Compares the root, not the squares, so that rounding gives the same answer as
        // NearestJoint would.
        if (std::sqrt(Dot(d, d)) <= reach) {
            hint = j;
            return true;
        }
    }
    // None within, unless the reach is infinite (the nearest distance is
    // never more than that).
    return reach == std::numeric_limits<double>::infinity();
}

} // namespace

// Goes through the poses twice, first for the bounding box and then for the radius about its
// centre, so `poses(i)` is called twice for each index and must give the same model both times.
// Vertices far from the skeleton are left out of the fit unless `wholeMeshes` is set, so that a
// few stray ones cannot shrink the model to a speck.
Framing FitFraming(const PosedModel& rest, std::size_t count, const PoseSource& poses,
                   bool wholeMeshes, int panelWidth, int panelHeight) {
    // How far the rest pose's mesh reaches from its skeleton; a posed vertex
    // up to twice as far from its pose's nearest joint belongs to the model.
    double reach = 0.0;
    for (const V3& p : rest.mesh.positions)
        reach = std::max(reach, NearestJoint(p, rest.joints));
    // If no rest vertex lies more than 0.5 from a joint, a posed vertex 1.3 away is left out, as
    // the limit is 1.0. A rest pose with vertices but no joints makes the limit infinite, which
    // keeps them all.
    const double keep = 2.0 * reach;
    // Visits every framed point, posing one model at a time.
    auto each = [&](const auto& visit) {
        for (std::size_t i = 0; i < count; ++i) {
            const PosedModel m = poses(i);
            // The hint starts afresh for each model, as the joints have moved and their number may
            // differ.
            std::size_t hint = 0;
            for (const V3& p : m.mesh.positions)
                if (wholeMeshes || m.joints.empty() || JointWithin(p, m.joints, keep, hint))
                    visit(p);
            for (const V3& j : m.joints)
                visit(j);
            for (const Placement& p : m.props)
                visit(p.Translation());
        }
    };
    const double inf = std::numeric_limits<double>::infinity();
    V3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    each([&](V3 p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    });
    Framing framing;
    // With no point visited, `lo` is still plus infinity and `hi` minus infinity, so the test
    // fails and the default framing is returned.
    if (!(lo.x <= hi.x))
        return framing; // nothing to draw
    framing.centre = (lo + hi) * 0.5;
    // The radius is measured in space, not on the screen, so no turn of the camera can push a
    // fitted point out of the panel.
    double radius = 0.0;
    each([&](V3 p) {
        const V3 d = p - framing.centre;
        radius = std::max(radius, std::sqrt(Dot(d, d)));
    });
    const int side = std::min(panelWidth, panelHeight);
    const double margin = std::max(8.0, side / 12.0);
    // For a 240-pixel panel the margin is 20 and the room 100, so a radius of 2 gives 50 pixels a
    // unit. At 60 pixels the margin is held at 8 and the room is 22; the lower limit of 1 keeps
    // the scale positive in tiny panels.
    const double room = std::max(1.0, side / 2.0 - margin);
    framing.pixelsPerUnit = radius > 0.0 ? room / radius : 1.0;
    return framing;
}

Framing FitFraming(const PosedModel& rest, const std::vector<PosedModel>& poses, bool wholeMeshes,
                   int panelWidth, int panelHeight) {
    // The lambda returns by value, so each pose is copied on both passes of the fit.
    return FitFraming(
        rest, poses.size(), [&](std::size_t i) { return poses[i]; }, wholeMeshes, panelWidth,
        panelHeight);
}

// Counts vertices beyond the framed sphere and keeps the largest distance among them. The limit
// includes the margin: 240 pixels at 50 a unit reach 2.4 units, where the fit itself used 2.
Outside OutsideOfFraming(const PosedModel& posed, const Framing& framing, int panelSize) {
    // Outside the sphere that fills the panel: outside the picture in every view.
    const double reach = 0.5 * panelSize / framing.pixelsPerUnit;
    Outside out;
    for (const V3& p : posed.mesh.positions) {
        const V3 d = p - framing.centre;
        const double distance = std::sqrt(Dot(d, d));
        if (distance > reach) {
            ++out.vertices;
            out.farthest = std::max(out.farthest, distance);
        }
    }
    return out;
}

namespace {

int FontScale(const Rect& panel) {
    const int side = std::min(panel.x1 - panel.x0, panel.y1 - panel.y0);
    // Whole-number division: text doubles at 480 pixels, not before, and never falls below scale
    // 1.
    return std::max(1, side / 240);
}

// The spacing of the grid: 1, 2 or 5 times a power of ten, about an eighth of
// the span.
double GridStep(double span) {
    // The negated test also turns away a NaN, for which the search below would have no meaning.
    if (!(span > 0.0))
        return 1.0;
    const double target = span / 8.0;
    double power = 1.0;
    while (power * 10.0 <= target)
        power *= 10.0;
    while (power > target)
        power /= 10.0;
    // Picks the first step not below the target, so the span holds about eight steps at most. A
    // span of 30 has the target 3.75 and power 1; 1 and 2 are too small, so the step is 5.
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (power * m >= target)
            return power * m;
    return power * 10.0;
}

std::string StepText(double step) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", step);
    return text;
}

void DrawGrid(Canvas& canvas, const Rect& panel, View view, const Framing& framing,
              const Style& style, int fontScale, bool labels) {
    // Half the panel in model units, margin included, so the grid runs on past the fitted model.
    const double radius =
        std::min(panel.x1 - panel.x0, panel.y1 - panel.y0) / 2.0 / framing.pixelsPerUnit;
    const double step = GridStep(2.0 * radius);
    // Lines on multiples of the step that cover the framed sphere's shadow on y = 0.
    const long long first = static_cast<long long>(std::floor((framing.centre.x - radius) / step));
    const long long last = static_cast<long long>(std::ceil((framing.centre.x + radius) / step));
    const long long firstZ = static_cast<long long>(std::floor((framing.centre.z - radius) / step));
    const long long lastZ = static_cast<long long>(std::ceil((framing.centre.z + radius) / step));
    auto line = [&](V3 a, V3 b, Rgb c) {
        int x0, y0, x1, y1;
        PixelOf(Project(a, view, framing, panel), x0, y0);
        PixelOf(Project(b, view, framing, panel), x1, y1);
        canvas.Line(panel, x0, y0, x1, y1, 1, c);
    };
    const double x0 = static_cast<double>(first) * step, x1 = static_cast<double>(last) * step;
    const double z0 = static_cast<double>(firstZ) * step, z1 = static_cast<double>(lastZ) * step;
    // The step is at least about an eighth of the span, so a few lines cover it. The limit of 64
    // sits in the loop condition and does not depend on `i`: a wider range draws no lines in this
    // direction rather than the first 64.
    for (long long i = first; i <= last && last - first <= 64; ++i) {
        const double x = static_cast<double>(i) * step;
        // The line at x = 0 runs along z and so takes the z axis colour; in the loop below it is
        // the other way round.
        line({x, 0, z0}, {x, 0, z1}, i == 0 ? style.gridAxisZ : style.grid);
    }
    for (long long i = firstZ; i <= lastZ && lastZ - firstZ <= 64; ++i) {
        const double z = static_cast<double>(i) * step;
        line({x0, 0, z}, {x1, 0, z}, i == 0 ? style.gridAxisX : style.grid);
    }
    if (labels) {
        const std::string text = "GRID " + StepText(step);
        const int pad = 3 * fontScale;
        canvas.Text(panel, panel.x0 + pad, panel.y1 - pad - Canvas::TextHeight(fontScale), text,
                    fontScale, style.grid == style.background ? style.text : Rgb{150, 156, 168});
    }
}

std::uint8_t Scaled(std::uint8_t c, double intensity) {
    // The half makes the cast round to nearest, and the limits keep the result within a byte: 200
    // at 0.35 gives 70.5, stored as 70, while 255 at full intensity stays 255.
    const double v = static_cast<double>(c) * intensity + 0.5;
    return static_cast<std::uint8_t>(v >= 255.0 ? 255.0 : (v <= 0.0 ? 0.0 : v));
}

// Projects each vertex once and lets the faces share the corners. Normals are read with the same
// indices as positions, so the posed mesh must hold one for each position.
void DrawMesh(Canvas& canvas, const Rect& panel, const vgfread::Model& model,
              const PosedModel& posed, View view, const Framing& framing, const Style& style) {
    const Camera cam = ViewCamera(view);
    // Towards the light, in view axes (right, up, forward): from the upper left,
    // in front of the model.
    const V3 light = Normalised(V3{-0.4, 0.6, -0.7});
    std::vector<ScreenCorner> corners;
    corners.reserve(posed.mesh.positions.size());
    for (const V3& p : posed.mesh.positions)
        corners.push_back(Corner(Project(p, view, framing, panel)));
    for (const vgfread::Face& face : model.faces) {
        const std::size_t ia = face.indices[0], ib = face.indices[1], ic = face.indices[2];
        // A face that names a vertex the mesh does not have is skipped, and the others are still
        // drawn.
        if (ia >= corners.size() || ib >= corners.size() || ic >= corners.size())
            continue;
        const ScreenCorner &a = corners[ia], &b = corners[ib], &c = corners[ic];
        // Front faces run counter-clockwise with y up, so clockwise in pixel rows.
        const long long area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        // Corners at (0, 0), (0, 10) and (10, 0) give an area of -100, a front face. Back faces
        // are drawn too, in their own colour.
        const bool front = area < 0;
        const V3 na = posed.mesh.normals[ia], nb = posed.mesh.normals[ib],
                 nc = posed.mesh.normals[ic];
        const Rgb base = front ? style.frontFace : style.backFace;
        canvas.Triangle(panel, a, b, c, [&](double la, double lb, double lc) {
            // A blend of unit normals is shorter than one unit, so it is brought back to length
            // before it meets the light.
            V3 n = Normalised(na * la + nb * lb + nc * lc);
            // The light is given in view axes, so the normal is turned into them; the light
            // thereby moves with the camera and every view is lit from the same side.
            V3 v{Dot(n, cam.right), Dot(n, cam.up), Dot(n, cam.forward)};
            // A face seen from behind is lit by the side that shows.
            if (!front)
                v = v * -1.0;
            const double lambert = std::max(0.0, Dot(v, light));
            // Light runs from 0.28, facing away, up to 1.0; a lambert of 0.5 gives 0.64. A normal
            // of zero has no direction and gets an even 0.35.
            const double intensity =
                (n.x == 0.0 && n.y == 0.0 && n.z == 0.0) ? 0.35 : 0.28 + 0.72 * lambert;
            return Rgb{Scaled(base.r, intensity), Scaled(base.g, intensity),
                       Scaled(base.b, intensity)};
        });
    }
}

} // namespace

// Draws from back to front: background, grid, mesh, bones, joints, props, text. Lines, dots and
// text are given no depth, so this order is what keeps the skeleton visible through the mesh.
// `posed` must come from `model`, and each parent must be negative or an index into the posed
// joints.
void DrawPanel(Canvas& canvas, const Rect& panel, const vgfread::Model& model,
               const PosedModel& posed, const std::vector<int>& parents, View view,
               const Framing& framing, const DrawOptions& options, const std::string& title,
               const std::string& subtitle) {
    const Style& style = options.style;
    canvas.FillRect(panel, style.background);
    canvas.ClearDepth(panel);
    const int side = std::min(panel.x1 - panel.x0, panel.y1 - panel.y0);
    const int fontScale = FontScale(panel);
    if (options.grid)
        DrawGrid(canvas, panel, view, framing, style, fontScale, options.labels);
    if (options.mesh)
        DrawMesh(canvas, panel, model, posed, view, framing, style);
    auto pixel = [&](V3 p, int& x, int& y) { PixelOf(Project(p, view, framing, panel), x, y); };
    if (options.skeleton) {
        const int thickness = std::max(1, side / 200);
        // Stops at the shorter of the two lists. A bone with a negative parent is a root: it gets
        // its dot below but no line.
        for (std::size_t i = 0; i < posed.bones.size() && i < parents.size(); ++i) {
            if (parents[i] < 0)
                continue;
            int x0, y0, x1, y1;
            pixel(posed.joints[static_cast<std::size_t>(parents[i])], x0, y0);
            pixel(posed.joints[i], x1, y1);
            canvas.Line(panel, x0, y0, x1, y1, thickness, style.bone);
        }
        const int radius = std::max(2, side / 128);
        for (const V3& j : posed.joints) {
            int x, y;
            pixel(j, x, y);
            canvas.Dot(panel, x, y, radius, style.joint);
        }
    }
    if (options.props) {
        // The helper's cross: its three axes through its centre, a tenth of a
        // panel across.
        const double half = 0.05 * side / framing.pixelsPerUnit;
        const int thickness = std::max(1, side / 240);
        for (std::size_t i = 0; i < posed.props.size(); ++i) {
            const Placement& p = posed.props[i];
            // `half` is 5% of the panel turned into model units: 12 pixels in a 240-pixel panel,
            // or 0.24 units at 50 pixels a unit. Each axis goes through the prop's placement, so
            // the cross shows how the prop is turned and its arms shorten as they point towards
            // the viewer.
            const V3 axes[3] = {{half, 0, 0}, {0, half, 0}, {0, 0, half}};
            for (const V3& axis : axes) {
                int x0, y0, x1, y1;
                pixel(p.Apply(axis * -1.0), x0, y0);
                pixel(p.Apply(axis), x1, y1);
                canvas.Line(panel, x0, y0, x1, y1, thickness, style.prop);
            }
            // The name belongs to the model's prop point of the same index; a placement beyond
            // that list keeps its cross and goes unnamed.
            if (options.labels && i < model.propPoints.size()) {
                int x, y;
                pixel(p.Translation(), x, y);
                canvas.Text(panel, x + 4 * fontScale, y - Canvas::TextHeight(fontScale) - 3,
                            model.propPoints[i].name, fontScale, style.prop);
            }
        }
    }
    if (options.labels) {
        const int pad = 3 * fontScale;
        canvas.Text(panel, panel.x0 + pad, panel.y0 + pad, title, fontScale, style.text);
        if (!subtitle.empty())
            canvas.Text(panel, panel.x0 + pad, panel.y0 + 2 * pad + Canvas::TextHeight(fontScale),
                        subtitle, fontScale, style.text);
    }
}

Framing FitRows(const vgfread::Model& model, const std::vector<SheetRow>& rows, int panelSize,
                bool wholeMeshes) {
    return FitPoses(
        model, rows.size(), [&](std::size_t i) { return rows[i].pose; }, panelSize, wholeMeshes);
}

// Poses are made on demand, so a long animation never has all its skinned meshes in memory at
// once. The price is that `pose` is called twice for each index and must answer alike.
Framing FitPoses(const vgfread::Model& model, std::size_t count,
                 const std::function<Pose(std::size_t)>& pose, int panelSize, bool wholeMeshes) {
    return FitFraming(
        PoseModel(model, RestPose(model)), count,
        [&](std::size_t i) { return PoseModel(model, pose(i)); }, wholeMeshes, panelSize,
        panelSize);
}

Canvas DrawSheet(const vgfread::Model& model, const std::vector<SheetRow>& rows,
                 const std::vector<View>& views, int panelSize, const DrawOptions& options,
                 const Framing& framing) {
    return DrawSheet(model, rows, views, panelSize, options, framing, InferParents(model));
}

Canvas DrawSheet(const vgfread::Model& model, const std::vector<SheetRow>& rows,
                 const std::vector<View>& views, int panelSize, const DrawOptions& options,
                 const Framing& framing, const std::vector<int>& parents) {
    return DrawSheet(
        model, rows.size(), [&](std::size_t i) { return rows[i]; }, views, panelSize, options,
        framing, parents);
}

// Rows are also asked for one at a time and skinned once, however many views show them. `parents`
// must be in the model's bone order, as InferParents returns it.
Canvas DrawSheet(const vgfread::Model& model, std::size_t rowCount,
                 const std::function<SheetRow(std::size_t)>& row, const std::vector<View>& views,
                 int panelSize, const DrawOptions& options, const Framing& framing,
                 const std::vector<int>& parents) {
    const int columns = static_cast<int>(views.size());
    const int rowsDrawn = static_cast<int>(rowCount);
    const int gap = 2;
    // Gaps lie between panels only: four views and two rows at 240 pixels make a picture of 966 by
    // 482. At least one view and one row are needed, since none would give a negative size.
    const int width = columns * panelSize + (columns - 1) * gap;
    const int height = rowsDrawn * panelSize + (rowsDrawn - 1) * gap;
    Canvas canvas(width, height, Rgb{12, 13, 16});
    const std::uint64_t budget = SheetWorkBudget(width, height);
    canvas.SetWorkBudget(budget);
    for (std::size_t r = 0; r < rowCount; ++r) {
        const SheetRow sheetRow = row(r);
        const PosedModel posed = PoseModel(model, sheetRow.pose);
        for (int c = 0; c < columns; ++c) {
            const int x0 = c * (panelSize + gap), y0 = static_cast<int>(r) * (panelSize + gap);
            std::string title = ViewName(views[static_cast<std::size_t>(c)]);
            DrawPanel(canvas, Rect{x0, y0, x0 + panelSize, y0 + panelSize}, model, posed, parents,
                      views[static_cast<std::size_t>(c)], framing, options, title, sheetRow.label);
        }
        // Checked after each full row, so the exception can come some panels after the budget ran
        // out; the unfinished canvas is dropped with it.
        if (canvas.Exhausted())
            throw DrawingTooLong(budget);
    }
    return canvas;
}

std::uint64_t SheetWorkBudget(int width, int height) {
    // Both sides are widened before they are multiplied, so a large picture does not overflow an
    // int. The fixed part gives small pictures an allowance that does not shrink with their size.
    return kWorkPerPixel * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) +
           kWorkBase;
}

DrawingTooLong::DrawingTooLong(std::uint64_t budget)
    : std::runtime_error("its triangles overlap so deeply that drawing them would take more "
                         "than " +
                         std::to_string(budget) + " pixel tests (" + std::to_string(kWorkPerPixel) +
                         " for each pixel of the picture), the preview's budget") {}

} // namespace vgfpreview
