// The preview's geometry, fixed by small models drawn at a known framing:
// which pixels a triangle lights, where bones, joints and prop crosses land,
// and how far a keyed frame moves a rigid vertex.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <utility>

#include "Support.h"
#include "preview/Render.h"

namespace {

using namespace vgfpreview;
using previewtest::At;
using previewtest::Placed;

using Pixels = std::set<std::pair<int, int>>;

DrawOptions Only(bool mesh, bool skeleton, bool props) {
    DrawOptions o;
    o.mesh = mesh;
    o.skeleton = skeleton;
    o.props = props;
    o.grid = false;
    o.labels = false;
    return o;
}

// The pixels that differ from the background, or those of one colour.
Pixels Drawn(const Canvas& canvas, Rgb background) {
    Pixels lit;
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x)
            if (canvas.At(x, y) != background)
                lit.insert({x, y});
    return lit;
}
Pixels OfColour(const Canvas& canvas, Rgb colour) {
    Pixels out;
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x)
            if (canvas.At(x, y) == colour)
                out.insert({x, y});
    return out;
}

Canvas Draw(const vgfread::Model& model, const Pose& pose, View view, const Framing& framing,
            int size, const DrawOptions& options) {
    Canvas canvas(size, size, options.style.background);
    DrawPanel(canvas, Rect{0, 0, size, size}, model, PoseModel(model, pose), InferParents(model),
              view, framing, options, "", "");
    return canvas;
}

// A static model of the given triangles, corners as model (x, y) at z = 0.
vgfread::Model Triangles(const std::vector<std::array<std::array<float, 2>, 3>>& triangles) {
    vgfread::Model m;
    for (const auto& t : triangles) {
        const auto base = static_cast<std::uint16_t>(m.vertices.size());
        for (const auto& c : t)
            m.vertices.push_back(At(c[0], c[1], 0));
        vgfread::Face f;
        f.indices = {base, static_cast<std::uint16_t>(base + 1),
                     static_cast<std::uint16_t>(base + 2)};
        m.faces.push_back(f);
    }
    return m;
}

// A 16-pixel panel at one pixel per unit centred on the origin: model point
// (x, y) in the front view is pixel position (8 + x, 8 - y).
struct TriangleCase {
    const char* name;
    std::vector<std::array<std::array<float, 2>, 3>> triangles;
    std::function<bool(int, int)> lit;
};

TEST(PreviewGeometry, TrianglesLightExactlyThePixelsWhoseCentresTheyCover) {
    const TriangleCase cases[] = {
        // Right angle at pixel corner (0, 0): the centres on the hypotenuse
        // (x + y = 7) lie on its bottom-right edge and stay dark.
        {"upper-left half of a square",
         {{{{-8, 8}, {-8, 0}, {0, 8}}}},
         [](int x, int y) { return x >= 0 && y >= 0 && x + y < 7; }},
        // The other half takes the hypotenuse's centres: the two halves fill
        // the 64 pixels of the square between them, none twice.
        {"lower-right half of a square",
         {{{{0, 8}, {-8, 0}, {0, 0}}}},
         [](int x, int y) { return x < 8 && y < 8 && x + y >= 7; }},
        // Corners on pixel centres, from (2.5, 5.5) to (6.5, 8.5): the top and
        // left edges own their centres, the bottom and right edges do not.
        {"rectangle of two triangles",
         {{{{-5.5f, 2.5f}, {-5.5f, -0.5f}, {-1.5f, 2.5f}}},
          {{{-1.5f, 2.5f}, {-5.5f, -0.5f}, {-1.5f, -0.5f}}}},
         [](int x, int y) { return x >= 2 && x < 6 && y >= 5 && y < 8; }},
        // Wound the other way round (a back face): the same pixels.
        {"back-facing upper-left half",
         {{{{-8, 8}, {0, 8}, {-8, 0}}}},
         [](int x, int y) { return x >= 0 && y >= 0 && x + y < 7; }},
        // No area: nothing.
        {"corners on one line", {{{{-4, 4}, {0, 0}, {4, -4}}}}, [](int, int) { return false; }},
    };
    const Framing framing{{0, 0, 0}, 1.0};
    for (const TriangleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DrawOptions options = Only(true, false, false);
        const Canvas canvas = Draw(Triangles(c.triangles), {}, View::Front, framing, 16, options);
        Pixels expected;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (c.lit(x, y))
                    expected.insert({x, y});
        EXPECT_EQ(Drawn(canvas, options.style.background), expected);
    }
}

TEST(PreviewGeometry, FrontAndBackFacesAreToldApartByWinding) {
    // Counter-clockwise with y up is the front (the format's rule).
    const Framing framing{{0, 0, 0}, 1.0};
    const DrawOptions options = Only(true, false, false);
    const Canvas front =
        Draw(Triangles({{{{-8, 8}, {-8, 0}, {0, 8}}}}), {}, View::Front, framing, 16, options);
    const Canvas back =
        Draw(Triangles({{{{-8, 8}, {0, 8}, {-8, 0}}}}), {}, View::Front, framing, 16, options);
    const Rgb f = front.At(1, 1), b = back.At(1, 1);
    // The front is grey, the back red.
    EXPECT_LE(std::abs(f.r - f.g), 8);
    EXPECT_GT(b.r, 2 * b.g);
}

TEST(PreviewGeometry, NearerTriangleHidesFartherOneWhateverTheOrder) {
    // Two overlapping squares at z = 1 (far) and z = -1 (near, the viewer is at -z).
    const Framing framing{{0, 0, 0}, 1.0};
    DrawOptions options = Only(true, false, false);
    for (bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst ? "near one first" : "far one first");
        vgfread::Model m;
        auto square = [&](float x0, float z, float nz) {
            const auto base = static_cast<std::uint16_t>(m.vertices.size());
            for (auto [x, y] :
                 {std::pair{x0, 4.0f}, {x0, -4.0f}, {x0 + 6, -4.0f}, {x0 + 6, 4.0f}}) {
                vgfread::Vertex v = At(x, y, z);
                v.normal = {0, nz, -1};
                m.vertices.push_back(v);
            }
            m.faces.push_back({{base, static_cast<std::uint16_t>(base + 1),
                                static_cast<std::uint16_t>(base + 2)}});
            m.faces.push_back({{base, static_cast<std::uint16_t>(base + 2),
                                static_cast<std::uint16_t>(base + 3)}});
        };
        // Tilted normals give the two squares different shades.
        if (nearFirst) {
            square(-4, -1, 0.9f);
            square(-2, 1, -0.9f);
        } else {
            square(-2, 1, -0.9f);
            square(-4, -1, 0.9f);
        }
        const Canvas c = Draw(m, {}, View::Front, framing, 16, options);
        const Rgb nearOnly = c.At(5, 8), farOnly = c.At(11, 8), overlap = c.At(8, 8);
        EXPECT_NE(nearOnly, farOnly);
        EXPECT_EQ(overlap, nearOnly);
    }
}

// A 64-pixel panel at two pixels per unit: joints at known places in 3D.
TEST(PreviewGeometry, BoneIsDrawnBetweenItsJointsProjections) {
    vgfread::Model m;
    m.bones = {Placed(-5, -3, 7), Placed(6, 4, -9)};
    const Framing framing{{0, 0, 0}, 2.0};
    const DrawOptions options = Only(false, true, false);
    for (View view : {View::Front, View::Side, View::Top, View::ThreeQuarter}) {
        SCOPED_TRACE(ViewName(view));
        const Canvas c = Draw(m, RestPose(m), view, framing, 64, options);
        const Rect panel{0, 0, 64, 64};
        const ScreenPoint a = Project({-5, -3, 7}, view, framing, panel);
        const ScreenPoint b = Project({6, 4, -9}, view, framing, panel);
        int ax, ay, bx, by;
        PixelOf(a, ax, ay);
        PixelOf(b, bx, by);
        EXPECT_EQ(c.At(ax, ay), options.style.joint);
        EXPECT_EQ(c.At(bx, by), options.style.joint);
        // Every bone pixel lies on the segment between the two projections
        // (within the pixel's own extent), and the segment is covered from
        // one joint dot to the other.
        const Pixels bone = OfColour(c, options.style.bone);
        ASSERT_FALSE(bone.empty());
        const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
        for (const auto& [x, y] : bone) {
            const double px = x + 0.5 - a.x, py = y + 0.5 - a.y;
            const double across = std::fabs(px * dy - py * dx) / length;
            const double along = (px * dx + py * dy) / length;
            // The line joins the joints' pixels: their centres lie within half a
            // diagonal of the projections, and the line's pixels within half a
            // pixel of the line between those centres.
            EXPECT_LE(across, 1.25) << x << "," << y;
            EXPECT_GE(along, -1.0) << x << "," << y;
            EXPECT_LE(along, length + 1.0) << x << "," << y;
        }
        const Pixels joints = OfColour(c, options.style.joint);
        for (int k = 0; k <= 20; ++k) {
            const double t = k / 20.0;
            const int x = static_cast<int>(std::floor(a.x + t * dx));
            const int y = static_cast<int>(std::floor(a.y + t * dy));
            bool near = false;
            for (int oy = -1; oy <= 1; ++oy)
                for (int ox = -1; ox <= 1; ++ox)
                    near = near || bone.count({x + ox, y + oy}) || joints.count({x + ox, y + oy});
            EXPECT_TRUE(near) << "nothing drawn near " << x << "," << y;
        }
    }
}

TEST(PreviewGeometry, PropCrossSitsAtItsBonesPlacementTimesItsOwn) {
    // Bone 0 at (1, 2, 0) turned 90 degrees about y (x -> -z); the prop sits 2
    // along the bone's x, so at (1, 2, -2) in the model.
    vgfread::Model m;
    const float h = std::sqrt(0.5f);
    m.bones = {Placed(1, 2, 0, 0, h, 0, h)};
    vgfread::PropPoint prop;
    prop.name = "weapon";
    prop.position = {2, 0, 0};
    prop.rotation = {0, 0, 0, 1};
    prop.bone = 0;
    m.propPoints.push_back(prop);
    vgfread::PropPoint loose = prop; // on no bone: its placement is in model space
    loose.bone = vgfread::kNoBone;
    loose.position = {-3, -3, 3};
    m.propPoints.push_back(loose);
    const Framing framing{{0, 0, 0}, 5.0};
    const DrawOptions options = Only(false, false, true);
    const int size = 200; // the cross is a tenth of a panel across: 10 pixels each way
    struct Case {
        View view;
        V3 centre;
        V3 arm; // one arm of the cross, in the model
    };
    const Case cases[] = {
        {View::Front, {1, 2, -2}, {0, 2, 0}}, // the bone's y stays y
        {View::Front, {1, 2, -2}, {2, 0, 0}}, // its z turned onto x
        {View::Side, {1, 2, -2}, {0, 0, 2}},  // its x turned onto -z
        {View::Top, {1, 2, -2}, {2, 0, 0}},
        {View::Front, {-3, -3, 3}, {0, 2, 0}}, // the loose one
        {View::Side, {-3, -3, 3}, {0, 0, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(ViewName(k.view)) + " at " + std::to_string(k.centre.x) + "," +
                     std::to_string(k.centre.y) + "," + std::to_string(k.centre.z));
        const Canvas c = Draw(m, RestPose(m), k.view, framing, size, options);
        const Rect panel{0, 0, size, size};
        int x, y;
        PixelOf(Project(k.centre, k.view, framing, panel), x, y);
        EXPECT_EQ(c.At(x, y), options.style.prop);
        // Along the arm, 80% of the way out on both sides: the cross; 130%: not.
        for (double s : {0.8, -0.8}) {
            PixelOf(Project(k.centre + k.arm * s, k.view, framing, panel), x, y);
            EXPECT_EQ(c.At(x, y), options.style.prop) << s;
        }
        for (double s : {1.3, -1.3}) {
            PixelOf(Project(k.centre + k.arm * s, k.view, framing, panel), x, y);
            EXPECT_NE(c.At(x, y), options.style.prop) << s;
        }
    }
}

TEST(PreviewGeometry, KeyedFrameMovesARigidVertexByExactlyItsOffset) {
    // One bone; a triangle bound to it rigidly. Frame 1 keys the bone (2, -1, 0.5)
    // away from frame 0 (and frame 0 is away from the rest pose, to show the
    // rest pose plays no part once a frame is drawn).
    vgfread::Model m;
    m.bones = {Placed(0, 0, 0)};
    m.vertices = {At(-2, 2, 0, 0), At(-2, -1, 0, 0), At(1, 2, 0, 0)};
    m.faces = {{{0, 1, 2}}};
    vgfread::Animation a;
    a.frameLength = 33.0f;
    a.boneCount = 1;
    a.frameCount = 2;
    a.keys = {Placed(0.25f, 0.5f, 0), Placed(2.25f, -0.5f, 0.5f)};
    const SkinnedMesh f0 = Skin(m, FramePose(a, 0)), f1 = Skin(m, FramePose(a, 1));
    for (std::size_t v = 0; v < 3; ++v) {
        EXPECT_EQ(f1.positions[v].x - f0.positions[v].x, 2.0);
        EXPECT_EQ(f1.positions[v].y - f0.positions[v].y, -1.0);
        EXPECT_EQ(f1.positions[v].z - f0.positions[v].z, 0.5);
        EXPECT_EQ(f0.positions[v].x, m.vertices[v].position.x + 0.25);
    }
    // In the picture, at 4 pixels a unit: the same pixels, 8 right and 4 down.
    const Framing framing{{0, 0, 0}, 4.0};
    const DrawOptions options = Only(true, false, false);
    const Pixels p0 = Drawn(Draw(m, FramePose(a, 0), View::Front, framing, 48, options),
                            options.style.background);
    const Pixels p1 = Drawn(Draw(m, FramePose(a, 1), View::Front, framing, 48, options),
                            options.style.background);
    ASSERT_FALSE(p0.empty());
    Pixels moved;
    for (const auto& [x, y] : p0)
        moved.insert({x + 8, y + 4});
    EXPECT_EQ(p1, moved);
}

TEST(PreviewGeometry, SkinningBlendsTheBonesPlacementsByTheStoredWeights) {
    // Bone 0 at rest, bone 1 turned 90 degrees about z (x -> y) and moved.
    vgfread::Model m;
    const float h = std::sqrt(0.5f);
    m.bones = {Placed(0, 0, 0), Placed(10, 0, 0, 0, 0, h, h)};
    vgfread::Vertex v = At(1, 0, 0);
    v.boneIndices = {0, 1, vgfread::kNoBone, vgfread::kNoBone};
    v.weights = {0.75f, 0.25f, 0, 0};
    vgfread::Vertex loose = At(3, 4, 5); // no bone: stays where it is stored
    vgfread::Vertex noBoneSlot = At(3, 4, 5, 0);
    noBoneSlot.boneIndices[0] = vgfread::kNoBone; // weight 1 on "no bone": ignored
    m.vertices = {v, loose, noBoneSlot};
    const SkinnedMesh s = Skin(m, RestPose(m));
    // 0.75 (1, 0, 0) + 0.25 ((10, 0, 0) + (0, 1, 0))
    EXPECT_NEAR(s.positions[0].x, 0.75 + 2.5, 1e-6);
    EXPECT_NEAR(s.positions[0].y, 0.25, 1e-6);
    EXPECT_NEAR(s.positions[0].z, 0.0, 1e-6);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(s.positions[i].x, 3.0);
        EXPECT_EQ(s.positions[i].y, 4.0);
        EXPECT_EQ(s.positions[i].z, 5.0);
    }
}

TEST(PreviewGeometry, ParentsAreInferredFromSharedVerticesThenFromDistance) {
    // Pre-order: 0 root, 1 spine, 2 arm (child of 1), 3 hand (child of 2),
    // 4 other arm: its candidates are 3, 2, 1, 0.
    vgfread::Model m;
    m.bones = {Placed(0, 0, 0), Placed(0, 10, 0), Placed(4, 10, 0), Placed(8, 10, 0),
               Placed(-4, 10, 0)};
    EXPECT_EQ(InferParents(m), (std::vector<int>{-1, 0, 1, 2, 1}));
    // A vertex blended between bones 4 and 0 makes 0 its parent even though 1 is nearer.
    vgfread::Vertex v = At(0, 0, 0);
    v.boneIndices = {4, 0, vgfread::kNoBone, vgfread::kNoBone};
    v.weights = {0.5f, 0.5f, 0, 0};
    m.vertices.push_back(v);
    EXPECT_EQ(InferParents(m), (std::vector<int>{-1, 0, 1, 2, 0}));
}

} // namespace
