// Pictures of a posed model: the skinned mesh shaded by its normals with a
// depth buffer, the skeleton as lines from each bone's (inferred) parent with
// a dot at every joint, the prop points as crosses with their names, and a
// ground grid on the plane y = 0 with its spacing written in a corner.
//
// The camera is orthographic. File axes are drawn as the format describes
// them: x to the right, y up, z away from the viewer in the front view.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster/Canvas.h"
#include "skinning/Pose.h"

namespace vgfpreview {

// The preview draws on the project's raster.
using vgfraster::Canvas;
using vgfraster::Rect;
using vgfraster::Rgb;

enum class View { Front, Side, Top, ThreeQuarter };

// "front", "side", "top", "three-quarter".
const char* ViewName(View view);
// Reads one of those names, or "all" for the four; false for anything else.
bool ParseViews(const std::string& text, std::vector<View>& views);

// The camera's axes in file coordinates: right and up on the screen, forward
// away from the viewer; right x up = forward, as x x y = z in the front view.
struct Camera {
    V3 right, up, forward;
};
Camera ViewCamera(View view);

// Where the model sits in a panel: the point drawn at the panel's centre and
// the pixels per model unit.
struct Framing {
    V3 centre;
    double pixelsPerUnit = 1.0;
};

// Pixel position (not rounded) of a point in a panel.
struct ScreenPoint {
    double x = 0.0, y = 0.0;
    double depth = 0.0;
};
ScreenPoint Project(V3 p, View view, const Framing& framing, const Rect& panel);
// The pixel that holds a projected point.
void PixelOf(const ScreenPoint& s, int& x, int& y);

struct Style {
    Rgb background{34, 38, 46};
    Rgb frontFace{200, 203, 210};
    Rgb backFace{214, 92, 72}; // the inside of the surface, as when a face turns over
    Rgb bone{255, 214, 64};
    Rgb joint{255, 140, 20};
    Rgb prop{70, 224, 255};
    Rgb grid{64, 70, 82};
    Rgb gridAxisX{150, 72, 72};
    Rgb gridAxisZ{72, 96, 168};
    Rgb text{232, 232, 232};
};

struct DrawOptions {
    bool mesh = true;
    bool skeleton = true;
    bool props = true;
    bool grid = true;
    bool labels = true;
    Style style;
};

// A model in one pose, ready to draw.
struct PosedModel {
    SkinnedMesh mesh;
    Pose bones;
    std::vector<V3> joints; // where each bone's joint is drawn (JointAnchors, posed)
    std::vector<Placement> props;
};
PosedModel PoseModel(const vgfread::Model& model, const Pose& pose);

// One framing for all the given poses and views, so that a sheet shows motion
// against a still grid: the centre of the bounding box of what it frames,
// scaled so that the sphere around it through the farthest such point fits a
// panel of that size. It frames every joint and prop point of every pose and
// the vertices that lie within twice the reach of the rest pose's mesh from
// their pose's nearest joint; every vertex when `wholeMeshes` is set (and for
// a model without bones). A frame whose skinning throws vertices far away, as
// blends of bones of very different rest orientations do, then shows them
// leaving the picture rather than a model shrunk to a dot.
Framing FitFraming(const PosedModel& rest, const std::vector<PosedModel>& poses, bool wholeMeshes,
                   int panelWidth, int panelHeight);
// The same over `count` poses made one at a time, so that only one skinned
// mesh is held at once however many frames are framed.
using PoseSource = std::function<PosedModel(std::size_t)>;
Framing FitFraming(const PosedModel& rest, std::size_t count, const PoseSource& poses,
                   bool wholeMeshes, int panelWidth, int panelHeight);

// The number of vertices of a posed mesh that the framing puts outside a
// square panel of that size, and the farthest one's distance from the
// framing's centre.
struct Outside {
    std::size_t vertices = 0;
    double farthest = 0.0;
};
Outside OutsideOfFraming(const PosedModel& posed, const Framing& framing, int panelSize);

// Draws one pose in one view into the panel of the canvas (clearing its depth
// first). `parents` gives each bone's parent for the skeleton's lines (-1: no
// line); `title` and `subtitle` go in the top-left corner.
void DrawPanel(Canvas& canvas, const Rect& panel, const vgfread::Model& model,
               const PosedModel& posed, const std::vector<int>& parents, View view,
               const Framing& framing, const DrawOptions& options, const std::string& title,
               const std::string& subtitle);

// A sheet of panels of panelSize x panelSize: one row per pose, one column
// per view, all with the given framing.
struct SheetRow {
    Pose pose;
    std::string label; // e.g. "REST POSE" or "FRAME 10  0.069 S"
};
//
// The time a sheet takes is bounded by the picture's size, not by how often
// its triangles overlap: the drawing may test kWorkPerPixel pixels for each
// pixel of the picture, plus kWorkBase (see Canvas::Work). A model whose
// triangles need more (thousands of faces each covering the panel, which no
// real mesh has) throws DrawingTooLong, which says so.
inline constexpr std::uint64_t kWorkPerPixel = 16;
inline constexpr std::uint64_t kWorkBase = std::uint64_t{1} << 24;
std::uint64_t SheetWorkBudget(int width, int height);
class DrawingTooLong : public std::runtime_error {
public:
    explicit DrawingTooLong(std::uint64_t budget);
};
Canvas DrawSheet(const vgfread::Model& model, const std::vector<SheetRow>& rows,
                 const std::vector<View>& views, int panelSize, const DrawOptions& options,
                 const Framing& framing);
// The same with the bones' parents given (InferParents(model)), for callers
// that draw many sheets of one model.
Canvas DrawSheet(const vgfread::Model& model, const std::vector<SheetRow>& rows,
                 const std::vector<View>& views, int panelSize, const DrawOptions& options,
                 const Framing& framing, const std::vector<int>& parents);
// The same with the rows made one at a time (row(i) for i < rowCount), so
// that only one pose is held at once.
Canvas DrawSheet(const vgfread::Model& model, std::size_t rowCount,
                 const std::function<SheetRow(std::size_t)>& row, const std::vector<View>& views,
                 int panelSize, const DrawOptions& options, const Framing& framing,
                 const std::vector<int>& parents);

// The framing DrawSheet would choose for these rows (FitFraming with the
// model's rest pose).
Framing FitRows(const vgfread::Model& model, const std::vector<SheetRow>& rows, int panelSize,
                bool wholeMeshes = false);
// The same over `count` poses made one at a time (pose(i) for i < count).
Framing FitPoses(const vgfread::Model& model, std::size_t count,
                 const std::function<Pose(std::size_t)>& pose, int panelSize,
                 bool wholeMeshes = false);

} // namespace vgfpreview
