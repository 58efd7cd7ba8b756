/*
 * Builds small scenes in memory and checks the answers the scene graph gives about its tree,
 * transforms, objects, controllers and Physique data. A Scene makes the nodes and objects; a test
 * wires them together and reads the results back, largely through the host's own interfaces such
 * as INode, Object and IPhyContextExport. Points are row vectors, so matrix products read from
 * left to right, with a node's local matrix before its parent's world matrix. Expected transforms
 * are worked out by hand or composed from TRS values and compared within kTol, except where kept
 * rotation arcs are compared bit for bit. Nodes and objects belong to their Scene, so their
 * pointers are used only while it lives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "scene/Scene.h"
#include "support/Near.h"

namespace {

using scene::AxisAngleDeg;
using scene::Node;
using scene::PhyVertex;
using scene::Scene;
using scene::Space;
using scene::TRS;

// Leaves room for float rounding: the cosine of 90 degrees in radians comes out near 4e-8 rather
// than 0, and products of matrices add to that.
constexpr float kTol = 1e-4f;
// A turn of +90 degrees about this axis takes +x to +y, which the positions worked out below rely
// on.
const Point3 kZ(0.0f, 0.0f, 1.0f);

// A node made without a parent lands under the root, and children keep the order of their creation
// whether AddChild or CreateNode made them.
TEST(SceneTree, RootParentsAndChildOrder) {
    Scene s;
    INode* root = s.GetRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->IsRootNode());
    EXPECT_STREQ(root->GetName(), "Scene Root");
    EXPECT_EQ(root->GetParentNode(), nullptr);

    // b is made before a, so a child list sorted by name would fail the index checks.
    Node& b = s.CreateNode("b");
    Node& a = s.CreateNode("a");
    Node& a1 = a.AddChild("a1");
    Node& a2 = s.CreateNode("a2", &a);
    Node& dup = s.CreateNode("a1", &b); // names need not be unique

    ASSERT_EQ(root->NumberOfChildren(), 2);
    EXPECT_EQ(root->GetChildNode(0), &b);
    EXPECT_EQ(root->GetChildNode(1), &a);
    // An index equal to the child count gives null, so a caller may probe one past the end.
    EXPECT_EQ(root->GetChildNode(2), nullptr);
    EXPECT_EQ(a.GetChildNode(0), &a1);
    EXPECT_EQ(a.GetChildNode(1), &a2);
    EXPECT_EQ(a.GetParentNode(), root);
    EXPECT_FALSE(a.IsRootNode());
    EXPECT_EQ(a1.GetParentNode(), &a);

    // Pre-order without the root; name lookup finds the first in that order.
    EXPECT_EQ(s.Nodes(), (std::vector<Node*>{&b, &dup, &a, &a1, &a2}));
    // dup is younger than a1, but its parent b comes before a under the root, so pre-order reaches
    // it first.
    EXPECT_EQ(s.FindNode("a1"), &dup);
    // Name lookup does cover the root, although Nodes() leaves it out.
    EXPECT_EQ(s.FindNode("Scene Root"), &s.Root());
    EXPECT_EQ(s.FindNode("missing"), nullptr);

    // Starting the set with the root's handle makes a clash between the root and a node fail the
    // insert, as a clash between two nodes does.
    std::set<ULONG> handles{s.Root().Handle()};
    for (Node* n : s.Nodes()) {
        EXPECT_TRUE(handles.insert(n->Handle()).second) << n->Name();
        EXPECT_EQ(s.FindNodeByHandle(n->Handle()), n);
    }
    EXPECT_EQ(s.FindNodeByHandle(12345), nullptr);
    EXPECT_EQ(s.FindNodeByHandle(0), nullptr); // 0 is no node
}

// A link moves the node with everything below it and returns false, changing nothing checked here,
// when it would close a loop. After the first link the tree is root, b, a, c from the top down.
TEST(SceneTree, LinkToMovesSubtreesAndRefusesCycles) {
    Scene s;
    Node& a = s.CreateNode("a");
    Node& b = s.CreateNode("b");
    Node& c = a.AddChild("c");
    EXPECT_TRUE(a.LinkTo(b));
    // a has left the root's child list, so b alone remains there.
    EXPECT_EQ(s.Root().NumberOfChildren(), 1);
    EXPECT_EQ(b.GetChildNode(0), &a);
    EXPECT_EQ(c.GetParentNode(), &a);
    EXPECT_FALSE(b.LinkTo(c)); // c is below b
    EXPECT_FALSE(a.LinkTo(a));
    // The root has no parent and cannot be given one.
    EXPECT_FALSE(s.Root().LinkTo(a));
}

// The second list holds, for each name, the index of its parent in the same list, or -1 for the
// root. A parent may stand after its child, so the nodes cannot simply be linked in one pass that
// expects the parent to be placed already.
TEST(SceneTree, CreateNodesKeepsListOrderWithParentsBeforeOrAfter) {
    Scene s;
    // A node that is there beforehand shows that new top-level nodes are appended after the
    // existing children.
    Node& first = s.CreateNode("first");
    // c comes before its parent a; b and d are siblings below a, in list order.
    const auto made = s.CreateNodes({"c", "a", "b", "e", "d"}, {1, -1, 1, -1, 1});
    ASSERT_EQ(made.size(), 5u);
    Node& c = *made[0];
    Node& a = *made[1];
    Node& b = *made[2];
    Node& e = *made[3];
    Node& d = *made[4];
    EXPECT_EQ(s.Root().Children(), (std::vector<Node*>{&first, &a, &e}));
    // c is first among the children because it is first in the list, even though it is listed
    // before a itself.
    EXPECT_EQ(a.Children(), (std::vector<Node*>{&c, &b, &d}));
    EXPECT_EQ(c.GetParentNode(), &a);
    EXPECT_EQ(e.GetParentNode(), &s.Root());
    // Handles follow the list.
    for (std::size_t i = 1; i < made.size(); ++i)
        EXPECT_EQ(made[i]->Handle(), made[i - 1]->Handle() + 1);
}

// A bad list must leave no node behind, not even those whose own parent entry is valid. That holds
// if the whole list is checked before the first node is made, or if the work is undone.
TEST(SceneTree, CreateNodesRefusesCyclesAndBadIndicesAndMakesNothing) {
    // In {-1, 0, 3, 2} nodes 0 and 1 hang properly below the root, while 2 and 3 name each other
    // and never reach it. In {-1, 2} there are two nodes, so the valid indices are 0 and 1, and 2
    // is the first one past the end.
    const struct {
        const char* label;
        std::vector<int> parents;
    } cases[] = {
        {"own parent", {0}},
        {"two-node cycle", {1, 0}},
        {"cycle below a root node", {-1, 0, 3, 2}},
        {"index past the end", {-1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Scene s;
        // One name per parent entry, so that the exception comes from the parents and not from
        // lists of unequal length.
        std::vector<std::string> names(c.parents.size(), "n");
        EXPECT_THROW(s.CreateNodes(names, c.parents), std::invalid_argument);
        EXPECT_TRUE(s.Nodes().empty());
    }
    Scene s;
    // Two names with one parent entry: lists of different lengths are refused as well.
    EXPECT_THROW(s.CreateNodes({"a", "b"}, {-1}), std::invalid_argument);
}

// With 100000 levels, code that recursed once per level could run out of stack. Building the
// chain, listing it in pre-order and destroying the scene at the end of the test all have to cope
// with this depth.
TEST(SceneTree, CreateNodesBuildsAVeryDeepChain) {
    // Each node the parent of the one before it: the deepest node comes first.
    constexpr int kDepth = 100000;
    std::vector<int> parents(kDepth);
    // Entry 0 gets parent 1, entry 1 gets parent 2, and so on to the last entry, 99999, which gets
    // -1 and so hangs from the root.
    for (int i = 0; i < kDepth; ++i)
        parents[static_cast<std::size_t>(i)] = i + 1 < kDepth ? i + 1 : -1;
    Scene s;
    const auto made = s.CreateNodes(std::vector<std::string>(kDepth, "n"), parents);
    ASSERT_EQ(s.Root().Children(), (std::vector<Node*>{made.back()}));
    // Counts the nodes from the deepest one up to the one below the root, so a chain with no link
    // missing gives exactly kDepth.
    int depth = 0;
    for (Node* n = made.front(); n != &s.Root(); n = n->Parent())
        ++depth;
    EXPECT_EQ(depth, kDepth);
    const auto order = s.Nodes(); // pre-order: from the top of the chain down
    ASSERT_EQ(order.size(), made.size());
    EXPECT_EQ(order.front(), made.back());
    EXPECT_EQ(order.back(), made.front());
}

// A new scene starts with the range 0 to 100, and SetAnimRange replaces both ends. Of the window
// handle only its being non-null is checked.
TEST(SceneInterface, AnimRangeAndWindow) {
    Scene s;
    EXPECT_EQ(s.GetAnimRange(), Interval(0, 100));
    s.SetAnimRange(10, 76);
    EXPECT_EQ(s.GetAnimRange().Start(), 10);
    EXPECT_EQ(s.GetAnimRange().End(), 76);
    EXPECT_NE(s.GetMAXHWnd(), nullptr);
}

// The values are chosen so that the order shows. Scaling first takes (1,0,0) to (2,0,0), the turn
// makes it (0,2,0) and the move gives (1,4,3). Turning first would give (0,1,0), which the scale
// of 1 along y leaves alone, and the result would be (1,3,3).
TEST(SceneTransform, TrsIsScaleThenRotationThenTranslation) {
    const TRS trs(Point3(1.0f, 2.0f, 3.0f), AxisAngleDeg(kZ, 90.0f), Point3(2.0f, 1.0f, 1.0f));
    // x is stretched to 2, turned to +y, then moved.
    EXPECT_POINT_NEAR(Point3(1.0f, 4.0f, 3.0f), Point3(1.0f, 0.0f, 0.0f) * trs.ToMatrix(), kTol);
}

// The order of the product matters: parent times child would put the origin at (21,0,0), the
// parent's 10 doubled by the child's scale plus 1, instead of (10,1,0).
TEST(SceneTransform, WorldIsLocalTimesParentWorld) {
    Scene s;
    Node& parent = s.CreateNode("parent");
    parent.SetTransform(TRS(Point3(10.0f, 0.0f, 0.0f), AxisAngleDeg(kZ, 90.0f)));
    Node& child = parent.AddChild("child");
    child.SetTransform(TRS(Point3(1.0f, 0.0f, 0.0f), Quat(), Point3(2.0f, 2.0f, 2.0f)));

    const Matrix3 expected = child.LocalTM(0) * parent.GetNodeTM(0);
    EXPECT_MATRIX_ROWS_NEAR(expected, child.GetNodeTM(0), kTol);
    // The child's offset (1,0,0) is turned by the parent to (0,1,0).
    EXPECT_POINT_NEAR(Point3(10.0f, 1.0f, 0.0f), child.GetNodeTM(0).GetTrans(), kTol);
    // Its x axis is scaled by 2 and turned to +y.
    EXPECT_POINT_NEAR(Point3(0.0f, 2.0f, 0.0f), child.GetNodeTM(0).GetRow(0), kTol);
    // The root contributes the identity, so the world matrix of a top-level node is its own local
    // one.
    EXPECT_MATRIX_ROWS_NEAR(Matrix3(1), s.Root().GetNodeTM(0), kTol);
}

TEST(SceneTransform, WorldSpaceNodesIgnoreTheParentAndReportTheirLocal) {
    Scene s;
    Node& parent = s.CreateNode("parent");
    // The parent's height of 5 equals the child's, so it cancels and leaves the offset (3,0,0),
    // which the parent's turn then takes to (0,-3,0) in its own axes.
    parent.SetTransform(TRS(Point3(0.0f, 0.0f, 5.0f), AxisAngleDeg(kZ, 90.0f)));
    Node& child = parent.AddChild("child");
    const Matrix3 world = TransMatrix(Point3(3.0f, 0.0f, 5.0f));
    child.SetMatrix(world, Space::World);
    EXPECT_MATRIX_ROWS_NEAR(world, child.GetNodeTM(0), kTol);
    // LocalTM is worked back from the stored world matrix, so local times parent world holds for
    // this node too, and callers need not ask which space it was set in.
    EXPECT_MATRIX_ROWS_NEAR(world, child.LocalTM(0) * parent.GetNodeTM(0), kTol);
    // Relative to the parent: 3 along world x is -3 along the parent's y.
    EXPECT_POINT_NEAR(Point3(0.0f, -3.0f, 0.0f), child.LocalTM(0).GetTrans(), kTol);
}

// Position, rotation and scale are each blended between the two keys around the time, then
// composed. Before the first key and after the last one the nearest key holds, with no
// extrapolation.
TEST(SceneTransform, KeysInterpolateAndHoldOutsideTheirRange) {
    Scene s;
    Node& n = s.CreateNode("n");
    // Added out of order: keys are sorted by time.
    n.AddKey(100,
             TRS(Point3(10.0f, 0.0f, 0.0f), AxisAngleDeg(kZ, 90.0f), Point3(-1.0f, 3.0f, 1.0f)));
    n.AddKey(0, TRS(Point3(0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(n.NumKeys(), 2);

    struct Case {
        TimeValue t;
        Point3 position;
        float degrees;
        Point3 scale;
    };
    // At time 25 the fraction is 0.25: x is 2.5, the angle 22.5 degrees, the x scale 1 + 0.25 *
    // (-1 - 1) = 0.5 and the y scale 1 + 0.25 * (3 - 1) = 1.5. At time 50 the x scale passes
    // through 0 on its way to the mirrored -1, so the matrix there has no inverse.
    const Case cases[] = {
        {-50, Point3(0.0f, 0.0f, 0.0f), 0.0f, Point3(1.0f, 1.0f, 1.0f)},
        {0, Point3(0.0f, 0.0f, 0.0f), 0.0f, Point3(1.0f, 1.0f, 1.0f)},
        {25, Point3(2.5f, 0.0f, 0.0f), 22.5f, Point3(0.5f, 1.5f, 1.0f)},
        {50, Point3(5.0f, 0.0f, 0.0f), 45.0f, Point3(0.0f, 2.0f, 1.0f)},
        {100, Point3(10.0f, 0.0f, 0.0f), 90.0f, Point3(-1.0f, 3.0f, 1.0f)},
        {300, Point3(10.0f, 0.0f, 0.0f), 90.0f, Point3(-1.0f, 3.0f, 1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const TRS expected(c.position, AxisAngleDeg(kZ, c.degrees), c.scale);
        EXPECT_MATRIX_ROWS_NEAR(expected.ToMatrix(), n.GetNodeTM(c.t), kTol);
    }
}

// 270 degrees ends at the same place as -90, so the shorter way is backwards, and halfway lies -45
// degrees rather than 135.
TEST(SceneTransform, RotationKeysTakeTheShorterArc) {
    Scene s;
    Node& n = s.CreateNode("n");
    n.AddKey(0, TRS(Point3(), AxisAngleDeg(kZ, 0.0f)));
    n.AddKey(10, TRS(Point3(), AxisAngleDeg(kZ, 270.0f)));
    EXPECT_MATRIX_ROWS_NEAR(RotateZMatrix(scene::DegToRad(-45.0f)), n.GetNodeTM(5), kTol);
}

// The arcs kept between keys follow every change of the keys: inserted
// before, between and after, replaced, and cleared. At every time the node's
// matrix is the one a plain Lerp of the two keys around it gives, bit for bit.
TEST(SceneTransform, KeptArcsFollowKeyChangesBitForBit) {
    Scene s;
    Node& n = s.CreateNode("n");
    // Turns about different axes make an arc left over from another pair of keys visible. Key i
    // also gets its own position and scale: key 3 sits at (3, 1.5, 0) with a y scale of 1.3.
    const Point3 axes[] = {Point3(0.0f, 0.0f, 1.0f), Point3(1.0f, 2.0f, -0.5f),
                           Point3(-1.0f, 0.0f, 0.3f), Point3(0.0f, 1.0f, 0.0f)};
    auto key = [&](int i, float degrees) {
        return TRS(Point3(float(i), 0.5f * float(i), 0.0f), AxisAngleDeg(axes[i % 4], degrees),
                   Point3(1.0f, 1.0f + 0.1f * float(i), 1.0f));
    };
    std::vector<std::pair<TimeValue, TRS>> keys; // the keys as they stand, by time
    // Makes the same change to the node and to the plain list. The search finds the first entry
    // not earlier than t: an equal time is replaced, otherwise the new key goes in front of it, or
    // at the end if there is none. The list thus stays sorted with no time twice, which the search
    // in expectLikeLerp needs.
    auto add = [&](TimeValue t, const TRS& trs) {
        n.AddKey(t, trs);
        auto it =
            std::find_if(keys.begin(), keys.end(), [t](const auto& k) { return k.first >= t; });
        if (it != keys.end() && it->first == t)
            it->second = trs;
        else
            keys.insert(it, {t, trs});
    };
    // Samples the node over the whole key range and compares it with a blend worked out afresh
    // from the list. A failed ASSERT in here leaves only the lambda, so the steps after it still
    // run.
    auto expectLikeLerp = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(n.NumKeys(), static_cast<int>(keys.size()));
        // Starts 5 before the first key and ends at most 5 after the last, so both held ends are
        // covered. For keys at 0 and 100 the samples are -5, -2, 1 and so on up to 103.
        for (TimeValue t = keys.front().first - 5; t <= keys.back().first + 5; t += 3) {
            Matrix3 expected;
            // The two held ends are dealt with first; the search in the last branch depends on t
            // lying strictly between the first and last keys.
            if (t <= keys.front().first) {
                expected = keys.front().second.ToMatrix();
            } else if (t >= keys.back().first) {
                expected = keys.back().second.ToMatrix();
            } else {
                // Starting at 1 keeps i - 1 valid, and the last key, later than t, is sure to stop
                // the loop. When t falls on a middle key the loop steps past it, so that key
                // becomes a and the fraction is 0.
                size_t i = 1;
                while (keys[i].first <= t)
                    ++i;
                const auto& a = keys[i - 1];
                const auto& b = keys[i];
                // The differences are taken in integers, then each is converted and divided. The
                // comparison is of bits, so another form, such as multiplying by a reciprocal,
                // could round differently and fail.
                const float f =
                    static_cast<float>(t - a.first) / static_cast<float>(b.first - a.first);
                expected = scene::Lerp(a.second, b.second, f).ToMatrix();
            }
            const Matrix3 got = n.GetNodeTM(t);
            // Comparing bytes is stricter than comparing floats: 0 and -0 count as different here.
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "time " << t;
        }
    };
    add(100, key(0, 10.0f));
    add(0, key(1, 200.0f));
    expectLikeLerp("two keys, the second added first");
    // The key at 50 splits the arc from 0 to 100 in two, while the keys at 200 and -40 each add an
    // arc at one end.
    add(50, key(2, -80.0f));
    add(200, key(3, 179.0f));
    add(-40, key(4, 0.001f));
    expectLikeLerp("inserted between, after and before");
    // Replacing the key at 50 changes the arcs on both sides of it, and replacing an end key
    // changes just one. The number of keys stays at five.
    add(50, key(5, 91.0f));
    add(-40, key(6, 359.0f));
    add(200, key(7, 10.0f)); // nearly the same rotation as its neighbour: the plain blend
    expectLikeLerp("replaced in the middle and at both ends");
    // Two new keys at other times follow, so anything kept from the former five would show in the
    // samples.
    n.ClearKeys();
    keys.clear();
    add(10, key(8, 45.0f));
    add(30, key(9, -45.0f));
    expectLikeLerp("after clearing");
}

// Time 40 is past the only key, so that key's value is held there. After SetTransform the node is
// constant again and the same time gives the new position.
TEST(SceneTransform, KeyAtAnExistingTimeReplacesItAndSetTransformClearsKeys) {
    Scene s;
    Node& n = s.CreateNode("n");
    n.AddKey(0, TRS(Point3(1.0f, 0.0f, 0.0f)));
    n.AddKey(0, TRS(Point3(2.0f, 0.0f, 0.0f)));
    EXPECT_EQ(n.NumKeys(), 1);
    EXPECT_POINT_NEAR(Point3(2.0f, 0.0f, 0.0f), n.GetNodeTM(40).GetTrans(), kTol);
    n.SetTransform(TRS(Point3(0.0f, 7.0f, 0.0f)));
    EXPECT_EQ(n.NumKeys(), 0);
    EXPECT_POINT_NEAR(Point3(0.0f, 7.0f, 0.0f), n.GetNodeTM(40).GetTrans(), kTol);
}

// The child has no keys of its own; its motion comes wholly from the parent. At time 5 the parent
// has turned 45 degrees, which takes (2,0,0) to (sqrt 2, sqrt 2, 0).
TEST(SceneTransform, AnimatedParentMovesChildAtEveryTime) {
    Scene s;
    Node& parent = s.CreateNode("parent");
    parent.AddKey(0, TRS(Point3(0.0f, 0.0f, 0.0f)));
    parent.AddKey(10, TRS(Point3(0.0f, 0.0f, 0.0f), AxisAngleDeg(kZ, 90.0f)));
    Node& child = parent.AddChild("child");
    child.SetTransform(TRS(Point3(2.0f, 0.0f, 0.0f)));
    const float h = std::sqrt(2.0f);
    EXPECT_POINT_NEAR(Point3(2.0f, 0.0f, 0.0f), child.GetNodeTM(0).GetTrans(), kTol);
    EXPECT_POINT_NEAR(Point3(h, h, 0.0f), child.GetNodeTM(5).GetTrans(), kTol);
    EXPECT_POINT_NEAR(Point3(0.0f, 2.0f, 0.0f), child.GetNodeTM(10).GetTrans(), kTol);

    // The interval goes in as FOREVER and comes back cut down to the time asked, because a keyed
    // ancestor makes the constant child's world matrix vary too.
    Interval valid = FOREVER;
    child.GetNodeTM(5, &valid);
    EXPECT_EQ(valid, Interval(5, 5));
}

TEST(SceneTransform, ObjectTmIsOffsetThenNodeTm) {
    Scene s;
    Node& n = s.CreateNode("n");
    n.SetTransform(TRS(Point3(0.0f, 0.0f, 10.0f), AxisAngleDeg(kZ, 90.0f)));
    n.SetObjectOffset(TRS(Point3(1.0f, 0.0f, 0.0f), Quat(), Point3(3.0f, 3.0f, 3.0f)));
    EXPECT_MATRIX_ROWS_NEAR(n.ObjectOffset() * n.GetNodeTM(0), n.GetObjectTM(0), kTol);
    // Object point (1,0,0): scaled to 3, offset to 4, turned to +y, lifted.
    EXPECT_POINT_NEAR(Point3(0.0f, 4.0f, 10.0f), Point3(1.0f, 0.0f, 0.0f) * n.GetObjectTM(0), kTol);
    // The offset does not move children.
    Node& child = n.AddChild("child");
    // A new child has no offset from its parent, so the two node matrices must agree. Had the
    // object offset been passed down, the child would be moved and three times as large.
    EXPECT_MATRIX_ROWS_NEAR(n.GetNodeTM(0), child.GetNodeTM(0), kTol);
}

// Covers a mesh, an object that cannot become one, a helper and a node with no object. Code that
// walks a scene meets all four and must test for null before it uses the result.
TEST(SceneObjects, WorldStateOfEachKindOfObject) {
    Scene s;
    Node& mesh = s.CreateMeshNode("mesh", scene::MakeTriangleMesh());
    Node& plain = s.CreateNode("light");
    plain.SetObject(s.NewUnconvertible());
    Node& helper = s.CreateNode("prop");
    helper.SetObject(s.NewPropHelperStandIn());
    Node& empty = s.CreateNode("empty");

    Object* meshObj = mesh.EvalWorldState(0).obj;
    ASSERT_NE(meshObj, nullptr);
    EXPECT_EQ(meshObj->ClassID(), triObjectClassID);
    EXPECT_NE(meshObj->CanConvertToType(triObjectClassID), 0);
    // A mesh converts to itself and makes no temporary. A caller therefore deletes the result only
    // if it differs from the object it asked.
    EXPECT_EQ(meshObj->ConvertToType(0, triObjectClassID), meshObj);
    EXPECT_EQ(s.TemporariesCreated(), 0);

    Object* plainObj = plain.EvalWorldState(0).obj;
    ASSERT_NE(plainObj, nullptr);
    EXPECT_EQ(plainObj->CanConvertToType(triObjectClassID), 0);
    EXPECT_EQ(plainObj->ConvertToType(0, triObjectClassID), nullptr);

    Object* helperObj = helper.EvalWorldState(0).obj;
    ASSERT_NE(helperObj, nullptr);
    EXPECT_EQ(helperObj->ClassID(), Class_ID(0x353f201d, 0x3d01408d));
    EXPECT_EQ(helperObj->SuperClassID(), static_cast<SClass_ID>(HELPER_CLASS_ID));

    // A node without an object still evaluates; it is the object pointer in the state that is
    // null.
    EXPECT_EQ(empty.EvalWorldState(0).obj, nullptr);
    EXPECT_EQ(empty.GetObjectRef(), nullptr);
}

// Each conversion of a non-mesh object makes a new mesh that the caller must release with
// DeleteThis. Two are made here, so that a shared or cached result would be noticed.
TEST(SceneObjects, ConversionsHandOutTemporariesThatAreCounted) {
    Scene s;
    Node& n = s.CreateNode("poly");
    scene::ConvertibleObject* poly = s.NewConvertible(scene::MakeBoxMesh(2.0f, 2.0f, 2.0f));
    n.SetObject(poly);

    Object* obj = n.EvalWorldState(0).obj;
    ASSERT_EQ(obj, poly);
    EXPECT_NE(obj->ClassID(), triObjectClassID);
    ASSERT_NE(obj->CanConvertToType(triObjectClassID), 0);
    Object* first = obj->ConvertToType(0, triObjectClassID);
    Object* second = obj->ConvertToType(0, triObjectClassID);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, obj);
    EXPECT_NE(first, second);
    EXPECT_EQ(s.LiveTemporaries(), 2);
    // A box has six sides of two triangles each, which makes 12 faces.
    EXPECT_EQ(static_cast<TriObject*>(first)->GetMesh().getNumFaces(), 12);
    // A type the object cannot become gives null, and it adds neither a temporary nor an entry to
    // the conversion times checked at the end.
    EXPECT_EQ(obj->ConvertToType(0, Class_ID(1, 2)), nullptr);

    first->DeleteThis();
    EXPECT_EQ(s.LiveTemporaries(), 1);
    second->DeleteThis();
    EXPECT_EQ(s.LiveTemporaries(), 0);
    // The number created never falls, while the number alive drops with each release. A leak
    // therefore shows as live temporaries left over.
    EXPECT_EQ(s.TemporariesCreated(), 2);
    EXPECT_EQ(poly->ConversionTimes(), (std::vector<TimeValue>{0, 0}));
}

// The object reference shows the derived object with its modifiers, while evaluation goes through
// to the base. Code looking for a modifier has to start from GetObjectRef, since EvalWorldState no
// longer shows the stack.
TEST(SceneObjects, DerivedObjectShowsModifiersAndEvaluatesToItsBase) {
    Scene s;
    Node& n = s.CreateNode("skin");
    scene::MeshObject* base = s.NewMesh(scene::MakeTriangleMesh());
    scene::DerivedObject* derived = s.NewDerived(base);
    Modifier* other = s.NewModifier(Class_ID(0x1234, 0x5678));
    scene::PhysiqueModifier* phy = s.NewPhysique();
    // AddModifier returns the derived object, so calls chain, and modifiers are indexed in the
    // order they were added.
    derived->AddModifier(other).AddModifier(phy);
    n.SetObject(derived);

    Object* ref = n.GetObjectRef();
    ASSERT_EQ(ref, derived);
    EXPECT_EQ(ref->SuperClassID(), static_cast<SClass_ID>(GEN_DERIVOB_CLASS_ID));
    auto* d = static_cast<IDerivedObject*>(ref);
    ASSERT_EQ(d->NumModifiers(), 2);
    EXPECT_EQ(d->GetModifier(0)->ClassID(), Class_ID(0x1234, 0x5678));
    EXPECT_EQ(d->GetModifier(1)->ClassID(), Class_ID(0x100, 0));
    EXPECT_EQ(d->GetModifier(2), nullptr);
    EXPECT_EQ(d->GetObjRef(), base);
    EXPECT_EQ(n.EvalWorldState(0).obj, base);
    // An ordinary modifier answers null for the Physique interface, so the result must be tested
    // before use.
    EXPECT_EQ(other->GetInterface(I_PHYINTERFACE), nullptr);
}

// The controller's class is what tells these nodes apart. CreateBone with true as its last
// argument gives the body class, and without it the class seen on spine; a plain node has no
// controller until one is set.
TEST(SceneControllers, BipedClassesAndNone) {
    Scene s;
    Node& body = s.CreateBone("Bip01", nullptr, true);
    Node& spine = s.CreateBone("Bip01 Spine", &body);
    Node& foot = s.CreateNode("Bip01 Footsteps", &body);
    foot.SetController(FOOTPRINT_CLASS_ID);
    Node& plain = s.CreateNode("Box01");

    ASSERT_NE(body.GetTMController(), nullptr);
    EXPECT_EQ(body.GetTMController()->ClassID(), Class_ID(0x9156, 0));
    EXPECT_EQ(spine.GetTMController()->ClassID(), Class_ID(0x9154, 0));
    EXPECT_EQ(foot.GetTMController()->ClassID(), Class_ID(0x3011, 0));
    EXPECT_EQ(plain.GetTMController(), nullptr);
    spine.ClearController();
    EXPECT_EQ(spine.GetTMController(), nullptr);
}

// An object that reports its own deletion.
class Watched : public HelperObject {
public:
    // The counter belongs to the test and must outlive the object, because the destructor writes
    // to it.
    explicit Watched(int* deleted) : deleted_(deleted) {}
    ~Watched() override { ++*deleted_; }
    // A copy would count a deletion of its own and spoil the total.
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

private:
    int* deleted_;
};

TEST(SceneReferences, NodesReferenceTheirObjectsLikeTheHost) {
    // Declared outside the block so that it is still there when the scene's destructor deletes the
    // last objects.
    int deleted = 0;
    {
        Scene s;
        Node& a = s.CreateNode("a");
        Node& b = s.CreateNode("b");
        auto* shared = static_cast<Watched*>(s.Adopt(new Watched(&deleted)));
        a.SetObject(shared);
        b.SetObject(shared);
        EXPECT_EQ(shared->NumDependents(), 3); // the scene and two nodes

        // The object can ask for its node's handle and tell it of changes.
        ULONG handle = 0;
        // The PartID argument carries the address to which the answer is written. Both nodes
        // depend on the object, and the answer expected is the handle of a, the first to take it.
        shared->NotifyDependents(FOREVER, reinterpret_cast<PartID>(&handle),
                                 REFMSG_GET_NODE_HANDLE);
        EXPECT_EQ(handle, a.GetHandle());
        shared->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        EXPECT_EQ(a.ObjectChanges(), 1);
        EXPECT_EQ(b.ObjectChanges(), 1);

        // Reassigning never deletes an object the scene holds...
        a.SetObject(nullptr);
        // Setting null and setting another object each drop one reference, which takes the count
        // from 3 to 1: the scene's own.
        b.SetObject(s.NewMesh());
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(shared->NumDependents(), 1);

        // ...but an object only a node references goes with that reference.
        a.SetObject(new Watched(&deleted));
        a.SetObject(nullptr);
        EXPECT_EQ(deleted, 1);
        // Left in place so that the scene's end has an object held by a node alone to release.
        // With the one deleted above and the adopted one, that makes 3.
        b.SetObject(new Watched(&deleted));
    }
    // The scene released the adopted object and the node's own one.
    EXPECT_EQ(deleted, 3);
}

class Physique : public ::testing::Test {
protected:
    // Vertex 0 follows one bone, vertex 1 is shared by two with weights that sum to 1, and vertex
    // 2 has no assignment at all.
    Physique() {
        node = &s.CreateMeshNode("mesh", scene::MakeTriangleMesh());
        boneA = &s.CreateBone("a", nullptr, true);
        boneB = &s.CreateBone("b", boneA);
        phy = s.NewPhysique();
        phy->SetVertices({PhyVertex::Rigid(boneA),
                          PhyVertex::Blended({{boneA, 0.25f}, {boneB, 0.75f}}), PhyVertex::None()});
    }
    // Walks the path an exporter takes, from modifier to export interface to the context for the
    // mesh node. Either step may be withheld, and both cases come back as null.
    IPhyContextExport* Context() {
        auto* exp = static_cast<IPhysiqueExport*>(phy->GetInterface(I_PHYINTERFACE));
        return exp != nullptr ? exp->GetContextInterface(node) : nullptr;
    }

    // The scene owns what the pointers below refer to. Each test gets a new fixture, so the call
    // log starts empty.
    Scene s;
    Node* node;
    Node* boneA;
    Node* boneB;
    scene::PhysiqueModifier* phy;
};

TEST_F(Physique, AnswersRigidBlendedAndMissingVertices) {
    EXPECT_EQ(phy->ClassID(), Class_ID(0x100, 0));
    EXPECT_EQ(phy->GetInterface(0x42), nullptr);
    IPhyContextExport* ctx = Context();
    ASSERT_NE(ctx, nullptr);
    ctx->ConvertToRigid(TRUE);
    ctx->AllowBlending(FALSE);
    EXPECT_EQ(ctx->GetNumberVertices(), 3);

    // The vertex type is checked before the cast, since it alone tells which derived interface the
    // pointer stands for.
    IPhyVertexExport* v0 = ctx->GetVertexInterface(0);
    ASSERT_NE(v0, nullptr);
    EXPECT_EQ(v0->GetVertexType(), RIGID_NON_BLENDED_TYPE);
    EXPECT_EQ(static_cast<IPhyRigidVertex*>(v0)->GetNode(), boneA);

    IPhyVertexExport* v1 = ctx->GetVertexInterface(1);
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(v1->GetVertexType(), RIGID_BLENDED_TYPE);
    auto* blended = static_cast<IPhyBlendedRigidVertex*>(v1);
    ASSERT_EQ(blended->GetNumberNodes(), 2);
    EXPECT_EQ(blended->GetNode(1), boneB);
    EXPECT_FLOAT_EQ(blended->GetWeight(0), 0.25f);
    EXPECT_FLOAT_EQ(blended->GetWeight(1), 0.75f);

    // Index 2 exists but has no assignment, and 3 is past the end. Both give null and neither
    // counts as handed out, so the log below shows 2.
    EXPECT_EQ(ctx->GetVertexInterface(2), nullptr);
    EXPECT_EQ(ctx->GetVertexInterface(3), nullptr);

    // Taken by reference, so the checks after the releases see the updated counts.
    const scene::PhyCallLog& log = phy->Calls();
    EXPECT_EQ(log.convertToRigid, std::vector<BOOL>{TRUE});
    EXPECT_EQ(log.allowBlending, std::vector<BOOL>{FALSE});
    EXPECT_EQ(log.contextNodes, std::vector<INode*>{node});
    EXPECT_EQ(log.vertexInterfacesHandedOut, 2);
    EXPECT_EQ(log.outstandingVertexInterfaces, 2);

    ctx->ReleaseVertexInterface(v0);
    ctx->ReleaseVertexInterface(v1);
    ctx->ReleaseVertexInterface(v1); // a second release is noticed, not a crash
    // The third release is counted apart as unknown; it must not push the outstanding count below
    // 0 or raise the released count to 3.
    EXPECT_EQ(log.outstandingVertexInterfaces, 0);
    EXPECT_EQ(log.vertexInterfacesReleased, 2);
    EXPECT_EQ(log.unknownReleases, 1);
    EXPECT_EQ(log.calls.front(), "ConvertToRigid");
    EXPECT_EQ(log.calls[1], "AllowBlending");
}

TEST_F(Physique, VertexCountMayDifferFromTheMesh) {
    // Overrides the count without adding vertices: the context reports 5 although 3 are set, so
    // index 4 is within the count and still gives null.
    phy->SetVertexCount(5);
    IPhyContextExport* ctx = Context();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->GetNumberVertices(), 5);
    EXPECT_EQ(ctx->GetVertexInterface(4), nullptr);
    // Setting vertex 6 extends the list to 7, and a count of -1 lifts the override, so the real
    // size shows again. The context obtained earlier follows both changes.
    phy->SetVertex(6, PhyVertex::Rigid(nullptr));
    phy->SetVertexCount(-1);
    EXPECT_EQ(ctx->GetNumberVertices(), 7);
    IPhyVertexExport* v = ctx->GetVertexInterface(6);
    ASSERT_NE(v, nullptr);
    // The vertex is there but names no bone, so a non-null interface does not promise a non-null
    // node.
    EXPECT_EQ(static_cast<IPhyRigidVertex*>(v)->GetNode(), nullptr);
    // Left unreleased on purpose: the modifier frees it and reports it.
    EXPECT_EQ(phy->Calls().outstandingVertexInterfaces, 1);
}

TEST_F(Physique, InterfaceAndContextCanBeWithheld) {
    // The fixture asks for the context of the mesh node, so restricting it to a bone refuses the
    // request; null lifts the restriction.
    phy->RestrictContextTo(boneA);
    EXPECT_EQ(Context(), nullptr);
    phy->RestrictContextTo(nullptr);
    EXPECT_NE(Context(), nullptr);
    phy->SetContextAvailable(false);
    EXPECT_EQ(Context(), nullptr);
    phy->SetExportInterfaceAvailable(false);
    EXPECT_EQ(phy->GetInterface(I_PHYINTERFACE), nullptr);
    // The three calls to Context() count whether or not they were answered. The last check stops
    // at the missing export interface and never asks for a context.
    EXPECT_EQ(phy->Calls().contextRequests, 3);
}

TEST(SceneNodeFlags, SelectionAndBookkeeping) {
    Scene s;
    Node& n = s.CreateNode("n");
    EXPECT_EQ(n.Selected(), 0);
    // The setters return the node, so they can be chained.
    n.SetSelected(true).SetFrozen(true).SetWireColor(0x00ff0000);
    EXPECT_NE(n.Selected(), 0);
    EXPECT_NE(n.IsFrozen(), 0);
    EXPECT_EQ(n.Dependent(), 0);
    EXPECT_EQ(n.GetWireColor(), 0x00ff0000u);
    EXPECT_EQ(n.GetHandle(), n.Handle());
    EXPECT_EQ(s.GetINodeByHandle(n.Handle()), &n);
    // The node notes each evaluation time in the order of the calls, which lets a test see at
    // which times its object was evaluated.
    n.EvalWorldState(0);
    n.EvalWorldState(33);
    EXPECT_EQ(n.EvalTimes(), (std::vector<TimeValue>{0, 33}));
}

} // namespace
