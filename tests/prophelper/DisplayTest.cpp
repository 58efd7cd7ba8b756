// The helper in a viewport: what it draws for each parameter, its colours,
// render limits, picking, snapping and bounding boxes.
#include <cmath>

#include "PropFixture.h"
#include "support/Near.h"

using proptest::PropTest;
using proptest::TestNode;

namespace {

using Prim = GraphicsWindow::Primitive;

const Point3 kBlue(0.0f, 0.0f, 1.0f);
// SetUp installs this as the host's selection colour, so finding it on a primitive shows that the
// helper asked the host for it.
const Point3 kSelection(1.0f, 1.0f, 0.0f);
// Differs from both other colours, so a primitive carrying it shows that the helper left the
// host's colour alone.
const Point3 kHostColour(0.3f, 0.4f, 0.5f);

// The stand-in graphics window, also keeping the state calls made on it in
// order, and the render limits in force at every primitive (picking draws
// nothing to see, so this is where its limits show).
class RecordingWindow : public GraphicsWindow {
public:
    void setTransform(const Matrix3& m) override {
        // The log tells matrices apart by value only: a node at the origin without rotation would
        // have its own transform logged as "identity" too.
        calls.push_back(m == Matrix3(1) ? "identity" : "transform");
        GraphicsWindow::setTransform(m);
    }
    void setRndLimits(DWORD l) override {
        calls.push_back("limits");
        GraphicsWindow::setRndLimits(l);
    }
    void setColor(ColorType t, float r, float g, float b) override {
        calls.push_back(t == TEXT_COLOR ? "text" : t == LINE_COLOR ? "line" : "other colour");
        GraphicsWindow::setColor(t, r, g, b);
    }
    void polyline(int ct, Point3* xyz, Point3* rgb, int closed, int* es) override {
        // Read at the moment of drawing, because the helper puts the limits back before it returns
        // and a later look would miss the change.
        drawLimits.push_back(getRndLimits());
        GraphicsWindow::polyline(ct, xyz, rgb, closed, es);
    }
    void marker(Point3* xyz, MarkerType type) override {
        drawLimits.push_back(getRndLimits());
        GraphicsWindow::marker(xyz, type);
    }
    void text(Point3* xyz, const char* s) override {
        drawLimits.push_back(getRndLimits());
        GraphicsWindow::text(xyz, s);
    }
    // Empties only this class's logs. The primitives belong to the base class and need ClearDrawn.
    void ClearCalls() {
        calls.clear();
        drawLimits.clear();
    }
    // The state calls, space separated.
    std::string Calls() const {
        std::string out;
        // The separator is added only before the second and later names, so the result can be
        // compared with a literal exactly.
        for (const std::string& c : calls)
            out += (out.empty() ? "" : " ") + c;
        return out;
    }

    std::vector<std::string> calls;
    std::vector<DWORD> drawLimits;
};

// A viewport drawing into a RecordingWindow.
class RecordingViewport : public ViewExp {
public:
    GraphicsWindow* getGW() override { return &window; }
    // The point is ignored: the width is the same wherever the helper stands, so moving the node
    // cannot change the expected zoom.
    float GetVPWorldWidth(const Point3&) override { return window.ViewWidth(); }
    RecordingWindow window;
};

// A top view 200 world units wide on 400 x 400 pixels: screen x = 200 + 2 x,
// screen y = 200 - 2 y.
class DisplayTest : public PropTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, before the helper is made with NewProp.
        PropTest::SetUp();
        // At this width the constant-screen-size zoom is 0.005 x 200 = 1, so that switch changes
        // nothing until a case picks another width.
        gw()->SetView(Matrix3(1), 200.0f, 400, 400);
        standin::SetUIColor(COLOR_SELECTION, kSelection);
        prop_ = NewProp();
        node_.SetObject(prop_);
    }
    GraphicsWindow* gw() { return vpt_.getGW(); }
    // The same window as gw(), seen as its recording type to reach the logs.
    RecordingWindow& rec() { return vpt_.window; }
    IParamBlock2* pb() { return prop_->paramBlock; }
    void Set(int id, int v) { pb()->SetValue(static_cast<ParamID>(id), 0, v); }
    void Size(float s) { pb()->SetValue(static_cast<ParamID>(vnprop_size), 0, s); }
    // Only the given switches on.
    void Only(std::initializer_list<int> ids) {
        // Relies on the switches having consecutive ids, with the size outside this range; a size
        // id inside it would be reset to 0. Switches that are on by default, such as the cross, go
        // off here as well.
        for (int id = vnprop_centermarker; id <= vnprop_drawontop; ++id)
            Set(id, 0);
        for (int id : ids)
            Set(id, 1);
    }
    // The returned list is the window's own, and the next Draw empties it, so a test must finish
    // with one drawing before it asks for another.
    const std::vector<Prim>& Draw() {
        gw()->ClearDrawn();
        rec().ClearCalls();
        EXPECT_EQ(prop_->Display(0, &node_, &vpt_, 0), 0);
        return gw()->Drawn();
    }

    RecordingViewport vpt_;
    TestNode node_{1};
    VNProp* prop_ = nullptr;
};

// A failed ASSERT leaves only this helper, not the calling test. The end points are compared in
// order, so a line drawn the other way round fails.
void ExpectLine(const Prim& p, const Point3& a, const Point3& b) {
    ASSERT_EQ(p.kind, Prim::Polyline);
    ASSERT_EQ(p.world.size(), 2u);
    EXPECT_EQ(p.closed, 0);
    EXPECT_POINT_NEAR(a, p.world[0], 1e-4f) << "start";
    EXPECT_POINT_NEAR(b, p.world[1], 1e-4f) << "end";
}

TEST_F(DisplayTest, DefaultsDrawThreeBlueLinesOfLengthTwenty) {
    // A different offset on each axis, so that swapped or dropped coordinates show up.
    Matrix3 tm = TransMatrix(Point3(5.0f, 6.0f, 7.0f));
    node_.SetTM(tm);
    const auto& d = Draw();
    // Only the cross is on by default; its arms reach half the size, 10 units, to each side of the
    // origin.
    ASSERT_EQ(d.size(), 3u);
    const Point3 o(5.0f, 6.0f, 7.0f);
    ExpectLine(d[0], o + Point3(-10.0f, 0.0f, 0.0f), o + Point3(10.0f, 0.0f, 0.0f));
    ExpectLine(d[1], o + Point3(0.0f, -10.0f, 0.0f), o + Point3(0.0f, 10.0f, 0.0f));
    ExpectLine(d[2], o + Point3(0.0f, 0.0f, -10.0f), o + Point3(0.0f, 0.0f, 10.0f));
    for (const Prim& p : d)
        EXPECT_EQ(p.color, kBlue);
    // On the screen: the x arm is 40 pixels long about (210, 188).
    EXPECT_EQ(d[0].screen[0], Point3(190.0f, 188.0f, 7.0f));
    // World x runs from 5 - 10 = -5 to 5 + 10 = 15, giving 190 and 230. World y = 6 gives 200 - 12
    // = 188, and the height 7 passes through as depth.
    EXPECT_EQ(d[0].screen[1], Point3(230.0f, 188.0f, 7.0f));
    // The drawing transform is left at the object TM.
    EXPECT_EQ(gw()->getTransform(), tm);
}

struct ColourCase {
    const char* name;
    bool selected, frozen, dependent;
    Point3 want;
    // The state calls of the drawing, in order: the identity transform
    // first, the text colour before the line colour, the tripod's transform,
    // the object's, then the render limits put back.
    const char* calls;
};

class DisplayColours : public DisplayTest, public ::testing::WithParamInterface<ColourCase> {};

// Selection wins over frozen and dependent. Those two alone keep the colour the host set, and a
// plain node turns blue.
TEST_P(DisplayColours, TextAndLinesTakeTheNodeStateColour) {
    const ColourCase& c = GetParam();
    node_.selected = c.selected;
    node_.frozen = c.frozen;
    node_.dependent = c.dependent;
    node_.SetTM(TransMatrix(Point3(5.0f, 6.0f, 7.0f))); // not the identity
    // The tripod supplies texts and the cross supplies lines, so both colour slots are put to use.
    Only({vnprop_axistripod, vnprop_cross, vnprop_centermarker});
    // What the host set before asking the helper to draw.
    gw()->setColor(LINE_COLOR, kHostColour);
    // These two calls do not appear in the compared string, since Draw clears the log before the
    // helper runs.
    gw()->setColor(TEXT_COLOR, kHostColour);
    const auto& d = Draw();
    ASSERT_FALSE(d.empty());
    int texts = 0;
    for (const Prim& p : d) {
        EXPECT_EQ(p.color, c.want) << p.kind;
        texts += p.kind == Prim::Text;
    }
    // One label for each tripod axis; without this count, a drawing that lost its texts could
    // still pass the colour loop.
    EXPECT_EQ(texts, 3);
    // The helper's colours stay set after drawing; unlike the render limits, they are not put
    // back.
    EXPECT_EQ(gw()->getColor(LINE_COLOR), c.want);
    EXPECT_EQ(gw()->getColor(TEXT_COLOR), c.want);
    EXPECT_EQ(rec().Calls(), c.calls);
}

// The plain case sets the line colour a second time, between the last transform and the limits.
// Cases that keep the host's colour make no colour call at all.
INSTANTIATE_TEST_SUITE_P(
    States, DisplayColours,
    ::testing::Values(ColourCase{"Plain", false, false, false, kBlue,
                                 "identity text line transform transform line limits"},
                      ColourCase{"Selected", true, false, false, kSelection,
                                 "identity text line transform transform limits"},
                      ColourCase{"Frozen", false, true, false, kHostColour,
                                 "identity transform transform limits"},
                      ColourCase{"Dependent", false, false, true, kHostColour,
                                 "identity transform transform limits"},
                      ColourCase{"SelectedAndFrozen", true, true, false, kSelection,
                                 "identity text line transform transform limits"},
                      ColourCase{"SelectedAndDependent", true, false, true, kSelection,
                                 "identity text line transform transform limits"}),
    [](const ::testing::TestParamInfo<ColourCase>& i) { return std::string(i.param.name); });

TEST_F(DisplayTest, BoxHasHalfEdgeAQuarterOfTheSize) {
    Only({vnprop_box});
    const auto& d = Draw();
    // Two closed squares, bottom then top, followed by four separate uprights.
    ASSERT_EQ(d.size(), 6u);
    // The default size 20 divided by 4.
    const float h = 5.0f;
    ASSERT_EQ(d[0].world.size(), 4u);
    EXPECT_EQ(d[0].closed, 1);
    EXPECT_POINT_NEAR(Point3(-h, -h, -h), d[0].world[0], 1e-4f) << "bottom 0";
    EXPECT_POINT_NEAR(Point3(-h, h, -h), d[0].world[1], 1e-4f) << "bottom 1";
    EXPECT_POINT_NEAR(Point3(h, h, -h), d[0].world[2], 1e-4f) << "bottom 2";
    EXPECT_POINT_NEAR(Point3(h, -h, -h), d[0].world[3], 1e-4f) << "bottom 3";
    ASSERT_EQ(d[1].world.size(), 4u);
    EXPECT_EQ(d[1].closed, 1);
    EXPECT_POINT_NEAR(Point3(-h, -h, h), d[1].world[0], 1e-4f) << "top 0";
    EXPECT_POINT_NEAR(Point3(h, h, h), d[1].world[2], 1e-4f) << "top 2";
    ExpectLine(d[2], Point3(-h, -h, -h), Point3(-h, -h, h));
    ExpectLine(d[3], Point3(-h, h, -h), Point3(-h, h, h));
    ExpectLine(d[4], Point3(h, h, -h), Point3(h, h, h));
    ExpectLine(d[5], Point3(h, -h, -h), Point3(h, -h, h));
}

TEST_F(DisplayTest, TripodAxesAreTheFullSizeWithBarbsAndLabels) {
    Only({vnprop_axistripod});
    const auto& d = Draw();
    // Four primitives for each of the three axes, in the order label, axis line, first barb,
    // second barb.
    ASSERT_EQ(d.size(), 12u);
    // The tripod reaches the whole size from the origin, twice as far as an arm of the cross.
    const float L = 20.0f;
    const char* labels[3] = {"x", "y", "z"};
    const Point3 ends[3] = {Point3(L, 0.0f, 0.0f), Point3(0.0f, L, 0.0f), Point3(0.0f, 0.0f, L)};
    // Each barb ends a tenth of the length back from the tip and a tenth to the side: for x, (18,
    // -2, 0) and (18, 2, 0). The y axis starts with its positive side, so the order within a pair
    // matters.
    const Point3 barbs[3][2] = {
        {Point3(0.9f * L, -0.1f * L, 0.0f), Point3(0.9f * L, 0.1f * L, 0.0f)},
        {Point3(0.1f * L, 0.9f * L, 0.0f), Point3(-0.1f * L, 0.9f * L, 0.0f)},
        {Point3(0.0f, 0.1f * L, 0.9f * L), Point3(0.0f, -0.1f * L, 0.9f * L)}};
    for (int a = 0; a < 3; ++a) {
        // Axis a starts at index 4a: the y label is d[4] and the z label d[8].
        const Prim& text = d[static_cast<size_t>(a * 4)];
        ASSERT_EQ(text.kind, Prim::Text);
        EXPECT_EQ(text.text, labels[a]);
        EXPECT_POINT_NEAR(ends[a], text.world[0], 1e-4f) << labels[a];
        ExpectLine(d[static_cast<size_t>(a * 4 + 1)], Point3(0.0f, 0.0f, 0.0f), ends[a]);
        ExpectLine(d[static_cast<size_t>(a * 4 + 2)], ends[a], barbs[a][0]);
        ExpectLine(d[static_cast<size_t>(a * 4 + 3)], ends[a], barbs[a][1]);
    }
}

TEST_F(DisplayTest, CentreMarkerIsOneXMarkerAtTheOrigin) {
    node_.SetTM(TransMatrix(Point3(1.0f, 2.0f, 3.0f)));
    Only({vnprop_centermarker});
    const auto& d = Draw();
    // The marker is a single primitive whatever the size; the node's transform alone places it.
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].kind, Prim::Marker);
    EXPECT_EQ(d[0].marker, X_MRKR);
    EXPECT_POINT_NEAR(Point3(1.0f, 2.0f, 3.0f), d[0].world[0], 1e-4f) << "marker";
}

TEST_F(DisplayTest, EverythingTogetherInTheOrderTripodMarkerCrossBox) {
    Only({vnprop_axistripod, vnprop_centermarker, vnprop_cross, vnprop_box});
    const auto& d = Draw();
    // The tripod fills indices 0 to 11, the marker 12, the cross 13 to 15 and the box 16 to 21,
    // which is why the checks below look at 0, 12, 13 and 16.
    ASSERT_EQ(d.size(), 12u + 1u + 3u + 6u);
    EXPECT_EQ(d[0].kind, Prim::Text);
    EXPECT_EQ(d[12].kind, Prim::Marker);
    ExpectLine(d[13], Point3(-10.0f, 0.0f, 0.0f), Point3(10.0f, 0.0f, 0.0f));
    EXPECT_EQ(d[16].closed, 1);
}

TEST_F(DisplayTest, SizeZeroCollapsesCrossAndBoxToTheOrigin) {
    node_.SetTM(TransMatrix(Point3(4.0f, 0.0f, 0.0f)));
    Size(0.0f);
    Only({vnprop_cross, vnprop_box});
    // At size 0 the reaches 0 / 2 and 0 / 4 are both zero, so the points end up on the node's
    // position.
    for (const Prim& p : Draw()) {
        for (const Point3& w : p.world)
            EXPECT_POINT_NEAR(Point3(4.0f, 0.0f, 0.0f), w, 1e-4f) << "collapsed";
    }
}

struct ScreenSizeCase {
    float viewWidth;
    // The zoom is stated in the table instead of being computed in the test, so a changed factor
    // in the helper fails.
    float zoom; // 0.005 of the width
};

class ScreenSize : public DisplayTest, public ::testing::WithParamInterface<ScreenSizeCase> {};

TEST_P(ScreenSize, EverythingScalesAboutTheOriginByTheZoom) {
    const ScreenSizeCase& c = GetParam();
    gw()->SetView(Matrix3(1), c.viewWidth, 400, 400);
    // A turned helper away from the origin: the zoom scales its axes only.
    Matrix3 tm = RotateZMatrix(0.5f) * TransMatrix(Point3(30.0f, -20.0f, 5.0f));
    node_.SetTM(tm);
    Only({vnprop_constantscreensize, vnprop_axistripod, vnprop_cross, vnprop_box});
    const auto& d = Draw();
    ASSERT_EQ(d.size(), 12u + 3u + 6u);
    const float z = c.zoom;
    // The scale is applied before the node's matrix, so the position stays unscaled. At zoom 5 the
    // cross end (10, 0, 0) becomes (50, 0, 0), and is then turned and moved.
    auto at = [&](const Point3& local) { return (local * z) * tm; };
    EXPECT_POINT_NEAR(at(Point3(20.0f, 0.0f, 0.0f)), d[0].world[0], 1e-4f) << "x label";
    // The first x barb is (0.9 x 20, -0.1 x 20, 0) before the zoom.
    ExpectLine(d[2], at(Point3(20.0f, 0.0f, 0.0f)), at(Point3(18.0f, -2.0f, 0.0f)));
    ExpectLine(d[12], at(Point3(-10.0f, 0.0f, 0.0f)), at(Point3(10.0f, 0.0f, 0.0f)));
    // With no marker drawn, the box starts at index 12 + 3 = 15; point 2 of its bottom square is
    // the corner (5, 5, -5).
    EXPECT_POINT_NEAR(at(Point3(5.0f, 5.0f, -5.0f)), d[15].world[2], 1e-4f) << "box corner";
    // On the screen the cross arm keeps one length at every zoom: 20 x zoom
    // world units of 400 / width pixels each, 40 pixels. A viewport of no
    // width has no screen to measure on.
    if (c.viewWidth > 0.0f) {
        // For a width of 1000, the arm is 20 x 5 = 100 units long at 0.4 pixels per unit, which is
        // again 40.
        float px = (d[12].screen[1] - d[12].screen[0]).Length();
        EXPECT_NEAR(px, 40.0f, 1e-3f);
    }
}

INSTANTIATE_TEST_SUITE_P(Zooms, ScreenSize,
                         ::testing::Values(ScreenSizeCase{200.0f, 1.0f},
                                           ScreenSizeCase{1000.0f, 5.0f},
                                           ScreenSizeCase{40.0f, 0.2f},
                                           // drawing takes a zero zoom as it is
                                           // (only the local box takes it as 1):
                                           // everything collapses to the origin
                                           ScreenSizeCase{0.0f, 0.0f}));

TEST_F(DisplayTest, DrawOnTopDropsDepthTestAndRenderLimitsComeBack) {
    // The depth bit has to be set beforehand, or its absence during an on-top drawing would prove
    // nothing.
    const DWORD before = GW_WIREFRAME | GW_Z_BUFFER | GW_ILLUM;
    for (int ontop : {0, 1}) {
        Set(vnprop_drawontop, ontop);
        // Set again in each pass, so the second does not depend on what the first left behind.
        gw()->setRndLimits(before);
        const auto& d = Draw();
        ASSERT_EQ(d.size(), 3u);
        // The limits were stored with each primitive as it was drawn, so they show the state
        // during drawing and not the restored one.
        for (const Prim& p : d)
            EXPECT_EQ((p.limits & GW_Z_BUFFER) != 0, ontop == 0) << ontop;
        EXPECT_EQ(gw()->getRndLimits(), before) << ontop;
    }
}

// ---------------------------------------------------------------------------
// Hit testing. With the defaults at the origin the cross's x arm runs from
// (180, 200) to (220, 200) on the screen, the y arm from (200, 180) to
// (200, 220); the z arm is the point (200, 200).

struct HitCase {
    const char* name;
    int type;
    int crossing;
    // For a rectangle, two opposite corners in either order; for a circle, the centre and a point
    // on its rim. A point region uses only the first entry.
    IPoint2 p[2];
    int want;
};

class HitTesting : public DisplayTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(HitTesting, PicksWhatIsDrawn) {
    const HitCase& c = GetParam();
    const DWORD before = gw()->getRndLimits();
    // These two preconditions give the bit checks below their meaning: illumination must be on to
    // be seen cleared, and picking off to be seen set.
    ASSERT_NE(before & GW_ILLUM, 0u);
    ASSERT_EQ(before & GW_PICK, 0u);
    gw()->ClearDrawn();
    rec().ClearCalls();
    // HitTest takes a non-const array while the case is const, so the points are copied.
    IPoint2 pts[2] = {c.p[0], c.p[1]};
    EXPECT_EQ(prop_->HitTest(0, &node_, c.type, c.crossing, 0, pts, &vpt_), c.want);
    EXPECT_EQ(gw()->getRndLimits(), before);
    EXPECT_TRUE(gw()->Drawn().empty()); // picking draws nothing to see
    // While picking, the pick bit is set and the illumination bit (0x2)
    // cleared; the other bits stay.
    ASSERT_EQ(rec().drawLimits.size(), 3u);
    for (DWORD limits : rec().drawLimits)
        EXPECT_EQ(limits, (before | 0x1000u) & ~0x2u);
}

// A point region reaches 4 pixels: y = 204 hits the arm at 200 and 205 misses. A crossing
// rectangle gets no such margin, so one ending at y = 196 misses. The first circle has radius 10
// and touches the arm; the second has radius 5 and stops at y = 210.
INSTANTIATE_TEST_SUITE_P(
    Regions, HitTesting,
    ::testing::Values(
        HitCase{"PointOnCentre", POINT_RGN, 0, {{200, 200}, {}}, 1},
        HitCase{"PointFourPixelsOff", POINT_RGN, 0, {{215, 204}, {}}, 1},
        HitCase{"PointFivePixelsOff", POINT_RGN, 0, {{215, 205}, {}}, 0},
        HitCase{"PointPastTheArmEnd", POINT_RGN, 0, {{225, 200}, {}}, 0},
        HitCase{"PointJustAtTheArmEnd", POINT_RGN, 0, {{224, 200}, {}}, 1},
        HitCase{"PointFarAway", POINT_RGN, 0, {{50, 60}, {}}, 0},
        HitCase{"CrossingOverTheArm", RECT_RGN, 1, {{210, 195}, {230, 205}}, 1},
        HitCase{"CrossingBesideTheArms", RECT_RGN, 1, {{210, 190}, {230, 196}}, 0},
        HitCase{"CrossingAroundEverything", RECT_RGN, 1, {{100, 100}, {300, 300}}, 1},
        HitCase{"CrossingCornersGivenBackwards", RECT_RGN, 1, {{230, 205}, {210, 195}}, 1},
        HitCase{"WindowFarAwayStillHits", RECT_RGN, 0, {{300, 300}, {350, 350}}, 1},
        HitCase{"WindowAroundEverything", RECT_RGN, 0, {{100, 100}, {300, 300}}, 1},
        HitCase{"CircleCrossingTheArm", CIRCLE_RGN, 1, {{215, 210}, {215, 200}}, 1},
        HitCase{"CircleBesideTheArms", CIRCLE_RGN, 1, {{215, 215}, {215, 210}}, 0}),
    [](const ::testing::TestParamInfo<HitCase>& i) { return std::string(i.param.name); });

TEST_F(DisplayTest, PickingFindsTheBoxEdgeAndTheTripodButNotSwitchedOffParts) {
    Only({vnprop_box});
    // The box's edges run along screen x and y = 190 and 210.
    IPoint2 onEdge[1] = {IPoint2(205, 212)};
    IPoint2 centre[1] = {IPoint2(200, 200)}; // 10 pixels from every edge, no cross
    // The point lies 2 pixels from the edge at y = 210, within the 4-pixel reach.
    EXPECT_EQ(prop_->HitTest(0, &node_, POINT_RGN, 0, 0, onEdge, &vpt_), 1);
    EXPECT_EQ(prop_->HitTest(0, &node_, POINT_RGN, 0, 0, centre, &vpt_), 0);
    IPoint2 tripodEnd[1] = {IPoint2(240, 200)}; // x axis end at world (20, 0, 0)
    // This point is 30 pixels from the nearest box edge, so a hit can come only from the tripod,
    // which is still off.
    EXPECT_EQ(prop_->HitTest(0, &node_, POINT_RGN, 0, 0, tripodEnd, &vpt_), 0);
    // Set leaves the other switches alone, so the box stays on beside the tripod.
    Set(vnprop_axistripod, 1);
    EXPECT_EQ(prop_->HitTest(0, &node_, POINT_RGN, 0, 0, tripodEnd, &vpt_), 1);
}

TEST_F(DisplayTest, HostWindowLogicNeedsEveryPrimitiveInside) {
    // The graphics window itself: a window region is met only when all that is
    // drawn lies inside it (the helper answers 1 for windows regardless).
    HitRegion r;
    IPoint2 corners[2] = {IPoint2(190, 190), IPoint2(210, 210)};
    MakeHitRegion(r, RECT_RGN, 0, 0, corners);
    // In pick mode the window tests primitives against the hit region and updates the hit code
    // instead of recording them.
    gw()->setRndLimits(GW_PICK);
    gw()->setHitRegion(&r);
    gw()->clearHitCode();
    // On the screen from x = 196 to 204, within the region's 190 to 210.
    Point3 inside[2] = {Point3(-2.0f, 0.0f, 0.0f), Point3(2.0f, 0.0f, 0.0f)};
    gw()->polyline(2, inside, nullptr, 0, nullptr);
    EXPECT_EQ(gw()->getHitCode(), 1u);
    Point3 across[2] = {Point3(-2.0f, 0.0f, 0.0f), Point3(20.0f, 0.0f, 0.0f)};
    // The hit code is not cleared in between, so this shows that one primitive reaching outside,
    // to x = 240, cancels the earlier hit.
    gw()->polyline(2, across, nullptr, 0, nullptr);
    EXPECT_EQ(gw()->getHitCode(), 0u);
}

// ---------------------------------------------------------------------------
// Bounding boxes

struct LocalBoxCase {
    const char* name;
    float size;
    int screenSize;
    int tripod;
    float viewWidth;
    float half; // expected half-extent on every axis
};

class LocalBox : public DisplayTest, public ::testing::WithParamInterface<LocalBoxCase> {};

TEST_P(LocalBox, CoversWhatIsDrawnWithTheMargin) {
    const LocalBoxCase& c = GetParam();
    // The view width has to be set before the box is requested, because the zoom is derived from
    // it.
    gw()->SetView(Matrix3(1), c.viewWidth, 400, 400);
    Size(c.size);
    Set(vnprop_constantscreensize, c.screenSize);
    Set(vnprop_axistripod, c.tripod);
    Box3 box;
    prop_->GetLocalBoundBox(0, &node_, &vpt_, box);
    EXPECT_POINT_NEAR(Point3(-c.half, -c.half, -c.half), box.pmin, 1e-4f) << "min";
    EXPECT_POINT_NEAR(Point3(c.half, c.half, c.half), box.pmax, 1e-4f) << "max";
}

// The half-extent is the drawn reach plus a margin: |size| x zoom / 2, or |size| x zoom with the
// tripod, plus 10 / zoom. For the tripod at screen size, the zoom is 0.005 x 400 = 2, giving 20 x
// 2 + 10 / 2 = 45. Without constant screen size, the zoom counts as 1.
INSTANTIATE_TEST_SUITE_P(Cases, LocalBox,
                         ::testing::Values(
                             // size/2 + 10
                             LocalBoxCase{"Defaults", 20.0f, 0, 0, 200.0f, 20.0f},
                             LocalBoxCase{"SizeZero", 0.0f, 0, 0, 200.0f, 10.0f},
                             LocalBoxCase{"LargeSize", 100.0f, 0, 0, 200.0f, 60.0f},
                             // zoom 2: 20 x 2 / 2 + 10 / 2
                             LocalBoxCase{"ScreenSize", 20.0f, 1, 0, 400.0f, 25.0f},
                             // zoom 0 is taken as 1
                             LocalBoxCase{"ScreenSizeZeroWidth", 20.0f, 1, 0, 0.0f, 20.0f},
                             // the tripod reaches the full size: 40 + 10
                             LocalBoxCase{"TripodReachesTheSize", 40.0f, 0, 1, 200.0f, 50.0f},
                             LocalBoxCase{"TripodAtScreenSize", 20.0f, 1, 1, 400.0f, 45.0f},
                             // a negative size set through the block draws the
                             // cross all the same: the box goes by |size|
                             LocalBoxCase{"NegativeSize", -20.0f, 0, 0, 200.0f, 20.0f},
                             LocalBoxCase{"NegativeSizeAtScreenSize", -20.0f, 1, 0, 400.0f, 25.0f},
                             LocalBoxCase{"NegativeSizeWithTripod", -40.0f, 0, 1, 200.0f, 50.0f}),
                         [](const ::testing::TestParamInfo<LocalBoxCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(DisplayTest, EveryDrawnPointLiesInTheLocalBox) {
    Only({vnprop_axistripod, vnprop_centermarker, vnprop_cross, vnprop_box});
    // The negative sizes turn the drawing round through the origin. A box built from the signed
    // size would come out inside out or too small.
    for (float size : {60.0f, -60.0f, -5.0f}) {
        SCOPED_TRACE(size);
        Size(size);
        Box3 box;
        // The node is left at the identity, so local and world coordinates agree and the drawn
        // world points can be compared with the local box directly.
        prop_->GetLocalBoundBox(0, &node_, &vpt_, box);
        EXPECT_FALSE(box.IsEmpty());
        EXPECT_TRUE(box.Contains(Point3(0.0f, 0.0f, 0.0f)));
        const auto& drawn = Draw();
        // Guards the loop below, which would pass without checking a point if nothing were drawn.
        EXPECT_FALSE(drawn.empty());
        for (const Prim& p : drawn) {
            for (const Point3& w : p.world)
                EXPECT_TRUE(box.Contains(w)) << w.x << " " << w.y << " " << w.z;
        }
    }
}

TEST_F(DisplayTest, WorldBoxEnclosesTheTransformedLocalBox) {
    Matrix3 tm = RotateZMatrix(0.785398163f) /* 45 degrees */ * TransMatrix(Point3(100, 50, 5));
    node_.SetTM(tm);
    Box3 box;
    prop_->GetWorldBoundBox(0, &node_, &vpt_, box);
    // The local box reaches 20 on each axis. Turned by 45 degrees, its corner (20, 20) lies on an
    // axis at 20 x 1.414 = 28.28, so x runs from about 71.72 to 128.28. The turn is about z, so
    // the height stays 5 - 20 to 5 + 20.
    const float r = 20.0f * std::sqrt(2.0f);
    EXPECT_POINT_NEAR(Point3(100.0f - r, 50.0f - r, -15.0f), box.pmin, 1e-4f) << "min";
    EXPECT_POINT_NEAR(Point3(100.0f + r, 50.0f + r, 25.0f), box.pmax, 1e-4f) << "max";
}

// A helper whose local box is overridden: the world box is built from it.
class OffsetProp : public VNProp {
public:
    // The box leaves out the local origin on purpose: only then does it show whether the world box
    // adds that point.
    void GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) override {
        box = Box3(Point3(1.0f, 1.0f, 1.0f), Point3(2.0f, 3.0f, 4.0f));
    }
};

TEST_F(DisplayTest, WorldBoxUsesTheOverridableLocalBoxAndHoldsTheOrigin) {
    // The node still holds prop_, but the world box is asked of this object, so the local box must
    // come through the virtual call.
    OffsetProp prop;
    node_.SetTM(TransMatrix(Point3(10.0f, 0.0f, 0.0f)));
    Box3 box;
    prop.GetWorldBoundBox(0, &node_, &vpt_, box);
    // The moved local box starts at (11, 1, 1). The minimum is (10, 0, 0) only because the node's
    // own position is included, while the maximum comes from the box: 10 + 2, 3, 4.
    EXPECT_POINT_NEAR(Point3(10.0f, 0.0f, 0.0f), box.pmin, 1e-4f) << "min";
    EXPECT_POINT_NEAR(Point3(12.0f, 3.0f, 4.0f), box.pmax, 1e-4f) << "max";
}

// ---------------------------------------------------------------------------
// Snapping. The helper sits at world (10, 0, 0): screen (220, 200).

struct SnapCase {
    const char* name;
    // The priority offered for this kind of snap point: a lower number is better, and zero or less
    // turns the offer off.
    int vertPriority;
    // This and the next field are the best snap found so far, as if another node had been asked
    // before.
    int bestPriority;
    int bestDist;
    IPoint2 cursor;
    int snapType;
    DWORD flags;
    float originZ;
    bool suspended;
    bool takes;
    // Checked only when the snap is taken.
    int wantDist;
};

class Snapping : public DisplayTest, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(Snapping, OffersTheOriginByPriorityThenDistance) {
    const SnapCase& c = GetParam();
    node_.SetTM(TransMatrix(Point3(10.0f, 0.0f, c.originZ)));
    prop_->snapSuspended = c.suspended ? 1 : 0;
    SnapInfo snap;
    snap.snapType = c.snapType;
    snap.flags = c.flags;
    snap.vertPriority = c.vertPriority;
    snap.priority = c.bestPriority;
    snap.strength = 8;
    snap.bestDist = c.bestDist;
    // An impossible answer for this helper, so an unchanged value shows that Snap wrote nothing.
    snap.bestWorld = Point3(-1.0f, -1.0f, -1.0f);
    IPoint2 cursor = c.cursor;
    prop_->Snap(0, &node_, &snap, &cursor, &vpt_);
    if (c.takes) {
        EXPECT_EQ(snap.priority, c.vertPriority);
        EXPECT_EQ(snap.bestDist, c.wantDist);
        EXPECT_POINT_NEAR(Point3(10.0f, 0.0f, c.originZ), snap.bestWorld, 1e-4f) << "world";
        // 200 + 2 x 10. The height does not enter, since the view looks straight down z.
        EXPECT_EQ(snap.bestScreen.x, 220.0f);
        EXPECT_EQ(snap.bestScreen.y, 200.0f);
    } else {
        // A refused snap must leave the earlier best untouched, because the host carries it on
        // from node to node.
        EXPECT_EQ(snap.priority, c.bestPriority);
        EXPECT_EQ(snap.bestDist, c.bestDist);
        EXPECT_EQ(snap.bestWorld, Point3(-1.0f, -1.0f, -1.0f));
    }
}

// Also the priority a fresh SnapInfo starts with, as the last test in this file relies on; it is
// worse than the priorities offered here.
constexpr int kNone = 0x7fff;
// The largest 32-bit int, so a first candidate is never refused for its distance from an earlier
// best.
constexpr int kFar = 0x7fffffff;

// The distance is cut to whole pixels: an offset of (5, 5) is 7.07 and counts as 7. A distance
// equal to the strength 8 is still taken, 9 is not. A better priority wins at 6 pixels against 0,
// while an equal one must be strictly nearer: 4 beats 5, but 5 does not. Planar snaps, or those
// with the in-plane flag, accept a height of 0.00005 and refuse 0.001.
INSTANTIATE_TEST_SUITE_P(
    Rules, Snapping,
    ::testing::Values(
        SnapCase{"OnTheOrigin", 1, kNone, kFar, {220, 200}, SNAP_3D, 0, 0, false, true, 0},
        SnapCase{"DistanceTruncated", 1, kNone, kFar, {225, 205}, SNAP_3D, 0, 0, false, true, 7},
        SnapCase{"ExactlyAtStrength", 1, kNone, kFar, {228, 200}, SNAP_3D, 0, 0, false, true, 8},
        SnapCase{"BeyondStrength", 1, kNone, kFar, {229, 200}, SNAP_3D, 0, 0, false, false, 0},
        SnapCase{
            "PriorityZeroNeverSnaps", 0, kNone, kFar, {220, 200}, SNAP_3D, 0, 0, false, false, 0},
        SnapCase{"NegativePriority", -1, kNone, kFar, {220, 200}, SNAP_3D, 0, 0, false, false, 0},
        SnapCase{"WorsePriorityThanBest", 3, 2, kFar, {220, 200}, SNAP_3D, 0, 0, false, false, 0},
        SnapCase{"BetterPriorityBeatsNearer", 1, 2, 0, {226, 200}, SNAP_3D, 0, 0, false, true, 6},
        SnapCase{"EqualPriorityEqualDistanceKeepsBest",
                 1,
                 1,
                 5,
                 {225, 200},
                 SNAP_3D,
                 0,
                 0,
                 false,
                 false,
                 0},
        SnapCase{"EqualPriorityNearerReplaces", 1, 1, 5, {224, 200}, SNAP_3D, 0, 0, false, true, 4},
        SnapCase{"SuspendedWhilePlaced", 1, kNone, kFar, {220, 200}, SNAP_3D, 0, 0, true, false, 0},
        SnapCase{
            "PlanarOnThePlane", 1, kNone, kFar, {220, 200}, SNAP_2D, 0, 0.00005f, false, true, 0},
        SnapCase{
            "PlanarOffThePlane", 1, kNone, kFar, {220, 200}, SNAP_2D, 0, 0.001f, false, false, 0},
        SnapCase{"InPlaneFlagOffThePlane",
                 1,
                 kNone,
                 kFar,
                 {220, 200},
                 SNAP_3D,
                 SNAP_IN_PLANE,
                 0.001f,
                 false,
                 false,
                 0},
        SnapCase{"SpatialSnapIgnoresThePlane",
                 1,
                 kNone,
                 kFar,
                 {220, 200},
                 SNAP_3D,
                 0,
                 50.0f,
                 false,
                 true,
                 0}),
    [](const ::testing::TestParamInfo<SnapCase>& i) { return std::string(i.param.name); });

TEST_F(DisplayTest, PlanarSnapMeasuresFromTheConstructionPlane) {
    node_.SetTM(TransMatrix(Point3(10.0f, 0.0f, 5.0f)));
    SnapInfo snap;
    snap.snapType = SNAP_2D;
    // The plane passes through the helper's origin, so its height above the plane is 5 - 5 = 0
    // although its world z is not.
    snap.plane = TransMatrix(Point3(0.0f, 0.0f, 5.0f));
    IPoint2 cursor(220, 200);
    prop_->Snap(0, &node_, &snap, &cursor, &vpt_);
    EXPECT_EQ(snap.priority, 1);
    // A fresh SnapInfo drops both the plane and the result of the first snap; with the old
    // priority kept, the final check could not tell a refusal.
    snap = SnapInfo();
    snap.snapType = SNAP_2D;
    prop_->Snap(0, &node_, &snap, &cursor, &vpt_); // world plane: 5 units off
    EXPECT_EQ(snap.priority, kNone);
}

} // namespace
